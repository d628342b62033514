// Builder, menus, edits and lists of the toolkit, over the packed test skin.
#include "UIRender.h"
#include "private/SkinStore.h"
#include "tests/HugePng.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>

using namespace DuiLib;

namespace {

class ToolkitControls : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTestSkin(L"duilib_test_skin.zip"));
        wnd = new CRecordingWnd(L"ToolkitDialog.xml");
        ASSERT_TRUE(wnd->Create(nullptr, L"controls", WS_POPUP, 0));
        wnd->ShowWindow(true, false);
        ASSERT_TRUE(PumpUntil([&] { return wnd->Count(L"windowinit") == 1; }));
        wnd->seen.clear();
    }
    void TearDown() override
    {
        if (IsWindow(wnd->GetHWND())) DestroyWindow(wnd->GetHWND());
        delete wnd;
    }
    CRecordingWnd* wnd = nullptr;
};

struct CNoCustom : IDialogBuilderCallback {
    int asked = 0;
    CControlUI* CreateControl(LPCTSTR) override
    {
        ++asked;
        return nullptr;
    }
};

} // namespace

TEST_F(ToolkitControls, TheSkinGivesTheWindowItsSizeAndTheControlsTheirGeometry)
{
    RECT rc{};
    GetClientRect(wnd->GetHWND(), &rc);
    EXPECT_EQ(rc.right, 320);
    EXPECT_EQ(rc.bottom, 240);
    EXPECT_EQ(wnd->GetPaintManager()->GetMinInfo().cx, 320);
    RECT one = wnd->Find(L"btn_one")->GetPos();
    EXPECT_EQ(one.top, 30);
    EXPECT_EQ(one.right - one.left, 80);
    RECT a = wnd->Find(L"opt_a")->GetPos();
    EXPECT_EQ(a.left, 84);   // 80 wide plus the child padding of 4
    RECT close = wnd->Find(L"closebtn")->GetPos();
    EXPECT_EQ(close.right, 320);
    EXPECT_EQ(close.right - close.left, 30);
    // The Default element gave every button its text colour.
    EXPECT_EQ(static_cast<CButtonUI*>(wnd->Find(L"btn_one"))->GetTextColor(), 0xFF202020u);
    EXPECT_EQ(wnd->Find(L"btn_one")->GetWidget()->geometry().width(), 80);
}

TEST_F(ToolkitControls, TheBuilderReusesItsParsedMarkupAndAsksTheCallbackForUnknownElements)
{
    CDialogBuilder builder;
    CNoCustom callback;
    CControlUI* first = builder.Create(L"ToolkitRow.xml", nullptr, &callback, wnd->GetPaintManager());
    ASSERT_TRUE(first);
    ASSERT_TRUE(builder.GetMarkup()->IsValid());
    CControlUI* second = builder.Create(&callback, wnd->GetPaintManager());
    ASSERT_TRUE(second);
    EXPECT_NE(first, second);
    EXPECT_STREQ(second->GetClass(), L"ListContainerElementUI");
    auto* list = static_cast<CListUI*>(wnd->Find(L"list_rows"));
    ASSERT_TRUE(list->Add(first));
    ASSERT_TRUE(list->Add(second));
    EXPECT_EQ(wnd->GetPaintManager()->FindSubControlByName(second, L"row_text")->GetParent(), second);
    EXPECT_EQ(callback.asked, 0);
    CControlUI* custom = builder.Create(L"<VerticalLayout><Gadget name=\"g\"/><Label name=\"l\"/></VerticalLayout>", nullptr,
                                        &callback, wnd->GetPaintManager());
    ASSERT_TRUE(custom);
    EXPECT_EQ(callback.asked, 1);
    EXPECT_EQ(static_cast<CContainerUI*>(custom)->GetCount(), 1);   // the unknown element is left out
    delete custom;
    EXPECT_EQ(builder.Create(L"NoSuchLayout.xml", nullptr, &callback, wnd->GetPaintManager()), nullptr);
}

