// The picture source dialog and the logo dialog, opened by the main window's
// openers against the recording fake engine: live application, Cancel in add and
// edit mode, OK's checks and messages, the open-file and colour dialogs (scripted),
// the digit filter typed key by key, the logo grid from the logo folder, the corner
// arithmetic and the live logo report.
#include "LoopbackServer.h"
#include "DialogTestSupport.h"
#include "FakeEngineWindowTestSupport.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "ScriptedCommonDialogs.h"
#include "StartupTestSupport.h"
#include "TextHelpers.h"
#include "dialogs/WndSelectImg.h"
#include "dialogs/WndSelectLogo.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include "tests/HugePng.h"
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QGuiApplication>
#include <QImage>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

using namespace startup_test;
using namespace DuiLib;

namespace {

// The login room the fixture hands to its base class. No test here reads it back.
const wchar_t* const kRoom = L"10001";
// RunDialog looks for its window by this exact title. If it stopped matching, the steps would
// never run and nothing in the timer would close the dialog.
const wchar_t* const kImageTitle = L"星澜图片";
const wchar_t* const kLogoTitle = L"星澜logo";

using dialog_test::Click;
using dialog_test::In;
using dialog_test::Notify;
using dialog_test::ShootScreen;

// Sets the value and then raises the notification itself, since the dialog applies a change on
// hearing valuechanged. The slider counts the opposite way to opacity: 30 is applied as 100 - 30 =
// 70.
void MoveSlider(WindowImplBase* dialog, int value)
{
    In<CSliderUI>(dialog, L"ID_Lum_Slider_ClarityUI")->SetValue(value);
    Notify(dialog, L"ID_Lum_Slider_ClarityUI", L"valuechanged");
}

// Gives the rich edit the focus as a click would, then types the characters into
// it as the keyboard would.
void Type(CRichEditUI* edit, const std::wstring& keys)
{
    // The keys have to go to the Qt text edit inside the control's widget. If there is none, the
    // ASSERT leaves only this function and the calling test runs on.
    auto* input = edit->GetWidget()->findChild<QPlainTextEdit*>();
    ASSERT_NE(input, nullptr);
    // Gaining the focus selects the whole text, so the first key typed replaces it. An edit that
    // already has the focus is left alone, so a second Type carries on from the selection or caret
    // as it stands.
    if (edit->GetManager()->GetFocus() != edit) edit->GetManager()->SetFocus(edit);
    for (wchar_t c : keys) {
        // The character travels in the event's text and the key code says nothing. The cast to
        // char16_t keeps one UTF-16 unit, enough for the digits and letters typed here.
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(QChar((char16_t)c)));
        // sendEvent returns after the edit has handled the key, so each key meets the text the
        // previous one left, and no pumping is needed before the text is read.
        QCoreApplication::sendEvent(input, &press);
    }
}

// Takes the window as the screen shows it, frame rectangle and all, instead of rendering the
// widget again. A handle without a widget gives a null image.
QImage Grab(HWND window)
{
    QWidget* widget = WidgetFromHandle(window);
    if (!widget) return QImage();
    // The condition is never true, so each round simply pumps events for 10 ms, about 200 ms in
    // all.
    for (int i = 0; i < 20; ++i) PumpUntil([] { return false; }, 10);   // let the paints reach the screen
    RECT rc{};
    GetWindowRect(window, &rc);
    // Window 0 stands for the whole screen, which is why the rectangle is in screen coordinates.
    // Anything lying over the window would be in the picture too.
    return widget->screen()->grabWindow(0, rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top).toImage();
}

// Runs the dialogs of the main window against the fake engine, which records its calls. RunDialog
// stores the dialog's handle in m_dialogWindow and StaysOpen reads it, so StaysOpen has a meaning
// only within or after the steps of a RunDialog call.
class PictureDialogs : public CFakeEngineWindowTest {
protected:
    // The scene name is the one the tests pass to GetSourceNames, and the token comes back in the
    // body of the live status reports.
    PictureDialogs() : CFakeEngineWindowTest(kRoom, L"场景一", "token-abc") {}
    void SetUp() override
    {
        CFakeEngineWindowTest::SetUp();
        m_red = Picture("red.png", Qt::red);
        m_blue = Picture("blue.png", Qt::blue);
    }
    // Writes a picture of one colour and returns its wide path, the form in which the path edit,
    // the scripted file dialog and the engine's recorded arguments are compared. The default 40 x
    // 30 is far below the size limits.
    std::wstring Picture(const std::string& name, QColor colour, int width = 40, int height = 30)
    {
        std::string path = m_folders.Root() + "/" + name;
        QImage image(width, height, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(QString::fromStdString(path), "PNG");
        return Utf8ToWide(path);
    }
    // Runs the menu command as the main window would receive it, with the item's name as a pointer
    // in the WPARAM. For a modal dialog the call comes back only once the dialog has ended.
    void Menu(const wchar_t* item) { m_pWnd->OnMenuCommand((WPARAM) new CDuiString(item), 0); }

    // Opens the dialog from the menu item and runs the steps inside its modal loop,
    // once it shows what it read, with the pointer over it (so notifications carry a
    // mouse position unless moveMouse is false). A dialog the steps left open is
    // closed without Cancel. The dialog's result, -1 when it never opened.
    template <class D>
    int RunDialog(const wchar_t* title, const wchar_t* item, const std::function<void(D*)>& steps, bool moveMouse = true)
    {
        // Menu blocks in the modal loop, so the steps must run from a timer started beforehand.
        // Every 10 ms it looks for a window with the title, and it waits on until that window is a
        // D and has finished preparing.
        bool ran = false;
        QTimer timer;
        timer.setInterval(10);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            HWND window = FindWindowW(nullptr, title);
            auto* dialog = window ? dynamic_cast<D*>(WindowProcOf(window)) : nullptr;
            // The steps pump events themselves, in StaysOpen for example, and a tick could arrive
            // in the middle of them. The flag is raised before the steps start, so they run once.
            if (ran || !dialog || !dialog->IsPrepared()) return;
            ran = true;
            timer.stop();
            // Stored before the steps because StaysOpen needs it. It is kept after the window
            // dies, so the check behind Menu can ask about the same handle.
            m_dialogWindow = window;
            // Sent, not posted: the dialog has handled the move before the first step raises a
            // notification.
            if (moveMouse) SendMessageW(window, WM_MOUSEMOVE, 0, MAKELPARAM(3, 3));
            steps(dialog);
            // A failed ASSERT leaves only the steps' lambda, so this line is still reached.
            // Without the close the modal loop would go on and Menu would not return.
            if (IsWindow(window)) PostMessageW(window, WM_CLOSE, 0, 0);
        });
        timer.start();
        Menu(item);
        EXPECT_FALSE(IsWindow(m_dialogWindow)) << "the modal loop ended with the dialog";
        return ran ? 0 : -1;
    }
    // Close posts its message: a dialog that refused to close is still there once
    // the loop had a moment for it.
    bool StaysOpen()
    {
        // PumpUntil reports whether its condition came true in time. A dialog that stays costs the
        // full 200 ms, and one that closes ends the wait at once.
        return !PumpUntil([this] { return !IsWindow(m_dialogWindow); }, 200);
    }
    // Reads the rows of the window's own scene list. The tests set them beside
    // m_engine.GetSourceNames, because a source and its row must appear and vanish together.
    std::vector<std::wstring> ItemNames()
    {
        std::vector<std::wstring> names;
        for (const stSceneItem& item : m_pWnd->GetSceneItems(L"OptionUI7")) names.push_back(item.name.GetData());
        return names;
    }
    // The arguments of the latest call only, each as text; earlier calls of the same name are
    // hidden by it. AddImageSource starts with the path and UpdateImageSource with the source's
    // name, so opacity is index 1 in the first and index 2 in the second.
    std::vector<std::wstring> Args(const char* op) { return m_engine.LastCall(op).args; }
    std::wstring Log() { return LogText(m_folders.AppData()); }

    // Set by RunDialog for the dialog of the current run, and still holding the old handle after
    // that dialog is gone.
    HWND m_dialogWindow = nullptr;
    std::wstring m_red, m_blue;
};

