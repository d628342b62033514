#include "win32/CommonDialogs.h"
#include "win32/WindowHandle.h"

#include <QMessageBox>

namespace {

// The stand-in window through which the layer's callers find and answer the box.
struct CBoxStandIn : IWindowProc {
    QMessageBox* box = nullptr;
    bool yesNo = false;
    int answer = 0;
    LRESULT WindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) override
    {
        if (box && (m == WM_COMMAND || m == WM_CLOSE)) {
            int id = m == WM_CLOSE ? (yesNo ? IDNO : IDOK) : (int)LOWORD(wp);
            if (id == IDOK || id == IDYES || id == IDNO) {
                answer = id;
                box->done(0);
            }
            return 0;
        }
        return DefWindowProcW(w, m, wp, lp);
    }
};

} // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type)
{
    if (!IsWindow(owner)) owner = GetModalWindow();
    bool yesNo = (type & 0xF) == MB_YESNO;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (type & 0xF0) {
    case MB_ICONQUESTION: icon = QMessageBox::Question; break;
    case MB_ICONWARNING: icon = QMessageBox::Warning; break;
    case MB_ICONINFORMATION: icon = QMessageBox::Information; break;
    }
    QMessageBox box(icon, QString::fromWCharArray(caption ? caption : L""), QString::fromWCharArray(text ? text : L""),
                    yesNo ? (QMessageBox::Yes | QMessageBox::No) : QMessageBox::Ok, WidgetFromHandle(owner));
    CBoxStandIn standIn;
    standIn.box = &box;
    standIn.yesNo = yesNo;
    HWND handle = CreateWindowExW(0, L"#32770", caption ? caption : L"", WS_POPUP, 0, 0, 1, 1, owner, &standIn);
    int pressed = box.exec();
    standIn.box = nullptr;
    if (IsWindow(handle)) DestroyWindow(handle);
    if (standIn.answer) return standIn.answer;
    if (pressed == QMessageBox::Yes) return IDYES;
    if (pressed == QMessageBox::No || (yesNo && pressed != QMessageBox::Ok)) return IDNO;
    return IDOK;
}