TEST_F(ToolkitControls, AMenuItemComesBackAsAHeapNameAndCheckItemsKeepTheirStateInTheMap)
{
    CMenuCheckInfo checks;
    POINT at{10, 10};
    ASSERT_TRUE(CMenuWnd::CreateMenu(nullptr, L"ToolkitMenu.xml", at, wnd->GetPaintManager(), &checks));
    HWND menuWindow = FindWindowW(L"MenuWnd", nullptr);
    ASSERT_TRUE(menuWindow);
    EXPECT_EQ(GetWindow(menuWindow, GW_OWNER), wnd->GetHWND());
    auto* menu = static_cast<CMenuWnd*>(nullptr);
    (void)menu;
    // Click the check item through the menu window's own messages.
    CPaintManagerUI* menuManager = nullptr;
    for (int i = 0; i < 1; ++i) {
        QWidget* w = WidgetFromHandle(menuWindow);
        ASSERT_TRUE(w);
    }
    struct CFinder : INotifyUI {
        void Notify(TNotifyUI&) override {}
    };
    // The check item is the third row; rows are 28 high, the separator 7, inset 1.
    int y = 1 + 28 + 7 + 14;
    SendMessageW(menuWindow, WM_MOUSEMOVE, 0, MAKELPARAM(30, y));
    SendMessageW(menuWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(30, y));
    SendMessageW(menuWindow, WM_LBUTTONUP, 0, MAKELPARAM(30, y));
    (void)menuManager;
    ASSERT_TRUE(PumpUntil([&] { return !wnd->menuCommands.empty() && !IsWindow(menuWindow); }));
    EXPECT_EQ(wnd->menuCommands[0].first, L"ID_MENU_CHECK");
    EXPECT_EQ(wnd->menuCommands[0].second, 1);
    EXPECT_TRUE(checks[L"ID_MENU_CHECK"]);
    // Escape closes a menu without a command.
    ASSERT_TRUE(CMenuWnd::CreateMenu(nullptr, L"ToolkitMenu.xml", at, wnd->GetPaintManager(), &checks));
    menuWindow = FindWindowW(L"MenuWnd", nullptr);
    SendMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(menuWindow); }));
    EXPECT_EQ(wnd->menuCommands.size(), 1u);
    CMenuWnd::SetMenuCheckInfo(nullptr);
}

// A menu whose layout is missing is not made: its window deleted the menu with its
// final message, so nothing frees it again (the sanitizer build sees a double free).
TEST_F(ToolkitControls, AMenuThatCannotBeMadeIsGoneOnce)
{
    EXPECT_EQ(CMenuWnd::CreateMenu(nullptr, L"NoSuchMenu.xml", POINT{10, 10}, wnd->GetPaintManager(), nullptr), nullptr);
    EXPECT_EQ(FindWindowW(L"MenuWnd", nullptr), nullptr);
}

TEST_F(ToolkitControls, TypingSendsTextChangedEnterSendsReturnAndCodeSendsNothing)
{
    auto* edit = static_cast<CEditUI*>(wnd->Find(L"edit_text"));
    EXPECT_EQ(edit->GetText(), L"abc");
    edit->SetText(L"xyz");
    EXPECT_EQ(wnd->Count(L"textchanged"), 0);
    auto* input = edit->GetWidget()->findChild<QLineEdit*>();
    ASSERT_TRUE(input);
    input->setFocus();
    QCoreApplication::processEvents();
    QKeyEvent press(QEvent::KeyPress, Qt::Key_Q, Qt::NoModifier, "q");
    QCoreApplication::sendEvent(input, &press);
    EXPECT_EQ(edit->GetText(), L"xyzq");
    EXPECT_EQ(wnd->Count(L"textchanged"), 1);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &enter);
    EXPECT_EQ(wnd->Count(L"return"), 1);
    edit->SetMaxChar(5);
    edit->SetText(L"1234567");
    EXPECT_EQ(edit->GetText(), L"12345");
}

// A disabled edit shows the skin's disabled text colour, and its own again when
// enabled; without a disabled colour it keeps its own.
TEST_F(ToolkitControls, ADisabledEditShowsTheDisabledTextColour)
{
    auto* edit = static_cast<CEditUI*>(wnd->Find(L"edit_text"));
    auto* input = edit->GetWidget()->findChild<QLineEdit*>();
    ASSERT_TRUE(input);
    edit->SetAttribute(L"textcolor", L"#FF333333");
    edit->SetEnabled(false);
    EXPECT_FALSE(input->isEnabled());
    EXPECT_TRUE(input->styleSheet().contains("color: #333333")) << input->styleSheet().toStdString();
    edit->SetAttribute(L"disabledtextcolor", L"#FFB0B8C4");
    EXPECT_TRUE(input->styleSheet().contains("color: #b0b8c4")) << input->styleSheet().toStdString();
    edit->SetEnabled(true);
    EXPECT_TRUE(input->isEnabled());
    EXPECT_TRUE(input->styleSheet().contains("color: #333333")) << input->styleSheet().toStdString();
}

