// The standby picture dialog in a real main window, against the site simulator's
// standby list (category 8) and the recording fake engine: the packs fetched at the
// first opening and shown as they arrive, the chosen picture added as the scene's
// standby picture, editing it, refusals, the grid's order and rows, the refresh
// button, and a picture of the dialog on the screen.
#include "AppStartup.h"
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "SiteSimulator.h"
#include "StoppedDecoders.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectImageStandby.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QWidget>

#include <functional>

using namespace DuiLib;
using namespace startup_test;
using namespace dialog_test;

namespace {

const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";
const wchar_t* const kCells[3] = {L"ID_OPT_LIST_STANDBY_PICTURE_1", L"ID_OPT_LIST_STANDBY_PICTURE_2",
                                  L"ID_OPT_LIST_STANDBY_PICTURE_3"};
const char* const kListPath = "/app/Decoration/list/id/8";

// A cell as the grid shows it.
struct stCell {
    std::wstring key, title;
    bool selected = false;
    bool operator==(const stCell& other) const
    {
        return key == other.key && title == other.title && selected == other.selected;
    }
};

std::ostream& operator<<(std::ostream& out, const stCell& cell)
{
    return out << WideToUtf8(cell.key) << "/" << WideToUtf8(cell.title) << (cell.selected ? "*" : "");
}

class StandbyDialog : public TSimulatorSuite<StandbyDialog> {
protected:
    void SetUp() override
    {
        if (!s_bStarted) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(s_pSim->Reset());
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
        ASSERT_TRUE(OpenProgramSkin(true));
        SkipStartQuestions(m_folders.Talvern(), kRoom);
        m_engine.AddScene(kScene);
        m_engine.SelectScene(kScene);
        ASSERT_TRUE(Open());
    }
    void TearDown() override
    {
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    bool Open()
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000);
    }
    int Run(const std::wstring& name, const std::function<void(CWndSelectImageStandby*)>& script)
    {
        auto* dialog = new CWndSelectImageStandby(L"select_image_standby.xml", L"skin", m_pWnd, name.c_str());
        return RunModal(dialog, m_pWnd->GetHWND(), kStandbyTitle, WS_VISIBLE | WS_OVERLAPPEDWINDOW, WS_EX_TOOLWINDOW,
                        [script](CWndBase* d) { script(static_cast<CWndSelectImageStandby*>(d)); });
    }
    // The grid row by row, each cell with the name shown under its thumbnail; hidden
    // cells are left out.
    static std::vector<std::vector<stCell>> Grid(CWndSelectImageStandby* dialog)
    {
        std::vector<std::vector<stCell>> grid;
        CListUI* list = dialog->GetPictureList();
        for (int row = 0; list && row < list->GetCount(); ++row) {
            grid.emplace_back();
            for (const wchar_t* name : kCells) {
                auto* cell = static_cast<COptionUI*>(dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), name));
                if (cell && cell->IsVisible())
                    grid.back().push_back({cell->GetUserData().GetData(), cell->GetText().GetData(), cell->IsSelected()});
            }
        }
        return grid;
    }
    static COptionUI* Cell(CWndSelectImageStandby* dialog, int row, int column)
    {
        CListUI* list = dialog->GetPictureList();
        CControlUI* line = list ? list->GetItemAt(row) : nullptr;
        return line ? static_cast<COptionUI*>(dialog->GetPaintManager()->FindSubControlByName(line, kCells[column])) : nullptr;
    }
    // Runs the event loop until the check holds or the dialog is gone (RunModal closes
    // a dialog whose script runs too long; the dialog then deletes itself). True when
    // the check held.
    static bool PumpWhileOpen(CWndSelectImageStandby* dialog, const std::function<bool()>& check)
    {
        HWND window = dialog->GetHWND();
        return PumpUntil([&] { return !IsWindow(window) || check(); }, 60000) && IsWindow(window) && check();
    }
    // Waits until the grid shows the simulator's two packs, each fetched from the site.
    static bool ShowsBothPacks(CWndSelectImageStandby* dialog)
    {
        return PumpWhileOpen(dialog, [dialog] { return Grid(dialog).size() == 1 && Grid(dialog)[0].size() == 2; });
    }
    // Chooses the cell with the mouse, as the host does. A pack that arrives rebuilds
    // the grid, so the cell is looked up again after every turn of the event loop.
    static void Choose(CWndSelectImageStandby* dialog, int row, int column)
    {
        ASSERT_TRUE(PumpWhileOpen(dialog, [=] {
            COptionUI* cell = Cell(dialog, row, column);
            return cell && cell->GetPos().right > cell->GetPos().left;
        })) << "cell " << row << "," << column << " is laid out";
        MouseClick(dialog, Cell(dialog, row, column));
    }
    std::wstring Folder() const { return Utf8ToWide(m_folders.Talvern()) + L"/download/pictures/standby/"; }
    std::wstring Picture(const wchar_t* key) const { return Folder() + key + L"/standbypicture.jpg"; }
    size_t ListRequests() const { return s_pSim->RequestPaths(kListPath).size(); }
    std::vector<std::wstring> Sources() { return m_engine.GetSourceNames(kScene); }
    std::vector<std::wstring> LastArgs(const char* op) const { return m_engine.LastCall(op).args; }
    int RowType(const std::wstring& name)
    {
        for (const stSceneItem& item : m_pWnd->GetSceneItems(L"OptionUI7"))
            if (item.name == name.c_str()) return item.type;
        return -1;
    }

    CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
};

} // namespace