// ---- the picture dialog ------------------------------------------------------------

TEST_F(PictureDialogs, AddModeCancelRemovesOnlyWhatTheDialogMade)
{
    ASSERT_TRUE(Open());
    CScriptedDialogs host;

    // The pointer has been over the dialog here, so the slider's notification does count. It is
    // the missing path that keeps AddImageSource from being called.
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        MoveSlider(dialog, 30);   // no path yet: nothing to apply
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 0) << "nothing created";
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0) << "nothing deleted";

    // The answer the scripted open-file dialog gives when the dialog's button opens it.
    host.files = {m_red};
    std::vector<std::wstring> listedWhileOpen;
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        EXPECT_EQ(In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->GetText(), m_red.c_str());
        ASSERT_EQ(m_engine.CountCalls("AddImageSource"), 1) << "the chosen file is applied at once";
        // The values of an untouched dialog: opacity 100, colour key off, key colour 4278190080,
        // which is 0xFF000000 or opaque black, and similarity and smoothness 20 each.
        EXPECT_EQ(Args("AddImageSource"), (std::vector<std::wstring>{m_red, L"100", L"0", L"4278190080", L"20", L"20", L"0"}));
        MoveSlider(dialog, 30);
        EXPECT_EQ(Args("UpdateImageSource")[2], L"70") << "slider 30 is opacity 70";
        // Read while the dialog is still open, because the cancel removes the row together with
        // the source.
        listedWhileOpen = ItemNames();
        // The close button in the title counts as a cancel: the source made for the preview is
        // removed, as the checks below show.
        Click(dialog, L"ID_SELECT_BTN_CLOSE");
    });
    EXPECT_EQ(host.seenTitle, L"星澜助手");
    EXPECT_NE(host.seenFilter.find(L"*.png *.jpg *.bmp *.gif *.dds"), std::wstring::npos) << WideToUtf8(host.seenFilter);
    // The engine picks the name when it adds the source, so the arguments of AddImageSource don't
    // hold it. The first argument of the later update does.
    std::wstring made = m_engine.LastCall("UpdateImageSource").args[0];
    EXPECT_EQ(listedWhileOpen, std::vector<std::wstring>{made}) << "the provisional source had its row";
    EXPECT_EQ(Args("RemoveSource")[0], made);
    EXPECT_TRUE(ItemNames().empty());
    EXPECT_TRUE(m_engine.GetSourceNames(L"场景一").empty());
}

// Before the pointer was ever over the dialog, notifications apply nothing.
TEST_F(PictureDialogs, OkKeepsTheSourceAndChecksThePathFirst)
{
    ASSERT_TRUE(Open());
    CScriptedDialogs host;
    CBoxAnswerer boxes;
    // A folder whose name ends like a picture's, so a check of the extension alone would let it
    // through.
    std::string folder = m_folders.Root() + "/pictures.png";
    mkdir(folder.c_str(), 0700);
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(m_red.c_str());
        // Nothing is applied at this point, yet the value stays in the slider. OK reads it later,
        // which is why the recorded opacity below is 100 - 10 = 90.
        MoveSlider(dialog, 10);
        EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 0) << "raised before any mouse input";
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(Utf8ToWide(folder).c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen()) << "a folder is no picture";
        // The path is good from here on and the engine is what says no. The dialog must stay open
        // and leave no row in the scene list.
        m_engine.SetAddFails(true);
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(m_red.c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen()) << "the engine refused";
        EXPECT_TRUE(ItemNames().empty());
        m_engine.SetAddFails(false);
        // The same click with nothing changed in the dialog: a failed add must not be remembered
        // as a source that exists.
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StaysOpen()) << "added: closed";
    }, false);
    // One message for two refusals: the folder is told to the user, while the engine's failed add
    // brings up no box.
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"请选择图片！"});
    // The refused add and the one that worked. The folder was turned away before the engine was
    // asked.
    EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 2) << "the next apply tried again";
    EXPECT_EQ(Args("AddImageSource"), (std::vector<std::wstring>{m_red, L"90", L"0", L"4278190080", L"20", L"20", L"0"}));
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(m_engine.GetSourceNames(L"场景一"), names);
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
}

// A picture the engine would refuse is refused with the reason, and the dialog stays
// open for another choice.
TEST_F(PictureDialogs, APictureBeyondTheLimitsIsRefusedWithItsReason)
{
    ASSERT_TRUE(Open());
    CScriptedDialogs host;
    CBoxAnswerer boxes;
    std::string huge = m_folders.Root() + "/huge.png";
    // Both sides are below the 16384 limit for a side, but 12000 x 9000 is 108,000,000 pixels
    // against the 16,777,216 of 4096 x 4096. So the limit on the total is the one that refuses it.
    ASSERT_TRUE(huge_png::WriteBlankPng(huge, 12000, 9000));
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(Utf8ToWide(huge).c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_TRUE(StaysOpen());
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(m_red.c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
        EXPECT_FALSE(StaysOpen()) << "a picture within the limits is taken";
    }, false);
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"图片尺寸过大（12000x9000），请选择总像素不超过4096x4096的图片"});
    EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 1) << "the refused picture never reached the engine";
}

