// The picture dialog on the real engine: a PNG chosen in the open-file dialog and
// confirmed with OK is in the composed picture, with its row in the scene list.
// libobs is one per process, so this is the program's only case.
#include "EngineTestSupport.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectImg.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QTimer>

using namespace startup_test;
using namespace DuiLib;

namespace {

const wchar_t* const kRoom = L"10001";

// The host picks one file in the open-file dialog.
class COneFile : public ICommonDialogs {
public:
    // Registers this object as the dialog provider and the destructor resets it to null, so it has
    // to live until the picture dialog has finished asking.
    explicit COneFile(std::wstring file) : m_file(std::move(file)) { SetCommonDialogs(this); }
    ~COneFile() override { SetCommonDialogs(nullptr); }
    bool OpenFiles(HWND, const std::wstring&, const std::wstring&, const std::wstring&, bool,
                   std::vector<std::wstring>& chosen) override
    {
        chosen.push_back(m_file);
        return true;
    }
    bool ChooseColor(HWND, COLORREF, COLORREF&) override { return false; }
    bool BrowseFolder(HWND, const std::wstring&, std::wstring&) override { return false; }

private:
    std::wstring m_file;
};

} // namespace

class PictureDialogOnTheEngine : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, kRoom));
    }
    // Also runs after a skipped or failed SetUp; EndMainWnd returns at once while m_pWnd is still
    // null.
    void TearDown() override { main_wnd_test::EndMainWnd(m_pWnd); }
    bool Open()
    {
        // The factory keeps the engine pointer for the test's own queries as it hands it to the
        // window; m_pEngine is tested last, because the factory only fills it while OpenHostWnd
        // runs.
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return m_pEngine = LoadEngine(m_loader); },
                                          kRoom, 30000) && m_pEngine;
    }

    CTestFolders m_folders;
    CDllLoader m_loader;
    IObsCore* m_pEngine = nullptr;
    CLumTVWnd* m_pWnd = nullptr;
};

TEST_F(PictureDialogOnTheEngine, OkPutsTheChosenPictureIntoThePicture)
{
    ASSERT_TRUE(Open()) << "the window or the engine did not start";
    int width = m_pEngine->GetVideoWidth(), height = m_pEngine->GetVideoHeight();
    // Left half red, right half blue, the canvas' size: wherever the new source is
    // placed or fitted, each half is seen at its own side.
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    // The temporary painter ends with this statement, so the drawing is complete before the image
    // is saved. At a width of 1280, columns 0 to 639 turn red and 640 to 1279 stay blue.
    QPainter(&image).fillRect(0, 0, width / 2, height, Qt::red);
    std::string file = m_folders.Root() + "/两色.png";
    ASSERT_TRUE(image.save(QString::fromStdString(file), "PNG"));
    COneFile host(Utf8ToWide(file));

    bool closed = false;
    QTimer timer;
    timer.setInterval(10);
    // Started before OnMenuCommand, which does not return while the dialog is open: the clicks
    // have to come from a timer that fires inside the dialog's own loop.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        HWND window = FindWindowW(nullptr, L"星澜图片");
        auto* dialog = window ? dynamic_cast<CWndSelectImg*>(WindowProcOf(window)) : nullptr;
        if (!dialog || !dialog->IsPrepared()) return;
        // Stopped before the clicks, since PumpUntil below runs events again and another tick
        // would click a second time.
        timer.stop();
        CPaintManagerUI* manager = dialog->GetPaintManager();
        // Selecting comes first: this click makes the dialog ask COneFile for the path, which OK
        // then confirms.
        manager->SendNotify(manager->FindControl(L"ID_Lum_Button_Select_ImageUI"), L"click");
        manager->SendNotify(manager->FindControl(L"ID_Lum_Button_OK_UI"), L"click");
        closed = !IsWindow(window) || PumpUntil([window] { return !IsWindow(window); }, 5000);
        // If OK left the dialog open, closing it here lets OnMenuCommand return, so the test fails
        // on closed instead of hanging.
        if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
    });
    timer.start();
    m_pWnd->OnMenuCommand((WPARAM) new CDuiString(L"ID_SELECT_IMG_IMG"), 0);
    EXPECT_TRUE(closed) << "OK closed the dialog";

    const std::vector<stSceneItem>& items = m_pWnd->GetSceneItems(m_pWnd->GetCurrentSceneKey());
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(m_pEngine->GetSourceType(items[0].name), 3);
    wchar_t path[kObsTextChars] = {};
    int opacity = 0, similarity = 0, smoothness = 0;
    // Starts as the opposite of the expected value, as opacity does with 0 against 100, so a
    // getter that writes nothing fails the checks.
    bool keyOn = true;
    uint32_t keyColor = 0;
    ASSERT_GT(m_pEngine->GetImageSource(items[0].name, path, &opacity, &keyOn, &keyColor, &similarity, &smoothness), 0);
    EXPECT_EQ(std::wstring(path), Utf8ToWide(file));
    EXPECT_EQ(opacity, 100);
    EXPECT_FALSE(keyOn);

    std::string report;
    bool shown = false;
    // Repeats short pixel checks for up to 10 s, as the picture may take some frames to appear. On
    // a 1280 x 720 canvas the samples are (320, 360) for red and (960, 360) for blue, the middle
    // of each half.
    PumpUntil([&] {
        return shown = WaitForPixels(m_pEngine, {{width / 4, height / 2, Qt::red}, {width * 3 / 4, height / 2, Qt::blue}},
                                     &report, 50);
    }, 10000);
    EXPECT_TRUE(shown) << report;
}
