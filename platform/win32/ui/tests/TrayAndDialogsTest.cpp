// The tray icon and the common dialogs behind their scriptable interface.
#include "win32/CommonDialogs.h"
#include "win32/Tray.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QImage>
#include <QLineEdit>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstring>
#include <functional>

namespace {

// Drives the Win32-style tray and dialog calls inside a Qt application and checks both their Win32
// results and the Qt objects behind them. Three dialog tests install a scripted ICommonDialogs
// through SetCommonDialogs: the call under test then gets a prepared answer, and the script keeps
// the arguments it was handed. That pointer is shared by the whole process, so those tests set it
// back to null at their end, before the local script goes away. The last two tests open real
// dialogs, whose calls block, so whatever closes them is queued on timers beforehand.
class CRecorder final : public IWindowProc {
public:
    // The wParam and lParam of each tray callback in order of arrival; the test reads the mouse
    // message from the second of the pair.
    std::vector<std::pair<WPARAM, LPARAM>> tray;
    LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        // The number must equal the uCallbackMessage set in the tray test, or no click is
        // recorded.
        if (m == WM_USER + 200) tray.emplace_back(wp, lp);
        return DefWindowProcW(w, m, wp, lp);
    }
};

// The fields beginning with "seen" keep what a call passed in, and the others are the answers a
// test prepares. An empty or zero answer plays a cancelled dialog.
class CScripted : public ICommonDialogs {
public:
    std::vector<std::wstring> files;
    std::wstring seenFilter;
    std::wstring seenFolder;
    bool seenMultiple = false;
    // Serves as both the answer and the accept flag, so this script cannot answer black, which is
    // 0 too.
    COLORREF colour = 0;
    // RGB leaves the top byte zero and so cannot produce this value; finding it unchanged means
    // ChooseColor was not reached.
    COLORREF seenInitial = 0xFFFFFFFF;
    std::wstring folder;
    std::wstring seenStart;
    bool OpenFiles(HWND, const std::wstring&, const std::wstring& filter, const std::wstring& folder, bool multiple,
                   std::vector<std::wstring>& chosen) override
    {
        seenFilter = filter;
        seenFolder = folder;
        seenMultiple = multiple;
        // The answer is copied out even when it is empty; only the return value tells the caller
        // that the dialog was cancelled.
        chosen = files;
        return !files.empty();
    }
    bool ChooseColor(HWND, COLORREF initial, COLORREF& chosen) override
    {
        seenInitial = initial;
        chosen = colour;
        return colour != 0;
    }
    bool BrowseFolder(HWND, const std::wstring&, const std::wstring& start, std::wstring& chosen) override
    {
        seenStart = start;
        chosen = folder;
        return !folder.empty();
    }
};

// Encodes a small red picture in memory, so the icon test needs no file on disk. At 8 by 8 it is
// smaller than the 16 by 16 icon asked for.
QByteArray Png()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace

TEST(TrayIcon, AddsOnceReportsClicksToItsWindowAndIsDeletedOnce)
{
    EnsureUiTestApp();
    CRecorder recorder;
    HWND window = CreateWindowExW(0, L"MainWnd", L"tray", WS_POPUP, 0, 0, 10, 10, nullptr, &recorder);
    QByteArray png = Png();
    HICON icon = CreateIconFromImageData(png.constData(), (size_t)png.size(), 16, 16);
    ASSERT_TRUE(icon);
    // Bytes that do not decode as a picture give null, not an empty icon.
    EXPECT_EQ(CreateIconFromImageData("nope", 4, 16, 16), nullptr);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    // Zero has to work as an icon id: the add and the first delete below succeed with it.
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 200;
    data.hIcon = icon;
    wcscpy(data.szTip, L"星澜助手");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    // The same window and id again is refused, so a repeated add makes no second icon.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    // The icons hang below a named child of the application object. The test reaches them by that
    // name, so renaming the holder breaks the lookup here.
    auto* holder = QCoreApplication::instance()->findChild<QObject*>("kavro_tray_icons");
    ASSERT_TRUE(holder);
    auto* tray = holder->findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->toolTip(), QString::fromWCharArray(L"星澜助手"));
    // Emitting Qt's signal by hand takes the place of a click, so no desktop tray has to be
    // operated.
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::Context);
    // Pumping lets callbacks that were queued arrive, and waiting for exactly two keeps the
    // indexing below within the vector.
    ASSERT_TRUE(PumpUntil([&] { return recorder.tray.size() == 2; }));
    EXPECT_EQ(recorder.tray[0].second, WM_LBUTTONDOWN);
    EXPECT_EQ(recorder.tray[1].second, WM_RBUTTONDOWN);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    // A modify after the delete fails as well; it does not bring the icon back.
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
    // The icon goes only after the tray entry that used it has been deleted.
    EXPECT_TRUE(DestroyIcon(icon));
    DestroyWindow(window);
}