// A top-down BMP (400 x 200, 24 bits, a negative height), a run-length TGA of 24
// bits as ffmpeg writes one by default (type 10, rows from the top), the bytes of each
// built here.
std::string TopDownBmp(int width, int height)
{
    // The numbers are split by hand, lowest byte first, so the file comes out the same whatever
    // the machine's byte order.
    auto le32 = [](uint32_t v) { return std::string{(char)v, (char)(v >> 8), (char)(v >> 16), (char)(v >> 24)}; };
    auto le16 = [](uint16_t v) { return std::string{(char)v, (char)(v >> 8)}; };
    // BMP rows are padded to a multiple of four bytes. Width 400 gives 1200 and needs no padding,
    // while width 10 would go from 30 to 32.
    uint32_t rowBytes = ((uint32_t)width * 3 + 3) & ~3u, pixels = rowBytes * (uint32_t)height;
    // The pixels start at byte 54, after the 14 bytes of the file header and the 40 of the info
    // header. The total size counts both.
    std::string bmp = "BM" + le32(54 + pixels) + le32(0) + le32(54);
    // The negative height is what says that the first row is the top one. Cast to unsigned, -200
    // becomes 0xFFFFFF38, the two's complement the format stores.
    bmp += le32(40) + le32((uint32_t)width) + le32((uint32_t)-height) + le16(1) + le16(24) + le32(0) + le32(pixels);
    // The resolution, 2835 pixels per metre or about 72 per inch, then two zero counts for the
    // palette, which 24-bit pixels don't use.
    bmp += le32(2835) + le32(2835) + le32(0) + le32(0);
    // Every byte is the same, so the picture is an even grey and the order of the colour channels
    // doesn't matter.
    return bmp + std::string(pixels, '\x60');
}
std::string RunLengthTga(int width, int height)
{
    // An all-zero header means no identification text and no colour map. Only the fields that
    // differ from that are filled in below.
    std::string tga(18, '\0');
    tga[2] = 10;
    // The sizes are 16-bit numbers with the low byte first: 400 is 0x0190 and is stored as 0x90,
    // 0x01.
    tga[12] = (char)(width & 0xFF);
    tga[13] = (char)(width >> 8);
    tga[14] = (char)(height & 0xFF);
    tga[15] = (char)(height >> 8);
    // This bit of the descriptor puts the origin at the top left. Without it the rows would count
    // from the bottom.
    tga[16] = 24;
    tga[17] = 0x20;
    // Each row starts its own packets, so no run crosses the end of a row.
    for (int row = 0; row < height; ++row)
        for (int left = width; left > 0; left -= 128) {
            // The high bit marks a run and the low seven bits hold its length less one, so a
            // packet covers at most 128 pixels. A row of 400 is 128, 128, 128 and 16 pixels, with
            // the heads 0xFF, 0xFF, 0xFF and 0x8F.
            tga += (char)(0x80 | (std::min(left, 128) - 1));
            // The one pixel the run repeats, stored as blue, green, red.
            tga += std::string("\x20\x40\xC0", 3);
        }
    return tga;
}

// The dialog asks the engine's door: what the engine draws it takes, and what the
// engine refuses it refuses for the engine's reason, says the real limit, and logs.
TEST_F(PictureDialogs, ThePictureDialogTakesWhatTheEngineTakes)
{
    ASSERT_TRUE(Open());
    CScriptedDialogs host;
    CBoxAnswerer boxes;
    // Writes the bytes and hands back the path, so a case can create its file while the array is
    // being filled. It uses EXPECT because ASSERT can't be used in a lambda that returns a value.
    auto write = [&](const std::string& name, const std::string& bytes) {
        std::string path = m_folders.Root() + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        bool ok = file && fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (file) fclose(file);
        EXPECT_TRUE(ok) << name;
        return path;
    };
    // The two pictures lie on either side of the limit for a side. The banner's 10000 is within
    // 16384, while the strip's 20000 is not, although its 1,000,000 pixels are far below the limit
    // on the total.
    std::string banner = m_folders.Root() + "/banner.png", wide = m_folders.Root() + "/wide.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(banner, 10000, 300));
    ASSERT_TRUE(huge_png::WriteBlankPng(wide, 20000, 50));
    // An empty message means that the dialog takes the picture and closes. The logged text is only
    // the part after the path, since the check puts the common beginning and the path in front.
    struct stCase {
        const char* what;
        std::string path;
        std::wstring message;   // empty: taken
        std::wstring logged;
    } cases[] = {
        {"a top-down BMP", write("top-down.bmp", TopDownBmp(400, 200)), L"", L""},
        {"a run-length TGA", write("runs.tga", RunLengthTga(400, 200)), L"", L""},
        {"a 10000 x 300 banner", banner, L"", L""},
        {"a 20000 x 50 strip", wide, L"图片尺寸过大（20000x50），请选择宽和高都不超过16384像素的图片",
         L" declares 1 frames of up to 20000x50, beyond the pictures' limits: a side of at most 16384 pixels"},
        {"no picture", write("text.png", "not a picture"), L"无法读取该图片，请选择其他图片", L" cannot be weighed"},
    };
    for (const stCase& c : cases) {
        // The engine's calls add up over the cases, so each case compares with the count it
        // started from.
        int added = m_engine.CountCalls("AddImageSource");
        boxes.texts.clear();
        RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
            In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(Utf8ToWide(c.path).c_str());
            Click(dialog, L"ID_Lum_Button_OK_UI");
            // Holds both ways: a taken picture must close the dialog and a refused one must leave
            // it open.
            EXPECT_EQ(c.message.empty(), !StaysOpen()) << c.what;
        }, false);
        if (c.message.empty()) {
            EXPECT_TRUE(boxes.texts.empty()) << c.what;
            EXPECT_EQ(m_engine.CountCalls("AddImageSource"), added + 1) << c.what;
        } else {
            EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.message}) << c.what;
            EXPECT_EQ(m_engine.CountCalls("AddImageSource"), added) << c.what << " never reached the engine";
            // The log must name the path as well as the reason, so a line from another case can't
            // satisfy the check.
            EXPECT_NE(Log().find(L"Picture refused: " + Utf8ToWide(c.path) + c.logged), std::wstring::npos) << c.what;
        }
    }
}