// An unwrapped rich edit is a one-line field: a long path scrolls with the caret and
// no scroll bar covers its line; wrapped, the bar comes when needed.
TEST_F(ToolkitControls, AnUnwrappedRichEditShowsNoBarOverItsLine)
{
    auto* row = static_cast<CContainerUI*>(wnd->Find(L"edit_text")->GetParent());
    auto* rich = new CRichEditUI;
    rich->SetAttribute(L"wordwrap", L"false");
    rich->SetFixedWidth(60);
    ASSERT_TRUE(row->Add(rich));
    rich->SetText(L"/home/host/pictures/animations/a-long-folder-name/frames");
    wnd->GetPaintManager()->UpdateLayout();
    auto* input = rich->GetWidget() ? rich->GetWidget()->findChild<QPlainTextEdit*>() : nullptr;
    ASSERT_TRUE(input);
    QCoreApplication::processEvents();
    EXPECT_EQ(input->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(input->horizontalScrollBar()->isVisible());
    rich->SetWordWrap(true);
    EXPECT_EQ(input->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
}

// A typed character reaches the edit through the window's WM_CHAR, which may drop
// it; the window can read where the caret and the selection are.
TEST_F(ToolkitControls, TypedCharactersPassTheWindowWhichMayDropThem)
{
    auto* edit = static_cast<CEditUI*>(wnd->Find(L"edit_text"));
    auto* input = edit->GetWidget()->findChild<QLineEdit*>();
    ASSERT_TRUE(input);
    input->setFocus();
    QCoreApplication::processEvents();
    wnd->dropChar = [](WPARAM c) { return c >= L'0' && c <= L'9'; };
    edit->SetText(L"ab");
    edit->SetSel(1, 1);
    long start = -1, end = -1;
    edit->GetSel(start, end);
    EXPECT_EQ(start, 1);
    EXPECT_EQ(end, 1);
    for (const char* typed : {"7", "x"}) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed);
        QCoreApplication::sendEvent(input, &press);
    }
    EXPECT_EQ(wnd->chars, (std::vector<WPARAM>{L'7', L'x'}));
    EXPECT_EQ(edit->GetText(), L"axb") << "the digit was dropped, the letter went in at the caret";
    EXPECT_EQ(wnd->Count(L"textchanged"), 1);
    edit->SetSel(0, 2);
    edit->GetSel(start, end);
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 2);
    QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
    QCoreApplication::sendEvent(input, &backspace);
    EXPECT_EQ(edit->GetText(), L"b") << "keys that type nothing go straight to the edit";
    EXPECT_EQ(wnd->chars.size(), 2u);
}

TEST_F(ToolkitControls, RemovingTheSelectedRowSelectsANeighbourAndNamesAreForgotten)
{
    auto* list = static_cast<CListUI*>(wnd->Find(L"list_rows"));
    ASSERT_EQ(list->GetCount(), 3);
    list->SelectItem(2);
    ASSERT_TRUE(list->RemoveAt(2));
    EXPECT_EQ(list->GetCurSel(), 1);
    EXPECT_EQ(wnd->Last(L"itemselect")->lParam, -1);
    EXPECT_EQ(wnd->Find(L"row_menu"), nullptr);
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    EXPECT_EQ(list->GetCurSel(), -1);
}

