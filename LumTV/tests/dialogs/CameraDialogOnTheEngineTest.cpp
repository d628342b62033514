// The camera dialog on the real engine, on a machine without a camera: a stand-in
// picture is listed as the camera (KAVRO_CAMERA_STAND_IN). The dialog opened on a
// camera with a border shows its values while the preview shows the border over the
// stand-in; a picture of the window and the dialog side by side is kept for a person
// to look at. libobs is one per process, so this is the program's only case.
#include "EngineWindowTestSupport.h"
#include "dialogs/WndSelectCame.h"

#include <QPainter>

using namespace DuiLib;

namespace {

const int kWidth = 320, kHeight = 240, kLeft = 40, kTop = 30;

bool WritePictures(const std::string& folder)
{
    QImage camera(kWidth, kHeight, QImage::Format_ARGB32);
    camera.fill(Qt::red);
    QImage border(kWidth, kHeight, QImage::Format_ARGB32);
    border.fill(Qt::blue);
    QPainter painter(&border);
    painter.setCompositionMode(QPainter::CompositionMode_Clear);
    painter.fillRect(kLeft, kTop, kWidth - 2 * kLeft, kHeight - 2 * kTop, Qt::transparent);
    painter.end();
    return camera.save(QString::fromStdString(folder + "/stand-in.png"), "PNG") &&
           border.save(QString::fromStdString(folder + "/border.png"), "PNG");
}

} // namespace

class CameraDialogOnTheEngine : public CEngineWindowTest {};

TEST_F(CameraDialogOnTheEngine, TheBorderShowsOverTheStandInBesideTheDialog)
{
    std::string folder = m_folders.Root();
    ASSERT_TRUE(WritePictures(folder));
    setenv("KAVRO_CAMERA_STAND_IN", (folder + "/stand-in.png").c_str(), 1);
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    std::wstring standIn = Utf8ToWide(folder + "/stand-in.png"), border = Utf8ToWide(folder + "/border.png");
    std::wstring name = m_pEngine->AddCameraSource(L"Stand-in camera", standIn.c_str(), kWidth, kHeight, false,
                                                   0xFFFFFFFF, 20, 20, 0, 1.0f, 100, false, false, true,
                                                   border.c_str(), kLeft, kTop);
    ASSERT_FALSE(name.empty());
    ASSERT_EQ(m_pEngine->SelectSource(name.c_str()), 1);
    std::string report;
    EXPECT_TRUE(PixelsShow({{10, 10, Qt::blue}, {kWidth / 2, kHeight / 2, Qt::red}}, &report)) << report;

    bool bordered = false, shown = false;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        HWND window = FindWindowW(nullptr, L"星澜摄像头");
        auto* dialog = window ? dynamic_cast<CWndSelectCame*>(WindowProcOf(window)) : nullptr;
        if (!dialog || dialog_test::In<CComboUI>(dialog, L"ID_Lum_Combo_Select_GameUI")->GetCount() == 0) return;
        timer.stop();
        bordered = dialog_test::In<COptionUI>(dialog, L"ID_OPT_CAME_BORDER")->IsSelected();
        shown = ShootBesideThePreview(window, "camera_dialog_border_on_engine.png");
        // Cancel: OK would send the border of the pack chosen in the list, and an
        // offline host has none.
        dialog_test::Click(dialog, L"ID_Lum_Button_Cancel_UI");
        startup_test::PumpUntil([window] { return !IsWindow(window); }, 5000);
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    timer.start();
    m_pWnd->OpenCameraDialog();
    EXPECT_TRUE(bordered) << "the dialog shows the border on";
    EXPECT_TRUE(shown) << "a picture of the window and the dialog";
    EXPECT_TRUE(PixelsShow({{10, 10, Qt::blue}, {kWidth / 2, kHeight / 2, Qt::red}}, &report))
        << "Cancel keeps the border: " << report;
}