// Under a window manager, the refusal of a picture chosen in the open-file dialog
// belongs to the picture dialog: it comes in front of it, stays there when the host
// clicks the dialog (as one does at a dialog that seems frozen) and takes the click
// on its button. A box the window manager thinks ownerless goes behind the dialog,
// which its modal loop keeps deaf. Every step is the host's own input.
TEST_F(PictureDialogs, TheRefusalStaysInFrontOfItsDialogUnderAWindowManager)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    // Started before the main window opens, so that the windows of the case come up with the
    // window manager already running.
    CChild manager;
    ASSERT_TRUE(StartWindowManager(manager)) << "openbox did not come up (scripts/setup.sh installs it)";
    ASSERT_TRUE(Open());
    std::string huge = m_folders.Root() + "/huge.png";
    ASSERT_TRUE(huge_png::WriteBlankPng(huge, 12000, 9000));
    // The stages only move forward, one step for each thing the host has done. The watch timer
    // reads them to know what to do next, and the wait at the end reads the last one.
    enum { kChoosing, kTyped, kDialogClicked, kAnswered } stage = kChoosing;
    int stackedSeen = 0, boxBelowSeen = 0;
    unsigned long owner = 0, dialogX = 0;
    bool givenUp = false;
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        QWidget* dialogWidget = WidgetFromHandle(dialog->GetHWND());
        dialogX = dialogWidget->winId();
        // ClickAt takes screen coordinates, so a point within a widget is mapped first.
        auto clickOn = [](QWidget* widget, QPoint point) {
            QPoint at = widget->mapToGlobal(point);
            ClickAt(at.x(), at.y());
        };
        // No step here can call the next one directly, because the file dialog and the box each
        // run a loop of their own. The timer keeps ticking inside those loops and drives the case
        // from there.
        QElapsedTimer since;
        since.start();
        HWND box = nullptr;
        QTimer watch;
        watch.setInterval(20);
        QObject::connect(&watch, &QTimer::timeout, [&] {
            // Gives up after 60 seconds, well before the 120-second wait below runs out. That
            // leaves time for the nested loops to end once their windows are closed.
            if (since.elapsed() > 60000 && !givenUp) {
                // Whatever did not answer is closed, so that the case ends.
                givenUp = true;
                if (box && IsWindow(box)) PostMessageW(box, WM_CLOSE, 0, 0);
                if (auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) files->reject();
                return;
            }
            // No scripted dialogs are installed in this test, so the real open-file dialog comes
            // up and has to be found as the active modal widget.
            auto* files = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // The keys go to whatever has the keyboard focus. Typing waits until the file dialog
            // is active and the focus is inside it, or the path could land in another window.
            if (stage == kChoosing && files && files->isActiveWindow() && QApplication::focusWidget() &&
                files->isAncestorOf(QApplication::focusWidget())) {
                stage = kTyped;
                // The newline confirms the typed path, as the Enter key would.
                TypeAscii(huge + "\n");
                return;
            }
            // Looked up once and then kept. The wait below needs this same handle to see that the
            // box has gone.
            if (!box) box = FindWindowW(L"WndBase", L"星澜提示框");
            QWidget* widget = box && IsWindow(box) ? WidgetFromHandle(box) : nullptr;
            if (stage < kTyped || !widget || !widget->windowHandle() ||
                !widget->windowHandle()->isExposed())
                return;
            std::vector<unsigned long> stacking = ClientStackingOrder();
            // The position in the stacking list, counted from the bottom, or the list's size for a
            // window that isn't in it.
            auto at = [&](unsigned long w) { return std::find(stacking.begin(), stacking.end(), w) - stacking.begin(); };
            if (at(widget->winId()) == (long)stacking.size()) return;   // not managed yet
            ++stackedSeen;
            // Checked on every tick while the box is up, after the click on the dialog as well.
            // One sighting of the box below the dialog is enough to fail the case.
            if (at(widget->winId()) < at(dialogX)) ++boxBelowSeen;
            if (stage == kTyped) {
                // The owner as the X server has it, read before any click could change the order
                // of the windows.
                owner = TransientFor(widget->winId());
                ShootScreen(dialog_test::BuildFolder() + "picture_refusal_under_openbox.png");
                // Moved on before the click, and both clicks are made within this one tick, so a
                // later tick can't repeat them.
                stage = kDialogClicked;
                clickOn(dialogWidget, QPoint(30, dialogWidget->height() - 30));   // the dialog, beside the box
                // The server holds the next press until the window manager has
                // answered this one: the box's button is pressed after any raise.
                auto* window = dynamic_cast<CWndMsgBoxUI*>(WindowProcOf(box));
                // The button's rectangle is relative to the box's window. Its middle is mapped to
                // the screen by clickOn.
                RECT button = window->GetPaintManager()->FindControl(L"ID_MESSAGE_BOX_BUTTON_ONE_UI")->GetPos();
                // From here the wait below ends as soon as the box's handle is dead. If the click
                // has no effect, the box stays and the time limit sets givenUp.
                stage = kAnswered;
                clickOn(widget, QPoint((button.left + button.right) / 2, (button.top + button.bottom) / 2));
            }
        });
        watch.start();
        RECT open = dialog->GetPaintManager()->FindControl(L"ID_Lum_Button_Select_ImageUI")->GetPos();
        clickOn(dialogWidget, QPoint((open.left + open.right) / 2, (open.top + open.bottom) / 2));
        // The click opens the file dialog and, after the choice, the box: both run
        // their loops inside this wait, which ends once the box is gone.
        PumpUntil([&] { return givenUp || (stage == kAnswered && !IsWindow(box)); }, 120000);
        EXPECT_TRUE(StaysOpen()) << "the refused picture keeps the dialog open";
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    }, false);
    EXPECT_EQ(stage, kAnswered) << "the file was chosen and the box showed";
    EXPECT_EQ(owner, dialogX) << "the window manager is told the box's owner";
    // Makes sure the order was compared at least once. Otherwise the zero expected on the next
    // line would prove nothing.
    EXPECT_GT(stackedSeen, 0);
    EXPECT_EQ(boxBelowSeen, 0) << "the box went under its dialog";
    EXPECT_FALSE(givenUp) << "the box answered no click";
    EXPECT_EQ(m_engine.CountCalls("AddImageSource"), 0);
}