// The first opening asks for the list and queues both packs; the grid fills as they
// arrive. OK without a choice says so; with one, the picture is added with tag 61,
// registered as type 61, named after its title and applied as the standby picture.
TEST_F(StandbyDialog, FirstOpeningFetchesThePacksAndOkAddsTheChosenOne)
{
    CBoxAnswerer boxes;
    std::vector<std::vector<stCell>> shown;
    bool openWithoutChoice = false;
    std::wstring chosen, title;
    int result = Run(L"", [&](CWndSelectImageStandby* dialog) {
        ASSERT_TRUE(ShowsBothPacks(dialog));
        shown = Grid(dialog);
        Click(dialog, L"ID_Lum_Button_OK_UI");
        if (!(openWithoutChoice = StaysOpen(dialog->GetHWND()))) return;
        Choose(dialog, 0, 1);
        chosen = dialog->GetChosenPath();
        title = dialog->GetChosenTitle();
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, (std::vector<std::vector<stCell>>{{{L"71_稍后回来", L"稍后回来"}, {L"72_中场休息", L"中场休息"}}}));
    EXPECT_EQ(ListRequests(), 1u);
    EXPECT_EQ(s_pSim->RequestPaths("/decoration/8/").size(), 4u) << "two thumbnails, two packs";
    EXPECT_TRUE(openWithoutChoice);
    EXPECT_EQ(boxes.texts, (std::vector<std::wstring>{L"请选中图片后，再点击确认！"}));
    EXPECT_EQ(chosen, Picture(L"72_中场休息"));
    EXPECT_EQ(title, L"中场休息");

    ASSERT_EQ(m_engine.CountCalls("AddImageSource"), 1);
    EXPECT_EQ(LastArgs("AddImageSource"),
              (std::vector<std::wstring>{Picture(L"72_中场休息"), L"100", L"0", L"0", L"20", L"20", L"61"}));
    EXPECT_EQ(Sources(), (std::vector<std::wstring>{L"中场休息"})) << "renamed after its title";
    EXPECT_EQ(RowType(L"中场休息"), 61);
    EXPECT_EQ(m_engine.GetSourceTag(L"中场休息", nullptr), 61);
    EXPECT_EQ(m_engine.CountCalls("ApplyStandbyPicture"), 1);
    EXPECT_EQ(LastArgs("ApplyStandbyPicture"), (std::vector<std::wstring>{L"中场休息"}));
}

// Later openings in the same run ask nothing and show the grid at once. Editing the
// scene's standby picture starts on its cell; what OK does depends on the choice.
TEST_F(StandbyDialog, EditingTheStandbyPicture)
{
    Run(L"", [&](CWndSelectImageStandby* dialog) {
        ASSERT_TRUE(ShowsBothPacks(dialog));
        Choose(dialog, 0, 1);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    ASSERT_EQ(Sources(), (std::vector<std::wstring>{L"中场休息"}));
    struct stCase {
        const char* why;
        std::vector<int> choices;   // columns of the first row chosen in turn
        const wchar_t* leave;
        std::wstring name;       // the source afterwards
        std::wstring picture;    // its picture afterwards
        int updates, renames;
        const wchar_t* applied;  // nullptr: no standby picture applied
    } cases[] = {
        {"OK without a choice updates with the same values only", {}, L"ID_Lum_Button_OK_UI", L"中场休息",
         L"72_中场休息", 1, 0, nullptr},
        {"the picture named like the source: applied, not renamed", {0, 1}, L"ID_Lum_Button_OK_UI", L"中场休息",
         L"72_中场休息", 1, 0, L"中场休息"},
        {"another picture: renamed and applied", {0}, L"ID_Lum_Button_OK_UI", L"稍后回来", L"71_稍后回来", 1, 1,
         L"稍后回来"},
        {"a choice, then Cancel: nothing changes", {1}, L"ID_Lum_Button_Cancel_UI", L"稍后回来", L"71_稍后回来", 0, 0,
         nullptr},
        {"the close button", {}, L"ID_SELECT_BTN_CLOSE", L"稍后回来", L"71_稍后回来", 0, 0, nullptr},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::wstring name = Sources().at(0);
        m_engine.ClearCalls();
        std::vector<std::vector<stCell>> atOpen;
        int result = Run(name, [&](CWndSelectImageStandby* dialog) {
            atOpen = Grid(dialog);
            for (int column : c.choices) Choose(dialog, 0, column);
            Click(dialog, c.leave);
        });
        EXPECT_EQ(result, std::wstring(c.leave) == L"ID_Lum_Button_OK_UI" ? 1 : 2);
        bool firstChosen = name == L"稍后回来";
        EXPECT_EQ(atOpen, (std::vector<std::vector<stCell>>{{{L"71_稍后回来", L"稍后回来", firstChosen},
                                                            {L"72_中场休息", L"中场休息", !firstChosen}}}))
            << "the current picture's cell is chosen at open";
        EXPECT_EQ(ListRequests(), 1u) << "asked once per run";
        EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 0);
        EXPECT_EQ(m_engine.CountCalls("UpdateImageSource"), c.updates);
        if (c.updates) {
            EXPECT_EQ(LastArgs("UpdateImageSource"),
                      (std::vector<std::wstring>{name, Picture(c.picture.c_str()), L"100", L"0", L"0", L"20", L"20"}));
        }
        EXPECT_EQ(m_engine.CountCalls("RenameSource"), c.renames);
        EXPECT_EQ(m_engine.CountCalls("ApplyStandbyPicture"), c.applied ? 1 : 0);
        if (c.applied) {
            EXPECT_EQ(LastArgs("ApplyStandbyPicture"), (std::vector<std::wstring>{c.applied}));
        }
        EXPECT_EQ(Sources(), (std::vector<std::wstring>{c.name}));
        EXPECT_EQ(RowType(c.name), 61);
        wchar_t path[kObsTextChars] = {};
        m_engine.GetImageSource(c.name.c_str(), path, nullptr, nullptr, nullptr, nullptr, nullptr);
        EXPECT_EQ(std::wstring(path), Picture(c.picture.c_str()));
    }
}

// Packs already known this run: the grid in name order, three to a row, only packs
// on disk. The refresh button asks the site again and shows its packs once they came.
TEST_F(StandbyDialog, GridOrderRowsAndRefresh)
{
    DecorationMap& map = m_pWnd->GetStandbyMap();
    ASSERT_TRUE(map.empty());
    for (const wchar_t* key : {L"4_丁", L"2_乙", L"1_甲", L"3_丙", L"5_未下载", L"无编号"}) {
        QImage thumbnail(160, 56, QImage::Format_ARGB32);
        thumbnail.fill(QColor(40, 120, 200));
        ASSERT_TRUE(thumbnail.save(QString::fromStdWString(Folder() + key + L".png"), "PNG"));
        map[key] = {"", std::wstring(key) == L"5_未下载", L""};
    }
    std::vector<std::vector<stCell>> before, after;
    QImage shot;
    int result = Run(L"", [&](CWndSelectImageStandby* dialog) {
        before = Grid(dialog);
        Click(dialog, L"ID_BTN_REFRESH_PICTURE");
        ASSERT_TRUE(ShowsBothPacks(dialog));
        after = Grid(dialog);
        Choose(dialog, 0, 0);
        shot = ShootWindow(dialog->GetHWND(), BuildFolder() + "dialog_select_image_standby.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(result, 2);
    EXPECT_EQ(before, (std::vector<std::vector<stCell>>{
                          {{L"1_甲", L"甲"}, {L"2_乙", L"乙"}, {L"3_丙", L"丙"}},
                          {{L"4_丁", L"丁"}, {L"无编号", L"无编号"}}}));
    EXPECT_EQ(ListRequests(), 1u) << "only the refresh asked";
    EXPECT_EQ(after, (std::vector<std::vector<stCell>>{{{L"71_稍后回来", L"稍后回来"}, {L"72_中场休息", L"中场休息"}}}));
    EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 0) << "Cancel adds nothing";
    if (getenv("DISPLAY")) {
        ASSERT_FALSE(shot.isNull()) << "ffmpeg took no picture";
        EXPECT_EQ(shot.size(), QSize(580, 420));
        EXPECT_EQ(shot.pixelColor(300, 20), QColor(0x1F, 0x6F, 0xD1)) << "the caption bar";
    }
}

// A renaming that does not happen as asked (refused here; a title taken in another
// scene gives another name) leaves the picture applied under the name it has, which
// the engine then stretches over the canvas, shown and on top.
TEST_F(StandbyDialog, TheStandbyPictureIsAppliedUnderItsActualName)
{
    m_engine.SetRenameRefused(L"图片");
    int result = Run(L"", [&](CWndSelectImageStandby* dialog) {
        ASSERT_TRUE(ShowsBothPacks(dialog));
        Choose(dialog, 0, 1);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(m_engine.CountCalls("RenameSource"), 1);
    EXPECT_EQ(Sources(), (std::vector<std::wstring>{L"图片"}));
    EXPECT_EQ(LastArgs("ApplyStandbyPicture"), (std::vector<std::wstring>{L"图片"}));
    EXPECT_EQ(m_engine.GetSourceSize(L"图片").cx, m_engine.GetVideoWidth());
    EXPECT_EQ(m_engine.GetSourceSize(L"图片").cy, m_engine.GetVideoHeight());
    EXPECT_TRUE(m_engine.IsSourceShown(L"图片"));
}

// Two 4096 x 4096 site pictures whose decoder children stay stopped: the dialog opens
// and answers (a task posted to its window runs while they are stopped), their cells
// empty; once the decoders go on, each cell shows its own picture.
TEST_F(StandbyDialog, SitePicturesDecodeWithoutHoldingTheWindow)
{
    HandOutsidePicturesToToolkit();
    DecorationMap& map = m_pWnd->GetStandbyMap();
    const wchar_t* keys[2] = {L"1_甲", L"2_乙"};
    const QColor colours[2] = {QColor(200, 40, 40), QColor(40, 160, 60)};
    for (int i = 0; i < 2; ++i) {
        QImage picture(4096, 4096, QImage::Format_RGB32);
        picture.fill(colours[i]);
        ASSERT_TRUE(picture.save(QString::fromStdWString(Folder() + keys[i] + L".png"), "PNG"));
        map[keys[i]] = {"", false, L""};
    }
    CStoppedDecoders stopped;
    ASSERT_TRUE(stopped.Start(m_folders.Root())) << "no decoder program";
    bool ranWhileStopped = false, shown = false;
    Run(L"", [&](CWndSelectImageStandby* dialog) {
        ASSERT_TRUE(PumpWhileOpen(dialog, [&] { return stopped.Stopped().size() >= 2; })) << "both decoders stopped";
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&] { ran = true, ranWhileStopped = stopped.Stopped().size() >= 2; }, Qt::QueuedConnection);
        ASSERT_TRUE(PumpWhileOpen(dialog, [&] { return ran; }));
        stopped.LetGo();
        // A cell's thumbnail fills its upper 160 x 56.
        auto colourOf = [dialog](int column) {
            RECT at = Cell(dialog, 0, column)->GetPos();
            QImage shot = WidgetFromHandle(dialog->GetHWND())->grab().toImage();
            return QColor(shot.pixel(at.left + 80, at.top + 20));
        };
        shown = PumpWhileOpen(dialog, [&] { return colourOf(0) == colours[0] && colourOf(1) == colours[1]; });
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    CPaintManagerUI::SetOutsidePictureDecoder(nullptr);
    EXPECT_TRUE(ranWhileStopped) << "the window thread waited for the decoders";
    EXPECT_TRUE(shown) << "each cell shows its picture once decoded";
}