TEST_F(ToolkitControls, AListScrollsWhenItsRowsAreTallerThanItAndWheelEventsReachIt)
{
    auto* list = static_cast<CListUI*>(wnd->Find(L"list_rows"));
    for (int i = 0; i < 10; ++i) {
        auto* row = new CListLabelElementUI;
        row->SetFixedHeight(20);
        row->SetText(L"more");
        list->Add(row);
    }
    wnd->GetPaintManager()->UpdateLayout();
    EXPECT_EQ(list->GetScrollRange().cy, 13 * 20 - 80);
    EXPECT_EQ(list->GetScrollPos().cy, 0);
    RECT first = list->GetItemAt(0)->GetPos();
    list->SetScrollPos(SIZE{0, 30});
    EXPECT_EQ(list->GetItemAt(0)->GetPos().top, first.top - 30);
    list->SetScrollPos(SIZE{0, 100000});
    EXPECT_EQ(list->GetScrollPos().cy, list->GetScrollRange().cy);
    POINT c = wnd->Centre(L"list_rows");
    POINT screen = c;
    ClientToScreen(wnd->GetHWND(), &screen);
    SendMessageW(wnd->GetHWND(), WM_MOUSEWHEEL, MAKEWPARAM(0, WHEEL_DELTA), MAKELPARAM(screen.x, screen.y));
    EXPECT_LT(list->GetScrollPos().cy, list->GetScrollRange().cy);
}

// A picture file's path as an image string: quoted with the quote it does not hold,
// and refused when it holds both (no quote could close it).
TEST(ImageFileStringTest, QuotesThePathWithTheQuoteItLacks)
{
    struct {
        const wchar_t* path;
        const wchar_t* expected;
    } cases[] = {
        {L"/data/user/obsbkimage.jpg", L"file='/data/user/obsbkimage.jpg'"},
        {L"/packs/it's/banner.png", L"file=\"/packs/it's/banner.png\""},
        {L"/packs/a=b c/banner.png", L"file='/packs/a=b c/banner.png'"},
        {L"/packs/it's \"x\"/banner.png", L""},
        {L"", L""},
        {nullptr, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(std::wstring(ImageFileString(c.path).GetData()), c.expected) << (c.path ? c.path : L"<null>");
}

// Pictures from outside the skin (pack thumbnails, the host's pictures) are judged
// by their header against the program's limits and never decoded beyond them; the
// skin's own pictures are not limited.
TEST_F(ToolkitControls, PicturesOutsideTheSkinKeepToTheProgramsPictureLimits)
{
    char folderTemplate[] = "/tmp/kavro-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    std::string folder = folderTemplate;
    CPaintManagerUI* manager = wnd->GetPaintManager();
    struct {
        int maxSide;
        long long maxPixels;
        int width, height;
        bool shown;
        const char* why;
    } cases[] = {
        {16384, 4096LL * 4096, 16000, 16000, false, "a thumbnail declaring a gigabyte of pixels"},
        {16384, 4096LL * 4096, 4096, 4096, true, "the largest picture the limits allow"},
        {4, 1000, 5, 2, false, "one pixel beyond the longest side"},
        {4, 10, 4, 3, false, "beyond the number of pixels"},
        {0, 0, 5, 5, true, "no limits set: any picture"},
    };
    for (const auto& c : cases) {
        std::string path = folder + "/" + std::to_string(c.width) + "x" + std::to_string(c.height) + ".png";
        ASSERT_TRUE(huge_png::WriteBlankPng(path, c.width, c.height)) << c.why;
        CPaintManagerUI::SetPictureLimits(c.maxSide, c.maxPixels);
        std::wstring wide(path.begin(), path.end());
        SharedPicture image = manager->GetImageEx(wide.c_str());
        EXPECT_EQ(image != nullptr, c.shown) << c.why;
        if (image) EXPECT_EQ(image->size(), QSize(c.width, c.height)) << c.why;
        manager->RemoveImage(wide.c_str());
    }
    CPaintManagerUI::SetPictureLimits(4, 10);
    SharedPicture skin = manager->GetImageEx(L"SkinPicture.png");
    ASSERT_NE(skin, nullptr) << "the skin's own 8 x 8 picture is beyond those limits, and shown";
    EXPECT_EQ(skin->size(), QSize(8, 8));
    CPaintManagerUI::SetPictureLimits(0, 0);
    std::filesystem::remove_all(folder);
}

namespace {

// The program's decoder of outside pictures as the toolkit's workers call it,
// scripted: each decode takes the next answer (a picture once they run out), reads
// the file as it is then, and waits at the gate while the test holds it.
class CScriptedDecoder {
public:
    enum EAnswer { Picture, Transient, Refused };
    std::vector<EAnswer> answers;
    bool bHeld = false;

    stToolkitPicture Decode(const stToolkitPictureAsk& ask)
    {
        std::unique_lock<std::mutex> guard(m_lock);
        m_asked.push_back({ask.path, ask.size});
        ++m_running;
        m_changed.notify_all();
        // Bounded, so that a window thread held here (the fault) comes back to fail.
        m_changed.wait_for(guard, std::chrono::seconds(10), [this] { return !bHeld; });
        EAnswer answer = answers.empty() ? Picture : answers.front();
        if (!answers.empty()) answers.erase(answers.begin());
        --m_running;
        ++m_finished;
        stToolkitPicture got;
        got.bTransient = answer == Transient;
        if (answer == Picture) {
            QImage read(QString::fromStdWString(ask.path));
            got.picture = ask.size.isValid() ? read.scaled(ask.size) : read;
        }
        return got;
    }
    void Release()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        bHeld = false;
        m_changed.notify_all();
    }
    int Running()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_running;
    }
    int Finished()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_finished;
    }
    std::vector<std::pair<std::wstring, QSize>> Asked()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_asked;
    }

