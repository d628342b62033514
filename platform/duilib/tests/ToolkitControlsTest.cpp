// Builder, menus, edits and lists of the toolkit, over the packed test skin.
#include "UIRender.h"
#include "tests/HugePng.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>

#include <cstdlib>
#include <filesystem>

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
        const QImage* image = manager->GetImageEx(wide.c_str());
        EXPECT_EQ(image != nullptr, c.shown) << c.why;
        if (image) EXPECT_EQ(image->size(), QSize(c.width, c.height)) << c.why;
        manager->RemoveImage(wide.c_str());
    }
    CPaintManagerUI::SetPictureLimits(4, 10);
    const QImage* skin = manager->GetImageEx(L"SkinPicture.png");
    ASSERT_NE(skin, nullptr) << "the skin's own 8 x 8 picture is beyond those limits, and shown";
    EXPECT_EQ(skin->size(), QSize(8, 8));
    CPaintManagerUI::SetPictureLimits(0, 0);
    std::filesystem::remove_all(folder);
}

// A program's outside-picture decoder takes every picture outside the skin in place
// of the toolkit, once each: a refusal is kept, so a paint does not decode again.
TEST_F(ToolkitControls, PicturesOutsideTheSkinGoToTheProgramsDecoderOnce)
{
    char folderTemplate[] = "/tmp/kavro-pictures-XXXXXX";
    ASSERT_NE(mkdtemp(folderTemplate), nullptr);
    std::string folder = folderTemplate;
    CPaintManagerUI* manager = wnd->GetPaintManager();
    std::vector<std::wstring> asked;
    CPaintManagerUI::SetOutsidePictureDecoder([&asked](const QByteArray& bytes, const std::wstring& name) {
        asked.push_back(name);
        QImage decoded;
        decoded.loadFromData(bytes);
        return name.find(L"refused") != std::wstring::npos ? QImage() : decoded.scaled(3, 2);
    });
    std::wstring taken, refused;
    for (const char* name : {"taken.png", "refused.png"}) {
        std::string path = folder + "/" + name;
        ASSERT_TRUE(huge_png::WriteBlankPng(path, 6, 4));
        (name[0] == 't' ? taken : refused) = std::wstring(path.begin(), path.end());
    }
    for (int paint = 0; paint < 3; ++paint) {
        const QImage* image = manager->GetImageEx(taken.c_str());
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->size(), QSize(3, 2)) << "the decoder's picture, not the toolkit's";
        EXPECT_EQ(manager->GetImageEx(refused.c_str()), nullptr);
    }
    EXPECT_EQ(asked, (std::vector<std::wstring>{taken, refused})) << "each decoded once";
    manager->RemoveImage(refused.c_str());
    EXPECT_EQ(manager->GetImageEx(refused.c_str()), nullptr);
    EXPECT_EQ(asked.size(), 3u) << "asked again once it was removed";
    ASSERT_NE(manager->GetImageEx(L"SkinPicture.png"), nullptr);
    EXPECT_EQ(asked.size(), 3u) << "the skin's own pictures are the toolkit's";
    CPaintManagerUI::SetOutsidePictureDecoder(nullptr);
    manager->RemoveImage(taken.c_str());
    manager->RemoveImage(refused.c_str());
    std::filesystem::remove_all(folder);
}