TEST(CommonDialogs, OpenFileReturnsOnePathOrTheFolderAndNamesOfSeveral)
{
    EnsureUiTestApp();
    CScripted script;
    SetCommonDialogs(&script);
    wchar_t buffer[256];
    OPENFILENAMEW ofn{};
    // Labels and patterns alternate, each ended by a null, with an extra null closing the list.
    // The label 图片 with "*.png;*.jpg" must reach the script as "图片 (*.png *.jpg)", with ";;"
    // between entries.
    ofn.lpstrFilter = L"图片\0*.png;*.jpg\0所有文件\0*.*\0\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 256;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;

    script.files = {L"/tmp/pics/a.png"};
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buffer, L"/tmp/pics/a.png");
    // "/tmp/pics/" has 10 characters, so the file name begins at index 10.
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_EQ(script.seenFilter, L"图片 (*.png *.jpg);;所有文件 (*.*)");
    EXPECT_TRUE(script.seenMultiple);

    script.files = {L"/tmp/pics/a.png", L"/tmp/pics/b.jpg"};
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // Several files are packed as the folder, the bare names and a closing null. The folder fills
    // indexes 0 to 8 with its null at 9, a.png starts at 10, b.jpg at 16 with its null at 21, and
    // the closing null is at 22.
    EXPECT_STREQ(buffer, L"/tmp/pics");
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_STREQ(buffer + 10, L"a.png");
    EXPECT_STREQ(buffer + 16, L"b.jpg");
    EXPECT_EQ(buffer[22], L'\0');

    // The packed result needs 23 characters, indexes 0 to 22, so a limit of 12 must make the call
    // fail although the script accepted.
    ofn.nMaxFile = 12;   // too small for the names: refused, nothing written past it
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    script.files.clear();
    ofn.nMaxFile = 256;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));   // cancelled
    SetCommonDialogs(nullptr);
}