private:
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::vector<std::pair<std::wstring, QSize>> m_asked;
    int m_running = 0, m_finished = 0;
};

// The scripted decoder handed to the toolkit for one test, with a retry schedule
// that records the failure counts it was asked for; taken back at the end.
class OutsidePictures : public ToolkitControls {
protected:
    void SetUp() override
    {
        ToolkitControls::SetUp();
        char folderTemplate[] = "/tmp/kavro-pictures-XXXXXX";
        ASSERT_NE(mkdtemp(folderTemplate), nullptr);
        folder = folderTemplate;
        Hand([](int failures) { return failures <= 3 ? 0 : -1; });
    }
    void TearDown() override
    {
        decoder->Release();
        CPaintManagerUI::SetOutsidePictureDecoder(nullptr);
        std::filesystem::remove_all(folder);
        ToolkitControls::TearDown();
    }
    void Hand(std::function<int(int)> schedule)
    {
        std::shared_ptr<CScriptedDecoder> scripted = decoder;
        auto failures = retries;
        CPaintManagerUI::SetOutsidePictureDecoder(
            [scripted](const stToolkitPictureAsk& ask) { return scripted->Decode(ask); },
            [schedule, failures](int failed) {
                failures->push_back(failed);   // called under the store's lock: one at a time
                return schedule(failed);
            });
    }
    // A picture file of one colour; a new colour at another size is a changed file.
    std::wstring Write(const char* name, QColor colour, int side = 8)
    {
        QImage picture(side, side, QImage::Format_ARGB32);
        picture.fill(colour);
        std::string path = folder + "/" + name;
        EXPECT_TRUE(picture.save(QString::fromStdString(path), "PNG"));
        return std::wstring(path.begin(), path.end());
    }
    EPictureState StateOf(const std::wstring& path, QSize size = QSize())
    {
        EPictureState state = EPictureState::Refused;
        wnd->GetPaintManager()->GetImageEx(path.c_str(), size, &state);
        return state;
    }
    bool SettlesAs(const std::wstring& path, EPictureState expected, QSize size = QSize())
    {
        return PumpUntil([&] { return StateOf(path, size) != EPictureState::Pending; }, 60000) &&
               StateOf(path, size) == expected;
    }
    // The page's middle as the window paints it now.
    QColor PageColour()
    {
        QWidget* widget = WidgetFromHandle(wnd->GetHWND());
        RECT at = wnd->Find(L"page0")->GetPos();
        return QColor(widget->grab().toImage().pixel((at.left + at.right) / 2, (at.top + at.bottom) / 2));
    }

    std::string folder;
    std::shared_ptr<CScriptedDecoder> decoder = std::make_shared<CScriptedDecoder>();
    std::shared_ptr<std::vector<int>> retries = std::make_shared<std::vector<int>>();
};

// Counts the paints of a window and its controls.
class CPaintCounter : public QObject {
public:
    explicit CPaintCounter(QWidget* top)
    {
        top->installEventFilter(this);
        for (QWidget* child : top->findChildren<QWidget*>()) child->installEventFilter(this);
    }
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override
    {
        paints += event->type() == QEvent::Paint;
        return false;
    }
};

} // namespace

