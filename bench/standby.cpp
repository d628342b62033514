// The window thread's time to open the standby pictures dialog with two 4096 x 4096
// site pictures, against opening it with none: from making the dialog until it has
// painted itself once (the time before the window answers the host), and the longest
// wait of the window thread until both pictures are on the screen. Then the dialog
// opened again with the same pictures, which the toolkit keeps. An offline main
// window on the recording fake engine, pictures decoded by the real decoder children.
// Prints the median of each and its ratio to opening with none.
#include "AppStartup.h"
#include "BenchSupport.h"
#include "FakeObsCore.h"
#include "MainWndTestSupport.h"
#include "dialogs/WndSelectImageStandby.h"
#include "tests/UiStallMeter.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstdio>

using namespace DuiLib;

namespace {

const int kRuns = 5;
const wchar_t* const kKeys[2] = {L"1_甲", L"2_乙"};
const QColor kColours[2] = {QColor(200, 40, 40), QColor(40, 160, 60)};
const wchar_t* const kCells[2] = {L"ID_OPT_LIST_STANDBY_PICTURE_1", L"ID_OPT_LIST_STANDBY_PICTURE_2"};

double MsSince(std::chrono::steady_clock::time_point begun)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
}

// A site picture: its upper half one colour (what the cell's sample reads), its
// lower half a pattern, so the decoder inflates a real picture's worth of rows.
bool WritePicture(const std::wstring& path, QColor colour)
{
    QImage picture(4096, 4096, QImage::Format_RGB32);
    picture.fill(colour);
    for (int y = 2048; y < 4096; ++y) {
        auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
        for (int x = 0; x < 4096; ++x) row[x] = qRgb((x * 7 + y) & 0xFF, (x ^ y) & 0xFF, (x * y >> 6) & 0xFF);
    }
    // Written beside and renamed over: a new file, as a fetch leaves it.
    QString temporary = QString::fromStdWString(path) + ".part";
    return picture.save(temporary, "PNG") && rename(temporary.toUtf8().constData(), QString::fromStdWString(path).toUtf8().constData()) == 0;
}

struct stOpening {
    double openMs = 0;       // made, laid out and painted once
    double shownMs = 0;      // until every picture shows
    double longestWaitMs = 0;   // the window thread's longest wait meanwhile
};

// Whether the cell's thumbnail shows its colour, as the window paints it now.
bool CellShows(CWndSelectImageStandby* dialog, int column)
{
    CListUI* list = dialog->GetPictureList();
    CControlUI* row = list && list->GetCount() > 0 ? list->GetItemAt(0) : nullptr;
    CControlUI* cell = row ? dialog->GetPaintManager()->FindSubControlByName(row, kCells[column]) : nullptr;
    if (!cell) return false;
    RECT at = cell->GetPos();
    QImage shot = WidgetFromHandle(dialog->GetHWND())->grab().toImage();
    return QColor(shot.pixel(at.left + 80, at.top + 20)) == kColours[column];
}

bool OpenOnce(CLumTVWnd* main, int pictures, stOpening* opening)
{
    CUiStallMeter meter;
    auto begun = std::chrono::steady_clock::now();
    auto* dialog = new CWndSelectImageStandby(L"select_image_standby.xml", L"skin", main, L"");
    if (!dialog->CreateWnd(main->GetHWND(), L"星澜待机图片", WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW)) return false;
    HWND window = dialog->GetHWND();
    dialog->CenterWindow();
    dialog->ShowWindow(true, true);
    bool ready = startup_test::PumpUntil([&] {
        CListUI* list = dialog->GetPictureList();
        return dialog->GetPaintManager()->IsWindowInitSent() && list && list->GetCount() == (pictures ? 1 : 0);
    }, 60000);
    if (ready) WidgetFromHandle(window)->repaint();
    opening->openMs = MsSince(begun);
    bool shown = ready && startup_test::PumpUntil([&] {
        for (int column = 0; column < pictures; ++column)
            if (!CellShows(dialog, column)) return false;
        return true;
    }, 120000);
    opening->shownMs = MsSince(begun);
    opening->longestWaitMs = (double)meter.LongestMs();
    dialog->Close(2);
    startup_test::PumpUntil([&] { return !IsWindow(window); }, 10000);
    return shown;
}

void Print(const char* what, const std::vector<stOpening>& runs, const stOpening& none)
{
    std::vector<double> open, shown, wait;
    for (const stOpening& run : runs) {
        open.push_back(run.openMs);
        shown.push_back(run.shownMs);
        wait.push_back(run.longestWaitMs);
    }
    double o = Median(open), s = Median(shown), w = Median(wait);
    printf("%-34s open %8.1f ms (%6.2fx)  shown %8.1f ms  longest window wait %8.1f ms (%6.2fx)\n", what, o,
           none.openMs > 0 ? o / none.openMs : 0.0, s, w, none.longestWaitMs > 0 ? w / none.longestWaitMs : 0.0);
}

} // namespace

int main()
{
    if (const char* dist = getenv("KAVRO_DIST"); !dist || !*dist) setenv("KAVRO_DIST", KAVRO_DIST_DIR, 1);
    startup_test::CTestFolders folders;
    if (!main_wnd_test::PrepareOfflineHost(folders, L"10001")) {
        fprintf(stderr, "standby: no program skin or data folder\n");
        return 1;
    }
    HandOutsidePicturesToToolkit();
    CFakeObsCore engine;
    engine.AddScene(L"场景一");
    engine.SelectScene(L"场景一");
    CLumTVWnd* main = nullptr;
    if (!main_wnd_test::OpenHostWnd(main, [&]() -> IObsCore* { return &engine; }, L"10001")) {
        fprintf(stderr, "standby: the main window did not come up\n");
        return 1;
    }
    std::wstring folder = main->GetPicturesFolder() + L"standby/";
    std::filesystem::create_directories(QString::fromStdWString(folder).toStdString());
    DecorationMap& map = main->GetStandbyMap();
    std::vector<stOpening> none, first, again;
    bool ok = true;
    for (int run = 0; run < kRuns && ok; ++run) {
        stOpening opening;
        map.clear();
        ok = OpenOnce(main, 0, &opening);
        none.push_back(opening);
        for (int i = 0; i < 2 && ok; ++i) {
            ok = WritePicture(folder + kKeys[i] + L".png", kColours[i]);
            map[kKeys[i]] = {"", false, L""};
        }
        ok = ok && OpenOnce(main, 2, &opening);
        first.push_back(opening);
        ok = ok && OpenOnce(main, 2, &opening);
        again.push_back(opening);
    }
    if (!ok) fprintf(stderr, "standby: a picture was not shown\n");
    std::vector<double> noneOpen, noneWait;
    for (const stOpening& run : none) noneOpen.push_back(run.openMs), noneWait.push_back(run.longestWaitMs);
    stOpening reference;
    reference.openMs = Median(noneOpen);
    reference.longestWaitMs = Median(noneWait);
    printf("standby dialog, median of %d runs; ratios against opening it with no picture\n", (int)none.size());
    Print("no picture", none, reference);
    Print("two 4096x4096 pictures, new files", first, reference);
    Print("the same two, opened again", again, reference);
    main_wnd_test::EndMainWnd(main);
    return ok ? 0 : 1;
}