// Checks the choice of folder on its own, without a dialog. The candidates are tried in the order
// given, last used, pictures, and home is the fallback once none of them is an existing folder.
TEST(CommonDialogs, TheOpenDialogsStartFolderIsNeverTheWorkingFolder)
{
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const std::wstring base = root.path().toStdWString();
    // The folder "gone" used below is deliberately absent from this list, so its path names
    // nothing on disk.
    for (const char* name : {"given", "last", "pictures", "home"}) ASSERT_TRUE(QDir(root.path()).mkdir(name));
    const std::wstring given = base + L"/given", last = base + L"/last", pictures = base + L"/pictures",
                       home = base + L"/home", gone = base + L"/gone";
    const struct {
        std::wstring initial, lastUsed, pictures;
        std::wstring expected;
        const char* why;
    } cases[] = {
        {given, last, pictures, given, "the caller's folder first"},
        {L"", last, pictures, last, "no folder given: the one last chosen from"},
        {gone, last, pictures, last, "a given folder that is gone is passed over"},
        {L"", L"", pictures, pictures, "nothing chosen yet: the pictures folder"},
        {L"", gone, gone, home, "neither exists: home"},
        {base + L"/given/none.png", L"", L"", home, "a file is no folder"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(OpenDialogStartFolder(c.initial, c.lastUsed, c.pictures, home), c.expected) << c.why;
}

// The dialog itself starts there: the pictures folder the desktop names, then the
// folder of the file last chosen.
TEST(CommonDialogs, TheOpenDialogStartsInTheFolderLastChosenFromElseInThePictures)
{
    EnsureUiTestApp();
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    QDir dir(root.path());
    for (const char* name : {"config", "pictures", "first", "second"}) ASSERT_TRUE(dir.mkdir(name));
    QFile userDirs(root.path() + "/config/user-dirs.dirs");
    ASSERT_TRUE(userDirs.open(QIODevice::WriteOnly));
    // One line in the format of the desktop's user-dirs.dirs file, pointing the pictures folder
    // into the temporary root.
    userDirs.write("XDG_PICTURES_DIR=\"" + root.path().toUtf8() + "/pictures\"\n");
    userDirs.close();
    const QByteArray savedConfig = qgetenv("XDG_CONFIG_HOME");
    // qgetenv returns an empty array both for an unset variable and for an empty one, so whether
    // it was set is kept apart for the restore at the end.
    const bool hadConfig = qEnvironmentVariableIsSet("XDG_CONFIG_HOME");
    // Has to be in place before the first open call, so that the pictures folder is looked up in
    // the temporary configuration.
    qputenv("XDG_CONFIG_HOME", (root.path() + "/config").toUtf8());
    CScripted script;
    SetCommonDialogs(&script);
    wchar_t buffer[512];
    OPENFILENAMEW ofn{};
    ofn.lpstrFilter = L"图片\0*.png\0\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 512;
    const std::wstring base = root.path().toStdWString();
    const std::wstring first = base + L"/first", second = base + L"/second";

    ofn.lpstrInitialDir = first.c_str();
    // The script's answer also becomes the folder last chosen from, which the next call depends
    // on. The path is only text; a.png is never created.
    script.files = {first + L"/a.png"};
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(script.seenFolder, first) << "the caller's folder";

    // rmdir removes only empty folders, which works because no file was written there. With no
    // initial folder and the last one gone, the next call must fall through to the pictures.
    ASSERT_TRUE(dir.rmdir("first"));
    ofn.lpstrInitialDir = nullptr;
    script.files = {second + L"/b.png"};
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(script.seenFolder, base + L"/pictures") << "the folder last chosen from is gone";

    // An empty list cancels the dialog, but the script notes the start folder before it answers,
    // so the folder can still be checked.
    script.files.clear();
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    EXPECT_EQ(script.seenFolder, second) << "the folder last chosen from";

    SetCommonDialogs(nullptr);
    // The environment belongs to the whole process, so later tests would otherwise look into a
    // deleted temporary folder.
    if (hadConfig) qputenv("XDG_CONFIG_HOME", savedConfig);
    else qunsetenv("XDG_CONFIG_HOME");
}

TEST(CommonDialogs, ChooseColourAndBrowseFolderGoThroughTheScript)
{
    EnsureUiTestApp();
    CScripted script;
    SetCommonDialogs(&script);
    CHOOSECOLORW cc{};
    cc.rgbResult = RGB(1, 2, 3);
    // With this flag rgbResult is an input too: it carries the colour the dialog starts from.
    cc.Flags = CC_RGBINIT;
    script.colour = RGB(255, 0, 0);
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(script.seenInitial, RGB(1, 2, 3));
    // A COLORREF keeps red in its lowest byte, so RGB(255, 0, 0) is 0x0000FF.
    EXPECT_EQ(cc.rgbResult, 0x0000FFu);
    script.colour = 0;
    EXPECT_FALSE(ChooseColorW(&cc));

    script.folder = L"/tmp/records";
    BROWSEINFOW info{nullptr, L"选择录像文件夹", 0};
    PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
    ASSERT_TRUE(item);
    wchar_t path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDListW(item, path));
    EXPECT_STREQ(path, L"/tmp/records");
    // The returned item list belongs to the caller. It is freed only after the path has been
    // copied out of it.
    CoTaskMemFree(item);
    EXPECT_EQ(script.seenStart, L"") << "no callback: no start folder";

    // The callback's selection on BFFM_INITIALIZED is where the browser opens.
    info.lParam = reinterpret_cast<LPARAM>(L"/tmp/录像");
    // The callback receives info.lParam as its last argument. TRUE in the selection message says
    // that this is a path string and not an item list.
    info.lpfn = [](HWND browser, UINT message, LPARAM, LPARAM data) {
        if (message == BFFM_INITIALIZED) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
        return 0;
    };
    script.folder.clear();
    // The empty scripted folder means cancelled, so the result is null and there is nothing to
    // free.
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_EQ(script.seenStart, L"/tmp/录像");
    EXPECT_EQ(FindWindowW(nullptr, L"浏览文件夹"), nullptr);
    SetCommonDialogs(nullptr);
}

// Qt's own dialogs speak the programs' language: their buttons and labels come from
// Qt's Chinese translations.
TEST(CommonDialogs, QtsOwnTextsAreChinese)
{
    EnsureUiTestApp();
    EXPECT_EQ(QCoreApplication::translate("QPlatformTheme", "Cancel"), QString::fromUtf8("取消"));
    // Only a difference from the English source text is required here, so the exact wording of the
    // translation may change.
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Look in:"));
}

TEST(CommonDialogs, TheRealFolderBrowserIsFoundByTitleAndClosedByWmClose)
{
    EnsureUiTestApp();
    bool found = false;
    // SHBrowseForFolderW blocks until the browser closes, so the closing step is queued first and
    // runs from the event loop while that call waits.
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(PumpUntil([] { return FindWindowW(nullptr, L"浏览文件夹") != nullptr; }));
        found = true;
        SendMessageW(FindWindowW(nullptr, L"浏览文件夹"), WM_CLOSE, 0, 0);
    });
    BROWSEINFOW info{nullptr, L"选择录像文件夹", 0};
    // Closing by message counts as cancelling, hence the null result.
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(FindWindowW(nullptr, L"浏览文件夹"), nullptr);
}