// A decode that lasts (a decoder child stopped, a large picture on a busy machine)
// holds a worker, never the window thread: a task posted meanwhile runs while the
// decode is still unfinished.
TEST_F(OutsidePictures, TheWindowThreadAnswersWhileAPictureDecodes)
{
    std::wstring path = Write("slow.png", Qt::red);
    decoder->bHeld = true;
    EXPECT_EQ(StateOf(path), EPictureState::Pending);
    ASSERT_TRUE(PumpUntil([&] { return decoder->Running() == 1 || decoder->Finished() > 0; }));
    bool ran = false, ranWhileDecoding = false;
    QMetaObject::invokeMethod(
        qApp, [&] { ran = true, ranWhileDecoding = decoder->Finished() == 0; }, Qt::QueuedConnection);
    ASSERT_TRUE(PumpUntil([&] { return ran; }));
    EXPECT_TRUE(ranWhileDecoding) << "the window thread waited for the decode";
    EXPECT_EQ(StateOf(path), EPictureState::Pending) << "an empty cell until it comes";
    decoder->Release();
    EXPECT_TRUE(SettlesAs(path, EPictureState::Shown));
}

// A cell is empty until its picture is decoded; then the window repaints by itself
// and shows it. The picture is decoded once, at the size it is drawn: painting again
// or another window showing it at that size decodes nothing.
TEST_F(OutsidePictures, APictureShowsOnceDecodedAtItsShownSizeAndOnlyOnce)
{
    std::wstring path = Write("shown.png", QColor(200, 30, 40), 64);
    CControlUI* page = wnd->Find(L"page0");
    page->SetText(L"");
    decoder->bHeld = true;
    page->SetBkImage(ImageFileString(path.c_str()));
    QColor before = PageColour();
    ASSERT_TRUE(PumpUntil([&] { return decoder->Running() == 1; }));
    EXPECT_EQ(before, QColor(Qt::white)) << "the empty cell";
    CPaintCounter counter(WidgetFromHandle(wnd->GetHWND()));
    decoder->Release();
    ASSERT_TRUE(PumpUntil([&] { return decoder->Finished() == 1 && counter.paints > 0; })) << "repainted when it came";
    EXPECT_EQ(PageColour(), QColor(200, 30, 40));
    RECT at = page->GetPos();
    QSize shown(at.right - at.left, at.bottom - at.top);
    ASSERT_EQ(decoder->Asked().size(), 1u);
    EXPECT_EQ(decoder->Asked()[0].second, shown) << "decoded at the cell's size";
    for (int paint = 0; paint < 3; ++paint) EXPECT_EQ(PageColour(), QColor(200, 30, 40));
    CRecordingWnd again(L"ToolkitDialog.xml");
    ASSERT_TRUE(again.Create(nullptr, L"again", WS_POPUP, 0));
    again.ShowWindow(true, false);
    ASSERT_TRUE(PumpUntil([&] { return again.Count(L"windowinit") == 1; }));
    again.Find(L"page0")->SetText(L"");
    again.Find(L"page0")->SetBkImage(ImageFileString(path.c_str()));
    QImage shot = WidgetFromHandle(again.GetHWND())->grab().toImage();
    EXPECT_EQ(QColor(shot.pixel((at.left + at.right) / 2, (at.top + at.bottom) / 2)), QColor(200, 30, 40))
        << "another window shows it at once";
    EXPECT_EQ(decoder->Asked().size(), 1u) << "nothing decoded again";
    DestroyWindow(again.GetHWND());
}

