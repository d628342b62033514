#include "win32/CommonDialogs.h"
#include "win32/WindowHandle.h"

#include <QColorDialog>
#include <QDir>
#include <QEventLoop>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QStringList>
#include <QWindow>

#include <cstring>

namespace {

// A dialog with an owner blocks the application until it ends, as exec() does;
// one without an owner leaves every other window usable while its own loop runs.
// Under a modal window (a modal dialog of the program's) Qt would block an unowned
// dialog, which Windows leaves alone: it hangs from that window then, as its
// transient only, so that it takes input and the window's end does not delete it.
int RunDialog(QDialog& dialog, HWND owner)
{
    if (owner) return dialog.exec();
    dialog.setWindowModality(Qt::NonModal);
    if (QWindow* modal = QGuiApplication::modalWindow()) {
        dialog.winId();   // its window now, so that the transient holds when it shows
        dialog.windowHandle()->setTransientParent(modal);
    }
    QEventLoop loop;
    QObject::connect(&dialog, &QDialog::finished, &loop, &QEventLoop::quit);
    dialog.show();
    loop.exec(QEventLoop::DialogExec);
    return dialog.result();
}

// The Qt dialogs, owned by their window when it has one.
class CQtDialogs : public ICommonDialogs {
public:
    bool OpenFiles(HWND owner, const std::wstring& title, const std::wstring& filter, const std::wstring& folder,
                   bool multiple, std::vector<std::wstring>& chosen) override
    {
        QFileDialog dialog(WidgetFromHandle(owner), QString::fromStdWString(title), QString::fromStdWString(folder),
                           QString::fromStdWString(filter));
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(multiple ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
        if (dialog.exec() != QDialog::Accepted) return false;
        for (const QString& f : dialog.selectedFiles()) chosen.push_back(f.toStdWString());
        return !chosen.empty();
    }
    bool ChooseColor(HWND owner, COLORREF initial, COLORREF& chosen) override
    {
        QColor start(initial & 0xFF, (initial >> 8) & 0xFF, (initial >> 16) & 0xFF);
        QColor c = QColorDialog::getColor(start, WidgetFromHandle(owner), QString(), QColorDialog::DontUseNativeDialog);
        if (!c.isValid()) return false;
        chosen = RGB(c.red(), c.green(), c.blue());
        return true;
    }
    bool BrowseFolder(HWND owner, const std::wstring& title, const std::wstring& folder,
                      std::wstring& chosen) override
    {
        QString start = QString::fromStdWString(folder);
        QFileDialog dialog(WidgetFromHandle(owner), QString::fromStdWString(title),
                           !start.isEmpty() && QFileInfo(start).isDir() ? start : QString());
        dialog.setOption(QFileDialog::DontUseNativeDialog);
        dialog.setFileMode(QFileDialog::Directory);
        dialog.setOption(QFileDialog::ShowDirsOnly);
        // A stand-in window with the system browser's title: found by title and
        // closed with WM_CLOSE, which cancels the dialog.
        struct CStandIn : IWindowProc {
            QFileDialog* dialog;
            LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
            {
                if (m == WM_CLOSE && dialog) dialog->reject();
                return DefWindowProcW(w, m, wp, lp);
            }
        } standIn;
        standIn.dialog = &dialog;
        HWND handle = CreateWindowExW(0, L"#32770", L"浏览文件夹", WS_POPUP, 0, 0, 1, 1, owner, &standIn);
        bool ok = RunDialog(dialog, owner) == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
        standIn.dialog = nullptr;
        if (IsWindow(handle)) DestroyWindow(handle);
        if (ok) chosen = QDir::toNativeSeparators(dialog.selectedFiles().first()).toStdWString();
        return ok;
    }
};

CQtDialogs g_qtDialogs;
ICommonDialogs* g_dialogs = &g_qtDialogs;
// The folder of the last file chosen in an open dialog (UI thread).
std::wstring g_lastOpenFolder;

bool IsFolder(const std::wstring& path)
{
    return !path.empty() && QFileInfo(QString::fromStdWString(path)).isDir();
}

// "Text\0*.a;*.b\0...\0\0" -> "Text (*.a *.b);;..."
std::wstring QtFilter(LPCWSTR filter)
{
    std::wstring out;
    while (filter && *filter) {
        std::wstring text = filter;
        filter += text.size() + 1;
        std::wstring patterns = *filter ? filter : L"*";
        if (*filter) filter += patterns.size() + 1;
        for (wchar_t& c : patterns)
            if (c == L';') c = L' ';
        if (!out.empty()) out += L";;";
        out += text + L" (" + patterns + L")";
    }
    return out;
}

// The folder the browse-info's callback selects when the browser starts. Its answer
// comes as a message to the browser's window, which is made only later: a hidden
// window of the same class takes it meanwhile.
std::wstring StartFolder(const BROWSEINFOW& info)
{
    if (!info.lpfn) return std::wstring();
    struct CSelection : IWindowProc {
        std::wstring folder;
        LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
        {
            if (m == BFFM_SETSELECTIONW && wp && lp) folder = reinterpret_cast<LPCWSTR>(lp);
            return DefWindowProcW(w, m, wp, lp);
        }
    } selection;
    HWND handle = CreateWindowExW(0, L"#32770", L"", WS_POPUP, 0, 0, 1, 1, info.hwndOwner, &selection);
    if (!handle) return std::wstring();
    info.lpfn(handle, BFFM_INITIALIZED, 0, info.lParam);
    DestroyWindow(handle);
    return selection.folder;
}

} // namespace

void SetCommonDialogs(ICommonDialogs* dialogs) { g_dialogs = dialogs ? dialogs : &g_qtDialogs; }

std::wstring OpenDialogStartFolder(const std::wstring& initial, const std::wstring& lastUsed,
                                   const std::wstring& pictures, const std::wstring& home)
{
    for (const std::wstring* folder : {&initial, &lastUsed, &pictures})
        if (IsFolder(*folder)) return *folder;
    return home;
}

BOOL GetOpenFileNameW(OPENFILENAMEW* ofn)
{
    if (!ofn || !ofn->lpstrFile || ofn->nMaxFile == 0) return FALSE;
    bool multiple = (ofn->Flags & OFN_ALLOWMULTISELECT) != 0;
    std::wstring start = OpenDialogStartFolder(
        ofn->lpstrInitialDir ? ofn->lpstrInitialDir : L"", g_lastOpenFolder,
        QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdWString(), QDir::homePath().toStdWString());
    std::vector<std::wstring> chosen;
    if (!g_dialogs->OpenFiles(ofn->hwndOwner, ofn->lpstrTitle ? ofn->lpstrTitle : L"", QtFilter(ofn->lpstrFilter), start,
                              multiple, chosen) ||
        chosen.empty())
        return FALSE;
    g_lastOpenFolder = QFileInfo(QString::fromStdWString(chosen[0])).absolutePath().toStdWString();
    std::wstring result;
    WORD offset = 0;
    if (chosen.size() == 1 || !multiple) {
        result = chosen[0];
        result.push_back(L'\0');
        size_t slash = chosen[0].rfind(L'/');
        offset = (WORD)(slash == std::wstring::npos ? 0 : slash + 1);
    } else {
        std::wstring folder = QFileInfo(QString::fromStdWString(chosen[0])).absolutePath().toStdWString();
        result = folder;
        result.push_back(L'\0');
        offset = (WORD)result.size();
        for (const std::wstring& f : chosen) {
            result += QFileInfo(QString::fromStdWString(f)).fileName().toStdWString();
            result.push_back(L'\0');
        }
    }
    result.push_back(L'\0');
    if (result.size() > ofn->nMaxFile) return FALSE;   // the caller's buffer is too small
    wmemcpy(ofn->lpstrFile, result.data(), result.size());
    ofn->nFileOffset = offset;
    return TRUE;
}

BOOL ChooseColorW(CHOOSECOLORW* cc)
{
    if (!cc) return FALSE;
    COLORREF chosen = 0;
    if (!g_dialogs->ChooseColor(cc->hwndOwner, (cc->Flags & CC_RGBINIT) ? cc->rgbResult : 0, chosen)) return FALSE;
    cc->rgbResult = chosen;
    return TRUE;
}

PIDLIST_ABSOLUTE SHBrowseForFolderW(BROWSEINFOW* info)
{
    if (!info) return nullptr;
    std::wstring chosen;
    if (!g_dialogs->BrowseFolder(info->hwndOwner, info->lpszTitle ? info->lpszTitle : L"", StartFolder(*info), chosen) ||
        chosen.empty())
        return nullptr;
    return reinterpret_cast<PIDLIST_ABSOLUTE>(new std::wstring(chosen));
}

BOOL SHGetPathFromIDListEx(PIDLIST_ABSOLUTE item, LPWSTR path, DWORD chars, int)
{
    if (!item || !path) return FALSE;
    const std::wstring& chosen = *reinterpret_cast<std::wstring*>(item);
    if (chosen.size() >= chars) return FALSE;
    wmemcpy(path, chosen.c_str(), chosen.size() + 1);
    return TRUE;
}

BOOL SHGetPathFromIDListW(PIDLIST_ABSOLUTE item, LPWSTR path)
{
    return SHGetPathFromIDListEx(item, path, MAX_PATH, 0);
}

void CoTaskMemFree(void* item)
{
    delete reinterpret_cast<std::wstring*>(item);
}