TEST_F(PictureDialogs, EditModeShowsTheSourceAndCancelWritesBackWhatWasRead)
{
    // Made before the window opens, with every value unlike its default, so a field the dialog
    // failed to read would show.
    std::wstring name = m_engine.AddImageSource(m_red.c_str(), 60, true, 0xFF00FF00, 300, 40, 0);
    ASSERT_TRUE(Open());
    // With a picture source selected, the same menu item opens the dialog in edit mode on that
    // source.
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    CScriptedDialogs host;
    host.colour = RGB(0x12, 0x34, 0x56);
    // Forgets the add made for the setup, so the counts below cover only what the dialog does.
    m_engine.ClearCalls();
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        EXPECT_EQ(In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->GetText(), m_red.c_str());
        // The source's opacity of 60 is shown as 100 - 60 = 40.
        EXPECT_EQ(In<CSliderUI>(dialog, L"ID_Lum_Slider_ClarityUI")->GetValue(), 40);
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_OPT_COLOR_IS_USER")->IsSelected());
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), 0xFF00FF00u);
        EXPECT_EQ(In<CRichEditUI>(dialog, L"ID_EDIT_COLOR_MIXEDNESS")->GetText(), L"300");
        EXPECT_EQ(In<CRichEditUI>(dialog, L"ID_EDIT_COLOR_SEMBLANCE")->GetText(), L"40");
        EXPECT_EQ(m_engine.CountCalls("UpdateImageSource"), 0) << "filling applies nothing";

        Click(dialog, L"ID_BTN_OPEN_COLOR_PANEL");
        // The colour dialog gives a COLORREF with red in the lowest byte, here 0x00563412. The
        // engine gets it with red and blue exchanged and full alpha, 0xFF123456.
        EXPECT_EQ(Args("UpdateImageSource")[4], std::to_wstring(0xFF123456u)) << "0x00BBGGRR became 0xFFRRGGBB";
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), 0xFF123456u);
        host.colour = RGB(0xFF, 0, 0);
        // The field showing the current colour opens the colour dialog too, not only the button
        // beside it.
        Click(dialog, L"ID_BTN_SELECT_COLOR_DIS");
        EXPECT_EQ(Args("UpdateImageSource")[4], std::to_wstring(0xFFFF0000u));
        MoveSlider(dialog, 30);
        // Selected raises its own notification, so unlike MoveSlider nothing more has to be sent.
        In<COptionUI>(dialog, L"ID_OPT_COLOR_IS_USER")->Selected(false);
        // Turning the key off changes only its flag. The colour, similarity and smoothness are
        // still passed on, so they aren't lost.
        EXPECT_EQ(Args("UpdateImageSource"),
                  (std::vector<std::wstring>{name, m_red, L"70", L"0", std::to_wstring(0xFFFF0000u), L"300", L"40"}));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    // One entry for each opening. The second comes after 0xFF123456 was chosen and is still white,
    // so the current colour isn't handed to the dialog.
    EXPECT_EQ(host.seenInitial, (std::vector<COLORREF>{0x00FFFFFF, 0x00FFFFFF})) << "always opened on white";
    // The whole set read at the start is sent again, the colour key included, though each change
    // had already reached the engine.
    EXPECT_EQ(Args("UpdateImageSource"),
              (std::vector<std::wstring>{name, m_red, L"60", L"1", std::to_wstring(0xFF00FF00u), L"300", L"40"}));
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
    EXPECT_EQ(m_engine.GetSourceNames(L"场景一"), std::vector<std::wstring>{name});
}

// Keys reach the similarity edit only while they leave a number below 1000; each
// accepted key is applied.
TEST_F(PictureDialogs, TheDigitFilterKeepsTheEditsBelowAThousand)
{
    std::wstring name = m_engine.AddImageSource(m_red.c_str(), 100, true, 0xFF000000, 20, 20, 0);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        auto* similarity = In<CRichEditUI>(dialog, L"ID_EDIT_COLOR_MIXEDNESS");
        // Typing nothing only moves the focus. The text is "20", so the selection checked below
        // runs from 0 to 2.
        Type(similarity, L"");   // the focus selects the whole text
        long start = -1, end = -1;
        similarity->GetSel(start, end);
        EXPECT_EQ(start, 0);
        EXPECT_EQ(end, 2);
        // The focus is already here, so the selection still stands and the 1 replaces "20". Then
        // come 10 and 100; the next 0 would make 1000, and the letter and the minus are no digits.
        Type(similarity, L"1000a-");
        EXPECT_EQ(similarity->GetText(), L"100") << "the last 0 and the non-digits were refused";
        EXPECT_EQ(Args("UpdateImageSource")[5], L"100");
        auto* smoothness = In<CRichEditUI>(dialog, L"ID_EDIT_COLOR_SEMBLANCE");
        Type(smoothness, L"9x99");
        EXPECT_EQ(smoothness->GetText(), L"999");
        EXPECT_EQ(Args("UpdateImageSource")[6], L"999");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    // Three keys were accepted in each edit: 1, 0, 0 and 9, 9, 9. The refused ones must not cause
    // an update.
    EXPECT_EQ(m_engine.CountCalls("UpdateImageSource"), 7) << "six accepted keys and OK";

    // The text, the selection from start to end, and the digit about to be typed. The digit
    // replaces the selection before the number is judged: "250" with 2 to 0 selected loses its
    // "25" and becomes "10". The last case has eleven digits, more than a 32-bit number holds.
    struct stCase {
        const wchar_t* text;
        long start, end;
        wchar_t digit;
        bool accepted;
        const char* why;
    } cases[] = {
        {L"", 0, 0, L'7', true, "first digit"},
        {L"99", 2, 2, L'9', true, "999 is the largest"},
        {L"100", 3, 3, L'0', false, "1000"},
        {L"100", 0, 0, L'9', false, "9100: the caret is at the front"},
        {L"100", 0, 3, L'9', true, "the selection is replaced"},
        {L"500", 1, 2, L'9', true, "590"},
        {L"250", 2, 0, L'1', true, "a selection made backwards: 10"},
        {L"99999999999", 0, 0, L'1', false, "no overflow past the bound"},
    };
    for (const stCase& c : cases)
        EXPECT_EQ(CWndSelectImg::CheckEditDigit(c.text, c.start, c.end, c.digit), c.accepted) << c.why;
}

TEST_F(PictureDialogs, OnlyHttpAddressesAndExistingFilesAreUsablePaths)
{
    std::string folder = m_folders.Root() + "/folder";
    // An existing folder, to show that being there isn't enough: the path must be a file.
    mkdir(folder.c_str(), 0700);
    struct stCase {
        std::wstring path;
        bool usable;
        const char* why;
    } cases[] = {
        {m_red, true, "an existing file"},
        {L"http://127.0.0.1:1/nothing.png", true, "an address is not tested for existence"},
        {L"HTTPS://127.0.0.1:1/nothing.png", true, "the scheme in any letter case"},
        {L"http://", false, "no host"},
        {L"ftp://127.0.0.1/a.png", false, "another scheme is a file name, and there is none"},
        {L"file:///etc/hostname", false, "another scheme"},
        {Utf8ToWide(folder), false, "a folder"},
        {Utf8ToWide(folder) + L"/missing.png", false, "a missing file"},
        {L"", false, "nothing"},
    };
    // The check is static and needs no open dialog, so the table runs before the window is opened.
    for (const stCase& c : cases) EXPECT_EQ(CWndSelectImg::IsUsablePicturePath(c.path), c.usable) << c.why;

    // An address goes to the engine as it is.
    const wchar_t* url = L"http://127.0.0.1:1/logo.png";
    // The engine is told the size of this address beforehand, since no file stands behind it.
    m_engine.SetImageSize(url, 20, 10);
    ASSERT_TRUE(Open());
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI")->SetText(url);
        // SetText is followed by a textchanged from another edit, which makes the dialog apply
        // everything it holds, the path included. OK then works on the source made here, and the
        // single row below shows that it adds no second one.
        Notify(dialog, L"ID_EDIT_COLOR_MIXEDNESS", L"textchanged");
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(Args("AddImageSource")[0], url);
    EXPECT_EQ(ItemNames().size(), 1u);
}