// A failure that is not the file's (a crash, the wall clock on a busy machine) is
// tried again by the program's schedule and then shows; once the schedule says no
// more it stays so (no decode at each paint) until someone asks for it again.
TEST_F(OutsidePictures, ATransientFailureIsTriedAgainThenShows)
{
    std::wstring path = Write("busy.png", Qt::blue);
    decoder->answers = {CScriptedDecoder::Transient, CScriptedDecoder::Transient, CScriptedDecoder::Picture};
    EXPECT_TRUE(SettlesAs(path, EPictureState::Shown));
    EXPECT_EQ(decoder->Asked().size(), 3u);
    EXPECT_EQ(*retries, (std::vector<int>{1, 2})) << "the schedule asked for each failure in a row";
    SharedPicture shown = wnd->GetPaintManager()->GetImageEx(path.c_str());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixelColor(0, 0), QColor(Qt::blue));

    std::wstring spent = Write("spent.png", Qt::green);
    decoder->answers = {CScriptedDecoder::Transient, CScriptedDecoder::Transient, CScriptedDecoder::Transient,
                        CScriptedDecoder::Transient};
    EXPECT_TRUE(SettlesAs(spent, EPictureState::TryLater));
    EXPECT_EQ(decoder->Asked().size(), 7u) << "the first try and three more";
    EXPECT_EQ(StateOf(spent), EPictureState::TryLater);
    EXPECT_EQ(decoder->Asked().size(), 7u) << "not decoded again at each look";
    bool settled = false;
    QColor colour;
    wnd->GetPaintManager()->WhenImageSettled(spent.c_str(), QSize(), [&](const QImage* image, EPictureState state) {
        settled = state == EPictureState::Shown && image;
        if (image) colour = image->pixelColor(0, 0);
    });
    ASSERT_TRUE(PumpUntil([&] { return settled; })) << "asked again, it is tried again";
    EXPECT_EQ(colour, QColor(Qt::green));
}

// A refusal that is the file's verdict is kept (a paint does not decode again) until
// the file changes; then the new file is decoded and shown. The skin's own pictures
// are never the program's decoder's.
TEST_F(OutsidePictures, AFilesVerdictStaysRefusedUntilTheFileChanges)
{
    std::wstring path = Write("verdict.png", Qt::red);
    decoder->answers = {CScriptedDecoder::Refused};
    EXPECT_TRUE(SettlesAs(path, EPictureState::Refused));
    for (int look = 0; look < 3; ++look) EXPECT_EQ(StateOf(path), EPictureState::Refused);
    EXPECT_EQ(decoder->Asked().size(), 1u) << "the verdict is kept";
    Write("verdict.png", Qt::yellow, 9);
    EXPECT_TRUE(SettlesAs(path, EPictureState::Shown)) << "the changed file is decoded";
    SharedPicture shown = wnd->GetPaintManager()->GetImageEx(path.c_str());
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->pixelColor(0, 0), QColor(Qt::yellow));
    EXPECT_EQ(decoder->Asked().size(), 2u);
    ASSERT_NE(wnd->GetPaintManager()->GetImageEx(L"SkinPicture.png"), nullptr);
    EXPECT_EQ(decoder->Asked().size(), 2u) << "the skin's own pictures are the toolkit's";
}

// Two waits on one picture (a file chosen twice while its first decode runs) are
// answered together; the first answer forgetting the picture does not take it from
// the second, which gets the picture itself.
TEST_F(OutsidePictures, AnAnswerThatForgetsThePictureLeavesItToTheNextAnswer)
{
    std::wstring path = Write("twice.png", QColor(10, 120, 230));
    decoder->bHeld = true;
    CPaintManagerUI* manager = wnd->GetPaintManager();
    std::vector<std::pair<EPictureState, QColor>> answers;
    for (int wait = 0; wait < 2; ++wait)
        manager->WhenImageSettled(path.c_str(), QSize(), [&, manager](const QImage* image, EPictureState state) {
            answers.emplace_back(state, image ? image->pixelColor(0, 0) : QColor());
            manager->RemoveImage(path.c_str());
        });
    ASSERT_TRUE(answers.empty()) << "both wait for the decode";
    decoder->Release();
    ASSERT_TRUE(PumpUntil([&] { return answers.size() == 2; }));
    for (const auto& [state, colour] : answers) {
        EXPECT_EQ(state, EPictureState::Shown);
        EXPECT_EQ(colour, QColor(10, 120, 230));
    }
    EXPECT_EQ(decoder->Asked().size(), 1u) << "one decode answered both";
}

