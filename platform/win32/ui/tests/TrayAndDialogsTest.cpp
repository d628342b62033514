// The tray icon and the common dialogs behind their scriptable interface.
#include "win32/CommonDialogs.h"
#include "win32/Tray.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"
#include "tests/UiTestApp.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QImage>
#include <QSystemTrayIcon>
#include <QTimer>

#include <cstring>

namespace {

class CRecorder final : public IWindowProc {
public:
    std::vector<std::pair<WPARAM, LPARAM>> tray;
    LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        if (m == WM_USER + 200) tray.emplace_back(wp, lp);
        return DefWindowProcW(w, m, wp, lp);
    }
};

class CScripted : public ICommonDialogs {
public:
    std::vector<std::wstring> files;
    std::wstring seenFilter;
    bool seenMultiple = false;
    COLORREF colour = 0;
    COLORREF seenInitial = 0xFFFFFFFF;
    std::wstring folder;
    std::wstring seenStart;
    bool OpenFiles(HWND, const std::wstring&, const std::wstring& filter, const std::wstring&, bool multiple,
                   std::vector<std::wstring>& chosen) override
    {
        seenFilter = filter;
        seenMultiple = multiple;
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
    EXPECT_EQ(CreateIconFromImageData("nope", 4, 16, 16), nullptr);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof(data);
    data.hWnd = window;
    data.uID = 0;
    data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    data.uCallbackMessage = WM_USER + 200;
    data.hIcon = icon;
    wcscpy(data.szTip, L"星澜助手");
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_ADD, &data));
    auto* holder = QCoreApplication::instance()->findChild<QObject*>("kavro_tray_icons");
    ASSERT_TRUE(holder);
    auto* tray = holder->findChild<QSystemTrayIcon*>();
    ASSERT_TRUE(tray);
    EXPECT_EQ(tray->toolTip(), QString::fromWCharArray(L"星澜助手"));
    emit tray->activated(QSystemTrayIcon::Trigger);
    emit tray->activated(QSystemTrayIcon::Context);
    ASSERT_TRUE(PumpUntil([&] { return recorder.tray.size() == 2; }));
    EXPECT_EQ(recorder.tray[0].second, WM_LBUTTONDOWN);
    EXPECT_EQ(recorder.tray[1].second, WM_RBUTTONDOWN);
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_DELETE, &data));
    EXPECT_FALSE(Shell_NotifyIconW(NIM_MODIFY, &data));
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
    ofn.lpstrFilter = L"图片\0*.png;*.jpg\0所有文件\0*.*\0\0";
    ofn.lpstrFile = buffer;
    ofn.nMaxFile = 256;
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT;

    script.files = {L"/tmp/pics/a.png"};
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buffer, L"/tmp/pics/a.png");
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_EQ(script.seenFilter, L"图片 (*.png *.jpg);;所有文件 (*.*)");
    EXPECT_TRUE(script.seenMultiple);

    script.files = {L"/tmp/pics/a.png", L"/tmp/pics/b.jpg"};
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buffer, L"/tmp/pics");
    EXPECT_EQ(ofn.nFileOffset, 10);
    EXPECT_STREQ(buffer + 10, L"a.png");
    EXPECT_STREQ(buffer + 16, L"b.jpg");
    EXPECT_EQ(buffer[22], L'\0');

    ofn.nMaxFile = 12;   // too small for the names: refused, nothing written past it
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    script.files.clear();
    ofn.nMaxFile = 256;
    EXPECT_FALSE(GetOpenFileNameW(&ofn));   // cancelled
    SetCommonDialogs(nullptr);
}

TEST(CommonDialogs, ChooseColourAndBrowseFolderGoThroughTheScript)
{
    EnsureUiTestApp();
    CScripted script;
    SetCommonDialogs(&script);
    CHOOSECOLORW cc{};
    cc.rgbResult = RGB(1, 2, 3);
    cc.Flags = CC_RGBINIT;
    script.colour = RGB(255, 0, 0);
    ASSERT_TRUE(ChooseColorW(&cc));
    EXPECT_EQ(script.seenInitial, RGB(1, 2, 3));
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
    CoTaskMemFree(item);
    EXPECT_EQ(script.seenStart, L"") << "no callback: no start folder";

    // The callback's selection on BFFM_INITIALIZED is where the browser opens.
    info.lParam = reinterpret_cast<LPARAM>(L"/tmp/录像");
    info.lpfn = [](HWND browser, UINT message, LPARAM, LPARAM data) {
        if (message == BFFM_INITIALIZED) SendMessageW(browser, BFFM_SETSELECTIONW, TRUE, data);
        return 0;
    };
    script.folder.clear();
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
    EXPECT_NE(QCoreApplication::translate("QFileDialog", "Look in:"), QString("Look in:"));
}

TEST(CommonDialogs, TheRealFolderBrowserIsFoundByTitleAndClosedByWmClose)
{
    EnsureUiTestApp();
    bool found = false;
    QTimer::singleShot(0, [&] {
        ASSERT_TRUE(PumpUntil([] { return FindWindowW(nullptr, L"浏览文件夹") != nullptr; }));
        found = true;
        SendMessageW(FindWindowW(nullptr, L"浏览文件夹"), WM_CLOSE, 0, 0);
    });
    BROWSEINFOW info{nullptr, L"选择录像文件夹", 0};
    EXPECT_EQ(SHBrowseForFolderW(&info), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(FindWindowW(nullptr, L"浏览文件夹"), nullptr);
}