// The same file chosen again under another spelling (here a hard link whose name
// differs in letter case) changes nothing; another file is applied; a file gone
// by the time it is checked is told and leaves the path as it was.
TEST_F(PictureDialogs, ChoosingTheSameFileAgainAppliesNothing)
{
    std::string red = WideToUtf8(m_red);
    std::string alias = m_folders.Root() + "/RED.png";
    // A hard link gives one file two names. Comparing the paths as text, even without regard to
    // letter case, is not the same as comparing the files behind them.
    ASSERT_EQ(link(red.c_str(), alias.c_str()), 0);
    std::wstring name = m_engine.AddImageSource(m_red.c_str(), 100, false, 0xFF000000, 20, 20, 0);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    CScriptedDialogs host;
    CBoxAnswerer boxes;
    m_engine.ClearCalls();
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        auto* path = In<CRichEditUI>(dialog, L"ID_Lum_Edit_Image_Path_NameUI");
        host.files = {Utf8ToWide(alias)};
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        EXPECT_EQ(m_engine.CountCalls("UpdateImageSource"), 0) << "the same file";
        // The edit takes over the new spelling although nothing was sent to the engine.
        EXPECT_EQ(path->GetText(), host.files[0].c_str());
        EXPECT_EQ(host.seenFolder, Utf8ToWide(m_folders.Root())) << "the picture's folder, not the program's";
        host.files = {m_blue};
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        EXPECT_EQ(Args("UpdateImageSource")[1], m_blue);
        // This file was never written, so the choice is answered with the box checked below.
        host.files = {Utf8ToWide(m_folders.Root() + "/gone.png")};
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        EXPECT_EQ(path->GetText(), m_blue.c_str());
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"请选择存在的图片资源"});
    // One update for the blue picture and one for OK. Neither the alias nor the missing file adds
    // to them.
    EXPECT_EQ(m_engine.CountCalls("UpdateImageSource"), 2);
}

// The pick holds the mouse: a press on the dialog's own OK button takes the colour
// under the pointer as the key colour, applies it, and does not press OK; the next
// ordinary press does.
TEST_F(PictureDialogs, TheEyedropperPicksOnTheOkButtonWithoutPressingIt)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "the pointer needs an X display";
    std::wstring name = m_engine.AddImageSource(m_red.c_str(), 100, true, 0xFF000000, 20, 20, 0);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    m_engine.ClearCalls();
    // Starts as black, the one colour the check at the end refuses, so a run that never read the
    // pixel can't pass.
    DWORD under = 0;
    // Starts as true, so the test also fails if the steps end before the question is answered.
    bool pressedOk = true;
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        HWND window = dialog->GetHWND();
        // The pixel is read from the screen and the clicks go through the X server, so the window
        // really has to be there first.
        ASSERT_TRUE(PumpUntil([&] { return IsWindowOnScreen(window); }));
        // The button's position is relative to the window, and the window's is relative to the
        // screen. Their sum gives the point for the pointer.
        RECT frame{}, ok = In<CControlUI>(dialog, L"ID_Lum_Button_OK_UI")->GetPos();
        GetWindowRect(window, &frame);
        int x = frame.left + ok.left + 8, y = frame.top + ok.top + 8;   // clear of the corners and the text
        Click(dialog, L"ID_BTN_OPEN_STRAW");
        ASSERT_EQ(GetCapture(), window) << "the pick holds the mouse";
        PointerTo(x, y);
        // Leaves the button 100 ms to paint the look it has under the pointer, so the colour read
        // here is the one the pick will find.
        PumpUntil([] { return false; }, 100);
        QImage pixel;
        ASSERT_TRUE(GrabScreen(RECT{x, y, x + 1, y + 1}, &pixel));
        // The alpha byte is set by hand, because the dialog holds its key colour as 0xFFRRGGBB.
        under = 0xFF000000 | (pixel.pixel(0, 0) & 0x00FFFFFF);
        LeftButton(true);
        // Real input arrives through the X server some time later, so the test waits for the
        // result instead of checking at once.
        EXPECT_TRUE(PumpUntil([&] { return m_engine.CountCalls("UpdateImageSource") == 1; }));
        LeftButton(false);
        EXPECT_TRUE(PumpUntil([] { return GetCapture() == nullptr; })) << "the release lets the mouse go";
        pressedOk = !StaysOpen();
        // If the press closed the dialog its controls are gone, and the checks below must not
        // touch them.
        if (pressedOk) return;
        EXPECT_EQ(In<CButtonUI>(dialog, L"ID_BTN_SELECT_COLOR_DIS")->GetBkColor(), under);
        ClickAt(x, y);
        EXPECT_TRUE(PumpUntil([&] { return !IsWindow(window); })) << "an ordinary press on OK closes";
    });
    EXPECT_FALSE(pressedOk) << "the picking press did not press OK";
    EXPECT_NE(under & 0x00FFFFFF, 0u) << "the button's colour, not black";
    ASSERT_EQ(m_engine.CountCalls("UpdateImageSource"), 2) << "the pick, then OK";
    EXPECT_EQ(Args("UpdateImageSource")[4], std::to_wstring(under));
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
}

// ---- the logo dialog ---------------------------------------------------------------

class LogoDialog : public PictureDialogs {
protected:
    // Ends with a slash, so a file name can be added directly.
    std::string LogoFolder() { return m_folders.Talvern() + "/download/pictures/logo/"; }
    // Writes a 100 x 50 logo and creates the folder if needed. The dialog fills its grid from this
    // folder, so the tests write their logos before they open it.
    std::wstring Logo(const std::string& file, QColor colour = Qt::red)
    {
        CreateDirectoryChain(Utf8ToWide(LogoFolder()));
        QImage image(100, 50, QImage::Format_ARGB32);
        image.fill(colour);
        image.save(QString::fromStdString(LogoFolder() + file), "PNG");
        return Utf8ToWide(LogoFolder() + file);
    }
    // Rows count from 0 and cells from 1, as in the controls' names. Logo number i of the grid is
    // in row i / 4, cell i % 4 + 1. The result is null when the row has no such option.
    static COptionUI* CellOption(CWndSelectLogo* dialog, int row, int cell)
    {
        auto* list = In<CListUI>(dialog, L"ID_SELECT_LOGO_LIST");
        std::wstring name = L"ID_IMAGE_OPT_LOGO_" + std::to_wstring(cell);
        return dynamic_cast<COptionUI*>(dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), name.c_str()));
    }
    // The background image attribute, which for a filled cell has the form file='path' and for an
    // unused one is empty. The cell must exist.
    static std::wstring CellPicture(CWndSelectLogo* dialog, int row, int cell)
    {
        auto* list = In<CListUI>(dialog, L"ID_SELECT_LOGO_LIST");
        std::wstring name = L"ID_IMAGE_CON_LOGO_" + std::to_wstring(cell);
        return dialog->GetPaintManager()->FindSubControlByName(list->GetItemAt(row), name.c_str())->GetBkImage();
    }
};