// Each dialog of the layer asked without an owner while a modal window runs (a
// program's modal dialog blocks the whole program in the toolkit): a click on its
// accept button, given as the window system gives it, reaches the dialog, and the
// dialog answers as accepted. A blocked dialog would be cancelled by the guard.
TEST(CommonDialogs, UnownedDialogsUnderAModalWindowTakeInput)
{
    EnsureUiTestApp();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    QString file = folder.path() + "/a.txt";
    // The temporary QFile closes at the end of this statement and leaves an empty file behind for
    // the open dialog to accept.
    ASSERT_TRUE(QFile(file).open(QIODevice::WriteOnly));
    struct stCase {
        const char* why;
        std::function<bool()> ask;   // true when the dialog answered as accepted
    } cases[] = {
        {"the folder browser",
         [&] {
             BROWSEINFOW info{nullptr, L"选择路径", 0x10};
             PIDLIST_ABSOLUTE item = SHBrowseForFolderW(&info);
             // Only the pointer's value is compared after this, never what it pointed to.
             CoTaskMemFree(item);
             return item != nullptr;
         }},
        {"the open-file dialog",
         [&] {
             std::wstring start = folder.path().toStdWString();
             wchar_t chosen[MAX_PATH] = {};
             // One null is written at the end of the filter; the literal's own terminator supplies
             // the second that closes the list.
             OPENFILENAMEW ofn{sizeof(ofn), nullptr, L"文本\0*.txt\0", chosen, MAX_PATH, start.c_str(), L"打开", 0, 0};
             return GetOpenFileNameW(&ofn) == TRUE;
         }},
        {"the colour dialog",
         [&] {
             CHOOSECOLORW cc{sizeof(cc), nullptr, RGB(1, 2, 3), nullptr, CC_RGBINIT};
             return ChooseColorW(&cc) == TRUE;
         }},
        {"the message box", [&] { return MessageBoxW(nullptr, L"继续？", L"星澜助手", MB_YESNO) == IDYES; }},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        CRecorder proc;
        HWND modal = CreateWindowExW(0, L"Modal", L"modal", WS_POPUP, 0, 0, 300, 200, nullptr, &proc);
        ASSERT_TRUE(modal);
        WidgetFromHandle(modal)->setWindowModality(Qt::ApplicationModal);
        ShowWindow(modal, SW_SHOW);
        bool clicked = false, accepted = false;
        // Ticks every 20 ms until an accept button is found enabled, because the dialog may need
        // some time to appear and become ready.
        QTimer press;
        press.setInterval(20);
        QObject::connect(&press, &QTimer::timeout, [&] {
            for (QWidget* widget : QApplication::topLevelWidgets()) {
                auto* dialog = qobject_cast<QDialog*>(widget);
                // Hidden dialogs and those without a button box are skipped and looked at again on
                // the next tick.
                auto* box = dialog && dialog->isVisible() ? dialog->findChild<QDialogButtonBox*>() : nullptr;
                if (!box) continue;
                // Where the open-file dialog is ready to accept: its file chosen.
                auto* files = qobject_cast<QFileDialog*>(dialog);
                auto* name = files ? files->findChild<QLineEdit*>("fileNameEdit") : nullptr;
                // The name is typed only into an empty field of a dialog that picks files. If the
                // button is still disabled afterwards, a later tick tries again.
                if (name && files->fileMode() != QFileDialog::Directory && name->text().isEmpty()) name->setText("a.txt");
                for (QAbstractButton* button : box->buttons()) {
                    QDialogButtonBox::ButtonRole role = box->buttonRole(button);
                    if ((role != QDialogButtonBox::AcceptRole && role != QDialogButtonBox::YesRole) || !button->isEnabled())
                        continue;
                    // Stopped before the click, so that events handled during it cannot start a
                    // second click.
                    press.stop();
                    clicked = true;
                    // The click is given to the dialog's window in window coordinates, not to the
                    // button, so it takes Qt's usual route for window input.
                    QTest::mouseClick(dialog->windowHandle(), Qt::LeftButton, Qt::NoModifier,
                                      button->mapTo(dialog, button->rect().center()));
                    // Leave at once: the click may have closed widgets that are in the list being
                    // walked.
                    return;
                }
            }
        });
        // Ends a stuck case after 10 seconds by cancelling what is open, so the test fails instead
        // of hanging.
        QTimer guard;
        guard.setSingleShot(true);
        QObject::connect(&guard, &QTimer::timeout, [] {
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (auto* dialog = qobject_cast<QDialog*>(widget); dialog && dialog->isVisible()) dialog->reject();
            if (HWND box = FindWindowW(nullptr, L"星澜助手")) PostMessageW(box, WM_CLOSE, 0, 0);
        });
        // Queued before the modal loop starts, so the dialog is asked for while that loop runs.
        // ask() returns only when the dialog is answered, and destroying the modal window then
        // ends the loop.
        QTimer::singleShot(0, [&] {
            press.start();
            guard.start(10000);
            accepted = c.ask();
            DestroyWindow(modal);
        });
        RunModalLoop(modal);
        // Two flags separate the failures: no usable button was found, or one was clicked but the
        // dialog did not answer as accepted.
        EXPECT_TRUE(clicked) << "no dialog showed";
        EXPECT_TRUE(accepted) << "the click did not reach the dialog";
    }
}