// One file asked at many sizes (a cell resized again and again) keeps the decoded
// pictures within the cache's budget, the sizes used longest ago given back; a
// picture a control still shows is never given back, however old, and is drawn
// again without a decode.
TEST_F(OutsidePictures, TheDecodedPicturesKeepToTheBudgetAndGiveBackTheOldestUnshown)
{
    std::wstring path = Write("sizes.png", QColor(40, 160, 90), 200);
    // Sizes of one byte count each (3600 pixels), so that the budget holds whole pictures.
    std::vector<QSize> sizes;
    for (int width = 20; width <= 180; ++width)
        if (3600 % width == 0) sizes.emplace_back(width, 3600 / width);
    const long long picture = 3600 * 4;
    const int kept = 4;
    CSkinStore& store = CSkinStore::Instance();
    long long before = store.SetPictureBudget(kept * picture);
    // Asked by no window, so that the test window is not repainted meanwhile.
    auto settled = [&](QSize size) {
        EPictureState state = EPictureState::Pending;
        return PumpUntil([&] {
                   store.Look(path, size, nullptr, &state);
                   return state != EPictureState::Pending;
               }) && state == EPictureState::Shown;
    };
    auto decodesOf = [&](QSize size) {
        int n = 0;
        for (const auto& [file, asked] : decoder->Asked()) n += asked == size;
        return n;
    };

    const size_t first = 10;
    for (size_t i = 0; i < first; ++i) {
        ASSERT_TRUE(settled(sizes[i])) << i;
        EXPECT_EQ(store.PictureBytes(), std::min<long long>(i + 1, kept) * picture) << "after size " << i;
    }
    for (size_t i = first - kept; i < first; ++i) {
        EPictureState state = EPictureState::Refused;
        store.Look(path, sizes[i], nullptr, &state);
        EXPECT_EQ(state, EPictureState::Shown) << "the newest are kept: " << i;
    }
    EPictureState oldest = EPictureState::Refused;
    store.Look(path, sizes[0], nullptr, &oldest);
    EXPECT_EQ(oldest, EPictureState::Pending) << "the oldest was given back";
    ASSERT_TRUE(settled(sizes[0]));
    EXPECT_EQ(decodesOf(sizes[0]), 2) << "and is decoded again when asked again";
    EXPECT_EQ(decodesOf(sizes[first - 1]), 1);

    CControlUI* page = wnd->Find(L"page0");
    page->SetText(L"");
    page->SetBkImage(ImageFileString(path.c_str()));
    ASSERT_TRUE(PumpUntil([&] { return PageColour() == QColor(40, 160, 90); }));
    RECT at = page->GetPos();
    QSize cell(at.right - at.left, at.bottom - at.top);
    const long long shown = (long long)cell.width() * cell.height() * 4;
    store.SetPictureBudget(shown + kept * picture);
    for (size_t i = first; i < sizes.size(); ++i) ASSERT_TRUE(settled(sizes[i])) << i;
    EXPECT_EQ(store.PictureBytes(), shown + kept * picture) << "the shown picture, and the newest that fit";
    EXPECT_EQ(PageColour(), QColor(40, 160, 90)) << "the oldest picture, still shown, is drawn";
    EXPECT_EQ(decodesOf(cell), 1) << "without a decode";
    store.SetPictureBudget(before);
}

namespace {

// A row that, when deleted, removes another row of its list (as a row owning a
// detail row does) and says when it is gone.
class CRowWithDetail : public CControlUI {
public:
    CRowWithDetail(bool& deleted, CContainerUI* list, CControlUI* detail)
        : m_deleted(deleted), m_pList(list), m_pDetail(detail) {}
    ~CRowWithDetail() override
    {
        if (m_pDetail) m_pList->Remove(m_pDetail);
        m_deleted = true;
    }

private:
    bool& m_deleted;
    CContainerUI* m_pList;
    CControlUI* m_pDetail;
};

} // namespace

// A removed row is deleted later, by the window; a row whose deletion removes another
// row gets that row deleted too, rather than forgotten.
TEST_F(ToolkitControls, ARowRemovedWhileRemovedRowsAreDeletedIsDeletedToo)
{
    auto* root = static_cast<CContainerUI*>(wnd->GetPaintManager()->GetRoot());
    auto* list = new CContainerUI;
    ASSERT_TRUE(root->Add(list));
    bool rowDeleted = false, detailDeleted = false;
    auto* detail = new CRowWithDetail(detailDeleted, list, nullptr);
    auto* row = new CRowWithDetail(rowDeleted, list, detail);
    ASSERT_TRUE(list->Add(row) && list->Add(detail));
    ASSERT_TRUE(list->Remove(row));
    EXPECT_FALSE(rowDeleted) << "deleted later";
    ASSERT_TRUE(PumpUntil([&] { return rowDeleted; }));
    EXPECT_TRUE(PumpUntil([&] { return detailDeleted; })) << "the row it removed";
    EXPECT_EQ(list->GetCount(), 0);
}