TEST_F(LogoDialog, TheGridHoldsOneCellPerNumberInNumberOrder)
{
    // Numbers 2 to 10; "3_dup" shares its number with "3_c" and replaces it.
    const char* files[] = {"10_j.png", "2_b.png", "3_c.png", "3_dup.png", "4_d.png", "5_e.png",
                           "6_f.png", "7_g.png", "8_h.png", "9_i.png"};
    // Sorted as text, "10_j" would come before "2_b". The expected list below has it last, so the
    // numbers must be compared as numbers.
    for (const char* file : files) Logo(file);
    ASSERT_TRUE(Open());
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        auto* list = In<CListUI>(dialog, L"ID_SELECT_LOGO_LIST");
        ASSERT_EQ(list->GetCount(), 3) << "nine logos: 4, 4 and 1";
        const char* expected[] = {"2_b.png", "3_dup.png", "4_d.png", "5_e.png", "6_f.png",
                                  "7_g.png", "8_h.png", "9_i.png", "10_j.png"};
        // Walks all three rows of four. Index 8 is row 2, cell 1, the last one in use; 9 to 11 are
        // the unused rest of that row.
        for (int i = 0; i < 12; ++i) {
            int row = i / 4, cell = i % 4 + 1;
            SCOPED_TRACE(testing::Message() << "cell " << i);
            COptionUI* option = CellOption(dialog, row, cell);
            ASSERT_NE(option, nullptr);
            if (i >= 9) {
                EXPECT_FALSE(option->IsVisible()) << "the last row shows only its first option";
                EXPECT_EQ(CellPicture(dialog, row, cell), L"");
                continue;
            }
            EXPECT_TRUE(option->IsVisible());
            // Each option carries a pointer to its own row in its tag.
            EXPECT_EQ(option->GetTag(), (UINT_PTR)list->GetItemAt(row));
            EXPECT_EQ(CellPicture(dialog, row, cell), L"file='" + Utf8ToWide(LogoFolder() + expected[i]) + L"'");
            EXPECT_EQ(option->IsSelected(), i == 0) << "add mode starts on the first logo";
        }
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_LOGO_OPT_FIXED")->IsSelected());
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_LOGO_OPT_LEFT_TOP")->IsSelected());
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_EQ(m_engine.CountCalls("AddLogoSource"), 0) << "Cancel without a change made nothing";
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
}

TEST_F(LogoDialog, ThePositionKeepsScaledMarginsFromTheCorner)
{
    std::wstring logo = Logo("1_a.png");
    ASSERT_TRUE(Open());
    // Margins of 50 and 40 and the logo's size are scaled by the video's size against 1280 x 720.
    // At 1920 x 1080 the factor is 1.5, so a 200 x 100 logo becomes 300 x 150 with margins of 75
    // and 60, and the right bottom corner gives x = 1920 - 75 - 300 = 1545. Fractions are cut off
    // only at the end: 1205.92 becomes 1205.
    struct stCase {
        int videoWidth, videoHeight, logoWidth, logoHeight, corner;
        int x, y;
        bool ok;
        const char* why;
    } cases[] = {
        {1920, 1080, 200, 100, 3, 1545, 870, true, "right bottom: 1920 - 75 - 300, 1080 - 60 - 150"},
        {1280, 720, 300, 80, 1, 50, 40, true, "left top: the margins whatever the size"},
        {1280, 720, 100, 50, 2, 1130, 40, true, "right top"},
        {1280, 720, 100, 50, 4, 50, 630, true, "left bottom"},
        {1366, 768, 100, 50, 3, 1205, 672, true, "truncated toward zero: 1366 - 53.36 - 106.72, 768 - 42.67 - 53.33"},
        {1280, 720, 100, 50, 0, 50, 40, false, "no corner: the margins, refused"},
    };
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        for (const stCase& c : cases) {
            SCOPED_TRACE(c.why);
            // The position is worked out from what the engine reports at the time of the call, so
            // one open dialog serves all the cases.
            m_engine.SetVideoWidth(c.videoWidth);
            m_engine.SetVideoHeight(c.videoHeight);
            m_engine.SetImageSize(logo.c_str(), c.logoWidth, c.logoHeight);
            // No case expects -1, so a result left unwritten shows up. The refused corner 0 also
            // has to fill in both values.
            int x = -1, y = -1;
            EXPECT_EQ(dialog->GetLogoPos(x, y, c.corner, logo), c.ok);
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
        int x = 0, y = 0;
        // There is no such file, so its size can't be found: the call fails and leaves the log
        // line checked below.
        EXPECT_FALSE(dialog->GetLogoPos(x, y, 1, Utf8ToWide(LogoFolder() + "none.png")));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    EXPECT_NE(Log().find(L"CWndSelectLogo::GetLogoPos GetImageSize Error," + Utf8ToWide(LogoFolder()) + L"none.png"),
              std::wstring::npos);
}

// The engine holds a logo by its distances from its corner's two sides: the dialog
// hands it the scaled margins for every corner.
TEST_F(LogoDialog, AddModeAppliesEachChoiceAndCancelRemovesTheLogo)
{
    std::wstring first = Logo("1_a.png"), second = Logo("2_b.png", Qt::blue);
    ASSERT_TRUE(Open());
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(Args("AddLogoSource"),
              (std::vector<std::wstring>{first, L"50", L"40", L"11", L"0", L"1", L"静态LOGO", L"1"}))
        << "OK untouched: the first logo, left top, fixed";
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    // Takes the first run's logo away, row and source, so the next run starts from an empty scene
    // again.
    m_pWnd->DeleteSourceByName(names[0].c_str());
    m_engine.ClearCalls();

    // Half as large again as 1280 x 720, so the margins of 50 and 40 are expected as 75 and 60.
    m_engine.SetVideoWidth(1920);
    m_engine.SetVideoHeight(1080);
    std::vector<std::wstring> listedWhileOpen;
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        // The first change creates the logo. The ones after it must update that same source, which
        // is why AddLogoSource is counted once at the end.
        In<COptionUI>(dialog, L"ID_LOGO_OPT_RIGHT_BOTTOM")->Selected(true);
        EXPECT_EQ(Args("AddLogoSource"),
                  (std::vector<std::wstring>{first, L"75", L"60", L"11", L"0", L"1", L"静态LOGO", L"3"}));
        CellOption(dialog, 0, 2)->Selected(true);
        In<COptionUI>(dialog, L"ID_LOGO_OPT_FIXED")->Selected(false);
        // The name is asked of the dialog while it is open, since the engine chose it when the
        // logo was added.
        std::wstring made = dialog->GetWorkingSourceName().GetData();
        // Both changes show in this one call: the second logo as index 1 and the fixed flag as 0.
        // The margins stay the same because they don't depend on the picture.
        EXPECT_EQ(Args("UpdateLogoSource"),
                  (std::vector<std::wstring>{second, L"75", L"60", L"11", L"1", L"0", made, L"3"}));
        In<COptionUI>(dialog, L"ID_LOGO_OPT_LEFT_BOTTOM")->Selected(true);
        EXPECT_EQ(Args("UpdateLogoSource")[7], L"4");
        listedWhileOpen = ItemNames();
        Click(dialog, L"ID_SELECT_BTN_CLOSE");
    });
    EXPECT_EQ(m_engine.CountCalls("AddLogoSource"), 1);
    EXPECT_EQ(listedWhileOpen.size(), 1u);
    EXPECT_EQ(Args("RemoveSource")[0], listedWhileOpen.at(0));
    EXPECT_TRUE(ItemNames().empty());
    EXPECT_TRUE(m_engine.GetSourceNames(L"场景一").empty());
}

