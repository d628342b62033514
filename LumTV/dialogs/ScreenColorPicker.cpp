#include "ScreenColorPicker.h"

#include "win32/Cursor.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <QImage>

using namespace DuiLib;

namespace {

const UINT kEyedropperCursor = 116;

bool IsMutedOnPick(CControlUI* control)
{
    return control->GetInterface(L"Button") || control->GetInterface(L"Combo") || control->GetInterface(L"Slider");
}

bool TakesMouseBackAfterPick(CControlUI* control)
{
    return IsMutedOnPick(control) || control->GetInterface(L"RichEdit");
}

CControlUI* EnableMouse(CControlUI* control, void*)
{
    if (TakesMouseBackAfterPick(control)) control->SetMouseEnabled(true);
    return nullptr;   // visit every control
}

} // namespace

bool CScreenColorPicker::Init()
{
    m_bActive = GetSystemMetrics(SM_CXSCREEN) > 0;
    return m_bActive;
}

DWORD CScreenColorPicker::GetColor()
{
    POINT point;
    QImage pixel;
    if (!GetCursorPos(&point) || !GrabScreen(RECT{point.x, point.y, point.x + 1, point.y + 1}, &pixel) ||
        pixel.isNull())
        return 0xFF000000;
    return 0xFF000000 | (pixel.pixel(0, 0) & 0x00FFFFFF);
}

bool CEyedropper::Start(CPaintManagerUI* manager)
{
    if (!manager || !m_picker.Init()) return false;
    SetCapture(manager->GetPaintWindow());
    m_bPicking = true;
    OnSetCursor();
    return true;
}

bool CEyedropper::OnLButtonDown(CPaintManagerUI* manager, POINT client, DWORD* color)
{
    if (!m_bPicking) return false;
    *color = m_picker.GetColor();
    CControlUI* under = manager ? manager->FindControl(client) : nullptr;
    if (under && IsMutedOnPick(under)) under->SetMouseEnabled(false);
    m_bPicking = false;
    return true;
}

void CEyedropper::OnLButtonUp(CPaintManagerUI* manager)
{
    ReleaseCapture();
    if (manager && manager->GetRoot()) manager->GetRoot()->FindControl(EnableMouse, nullptr, UIFIND_ALL);
    m_picker.Release();
}

bool CEyedropper::OnSetCursor()
{
    if (!m_bPicking) return false;
    if (HCURSOR cursor = CPaintManagerUI::LoadSkinCursor(kEyedropperCursor)) SetCursor(cursor);
    return true;
}

bool ChooseColorArgb(HWND owner, COLORREF initial, DWORD* argb)
{
    COLORREF custom[16] = {};
    CHOOSECOLORW choose{sizeof(CHOOSECOLORW), owner, initial, custom, CC_RGBINIT | CC_FULLOPEN};
    if (!ChooseColorW(&choose)) return false;
    // 0x00BBGGRR: red and blue change places.
    COLORREF c = choose.rgbResult;
    *argb = 0xFF000000 | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
    return true;
}