// Cancel puts an edited logo back as it was read, at its own corner.
TEST_F(LogoDialog, EditModeShowsTheLogoAndCancelWritesItBack)
{
    std::vector<std::wstring> logos;
    for (int i = 1; i <= 6; ++i) logos.push_back(Logo(std::to_string(i) + "_l.png"));
    // Index 5, not fixed and at corner 3, so each of the dialog's choices must differ from those
    // of add mode.
    std::wstring name = m_engine.AddLogoSource(logos[5].c_str(), 50, 40, 11, 5, false, L"静态LOGO", 3);
    ASSERT_TRUE(Open());
    ASSERT_EQ(m_engine.SelectSource(name.c_str()), 1);
    m_engine.ClearCalls();
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        EXPECT_FALSE(In<COptionUI>(dialog, L"ID_LOGO_OPT_FIXED")->IsSelected());
        EXPECT_TRUE(In<COptionUI>(dialog, L"ID_LOGO_OPT_RIGHT_BOTTOM")->IsSelected());
        // The sixth logo: row 1 and cell 2 make 1 * 4 + 2 - 1 = 5.
        EXPECT_TRUE(CellOption(dialog, 1, 2)->IsSelected()) << "index 5: second row, second cell";
        In<COptionUI>(dialog, L"ID_LOGO_OPT_LEFT_TOP")->Selected(true);
        CellOption(dialog, 0, 1)->Selected(true);
        EXPECT_EQ(Args("UpdateLogoSource"),
                  (std::vector<std::wstring>{logos[0], L"50", L"40", L"11", L"0", L"0", name, L"1"}));
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    // Path, index and corner all go back to what was read, after both had been changed in the
    // engine.
    EXPECT_EQ(Args("UpdateLogoSource"),
              (std::vector<std::wstring>{logos[5], L"50", L"40", L"11", L"5", L"0", name, L"3"}));
    EXPECT_EQ(m_engine.CountCalls("RemoveSource"), 0);
    EXPECT_EQ(m_engine.CountCalls("AddLogoSource"), 0);
}

// A live logo confirmed while live reports live status 1; an ordinary logo put in
// its place re-reports from the logos still shown.
TEST_F(LogoDialog, LiveLogosReportTheLiveState)
{
    CLoopbackServer site;
    // The request handler runs on the server's own thread, so the list of reports is touched only
    // under this lock.
    std::mutex lock;
    std::vector<std::string> reports;
    site.Server().Post("/app/room/updatelivestatus", [&](const httplib::Request& request, httplib::Response& reply) {
        std::lock_guard<std::mutex> guard(lock);
        reports.push_back(request.body);
        reply.set_content(R"({"status":200})", "application/json");
    });
    site.Start();
    // The port is known once the server has started, and the address has to be in place before the
    // window opens.
    m_folders.PointSiteAt(site.Port());
    // Both files hold the same red picture, so only their names can tell the live logo from the
    // ordinary one.
    std::wstring plain = Logo("1_台标.png"), live = Logo("2_直播中.png");
    ASSERT_TRUE(Open());
    m_pWnd->SetOfflineLogin(false);
    m_pWnd->SetLive(true);
    // Waits until that many reports have come and returns a copy of all of them, or an empty list
    // if they don't come in time. Comparing the whole list also catches a report too many.
    auto reported = [&](size_t count) {
        bool done = PumpUntil([&] {
            std::lock_guard<std::mutex> guard(lock);
            return reports.size() >= count;
        });
        std::lock_guard<std::mutex> guard(lock);
        return done ? reports : std::vector<std::string>{};
    };

    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        CellOption(dialog, 0, 2)->Selected(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(reported(1), std::vector<std::string>{"token=token-abc&live_status=1"});
    std::vector<std::wstring> names = ItemNames();
    ASSERT_EQ(names.size(), 1u);
    EXPECT_EQ(Args("AddLogoSource")[0], live);

    // Selecting the logo opens the dialog on it, so the ordinary logo replaces the live one
    // instead of joining it.
    ASSERT_EQ(m_engine.SelectSource(names[0].c_str()), 1);
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        EXPECT_TRUE(CellOption(dialog, 0, 2)->IsSelected());
        CellOption(dialog, 0, 1)->Selected(true);
        Click(dialog, L"ID_Lum_Button_OK_UI");
    });
    EXPECT_EQ(Args("UpdateLogoSource")[0], plain);
    EXPECT_EQ(reported(2), (std::vector<std::string>{"token=token-abc&live_status=1", "token=token-abc&live_status=0"}))
        << "no live logo is left";
    // Ends the live state before the fixture takes the window down.
    m_pWnd->SetLive(false);
}

// A picture of each dialog on the X server, saved beside the test program.
TEST_F(LogoDialog, ScreenPictures)
{
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
    // Hues 50 degrees apart, so the six cells can be told from one another in the saved picture.
    for (int i = 1; i <= 6; ++i) Logo(std::to_string(i) + "_l.png", QColor::fromHsv(i * 50, 200, 220));
    ASSERT_TRUE(Open());
    CScriptedDialogs host;
    host.files = {m_red};
    auto save = [](HWND window, const char* file) {
        QImage shot = Grab(window);
        std::string out = QString::fromStdWString(CPaintManagerUI::GetInstancePath().Str()).toStdString() + file;
        EXPECT_TRUE(shot.save(QString::fromStdString(out))) << out;
        // Both dialogs are expected at the same size on the screen, 629 x 429.
        EXPECT_EQ(shot.size(), QSize(629, 429));
    };
    RunDialog<CWndSelectImg>(kImageTitle, L"ID_SELECT_IMG_IMG", [&](CWndSelectImg* dialog) {
        Click(dialog, L"ID_Lum_Button_Select_ImageUI");
        MoveSlider(dialog, 25);
        save(dialog->GetHWND(), "select_image_screenshot.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    RunDialog<CWndSelectLogo>(kLogoTitle, L"ID_SELECT_IMG_LOGO", [&](CWndSelectLogo* dialog) {
        save(dialog->GetHWND(), "select_logo_screenshot.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
}

} // namespace
