#include "WndSelectDraw.h"

#include "Log.h"
#include "LumTVWnd.h"
#include "win32/CommonDialogs.h"
#include "win32/Cursor.h"
#include "win32/Time.h"

using namespace DuiLib;

namespace {

const wchar_t* const kSizeTexts[] = {L"一号", L"二号", L"三号", L"四号", L"五号"};
const int kSizes[] = {2, 3, 4, 5, 6};

// A COLORREF (0x00BBGGRR) as an opaque 0xFFRRGGBB.
uint32_t OpaqueArgb(COLORREF colour)
{
    return 0xFF000000u | ((colour & 0xFFu) << 16) | (colour & 0xFF00u) | ((colour >> 16) & 0xFFu);
}

} // namespace

CWndSelectDraw::CWndSelectDraw(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
}

CWndSelectDraw::~CWndSelectDraw()
{
    LogAt(__FILEW__, __LINE__)(4, L"CWndSelectDraw Release End : %d\r\n", (int)GetTickCount());
}

int CWndSelectDraw::SizeOfPosition(int position)
{
    return position >= 0 && position < (int)std::size(kSizes) ? kSizes[position] : -1;
}

int CWndSelectDraw::PositionOfSize(int size)
{
    for (int i = 0; i < (int)std::size(kSizes); ++i)
        if (kSizes[i] == size) return i;
    return -1;
}

// A tool closed by anything but its button (the main window closing its dialogs)
// ends drawing too, so that the preview's left button selects again.
LRESULT CWndSelectDraw::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    if (uMsg == WM_DESTROY) EndDrawing();
    if (uMsg == WM_SETCURSOR && LOWORD(lParam) == HTCLIENT) {
        ::SetCursor(::LoadCursorW(nullptr, IDC_ARROW));
        return TRUE;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

void CWndSelectDraw::InitWindow()
{
    m_pBtnLine = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_BTN_DRAW_LINE"));
    m_pBtnPen = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_BTN_DRAW_PEN"));
    m_pBtnEraser = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_BTN_DRAW_ERASER"));
    m_pBtnColor = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_BTN_DRAW_COLOR"));
    m_pComboSize = static_cast<CComboUI*>(m_PaintManager.FindControl(L"ID_COMBO_DRAW_SIZE"));
    m_pBtnEmpty = static_cast<CButtonUI*>(m_PaintManager.FindControl(L"ID_BTN_DRAW_EMPTY"));
}

// Selecting the first size sends 2 before the engine's own size is selected, as the
// list's notifications come for selections made here too; so the engine's size is
// asked first, or it would always read 2.
void CWndSelectDraw::OnPrepar()
{
    m_ppObsCore = m_pMain ? m_pMain->GetObsCoreRef() : nullptr;
    IObsCore* core = Engine();
    if (!core) return;
    core->InitDraw(16);
    SetIcon(109);
    int engineSize = core->GetDrawSize();
    for (const wchar_t* text : kSizeTexts) AddListLabelItem(m_pComboSize, text);
    if (m_pComboSize) m_pComboSize->SelectItem(0);
    int position = PositionOfSize(engineSize);
    if (m_pComboSize && position >= 0) m_pComboSize->SelectItem(position);
    if (m_pBtnColor) m_pBtnColor->SetBkColor(core->GetDrawColor());
    core->BeginDraw();
    m_bDrawing = true;
    // Drawing from here on: the pane's left button draws, and selects nothing, until the tool closes.
    if (m_pMain) m_pMain->SetDrawMode(0);
}

void CWndSelectDraw::OnItemSelect(TNotifyUI& msg)
{
    if (!m_pComboSize || msg.pSender != m_pComboSize || m_pComboSize->GetCurSel() < 0) return;
    int size = SizeOfPosition(m_pComboSize->GetCurSel());
    if (IObsCore* core = Engine(); core && size > 0) core->SetDrawSize(size);
}

// The chooser starts at dark grey whatever the pen's colour.
void CWndSelectDraw::ChooseColour()
{
    CHOOSECOLORW choice = {};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = m_hWnd;
    choice.rgbResult = RGB(55, 55, 55);
    COLORREF custom[16] = {};
    choice.lpCustColors = custom;
    choice.Flags = CC_RGBINIT | CC_FULLOPEN;
    if (!ChooseColorW(&choice)) return;
    uint32_t colour = OpaqueArgb(choice.rgbResult);
    if (m_pBtnColor) m_pBtnColor->SetBkColor(colour);
    if (IObsCore* core = Engine()) core->SetDrawColor(colour);
}

void CWndSelectDraw::EndDrawing()
{
    if (!m_bDrawing) return;
    m_bDrawing = false;
    if (IObsCore* core = Engine()) core->EndDraw();
    if (m_pMain) m_pMain->SetDrawMode(2);
}

void CWndSelectDraw::OnCancel()
{
    EndDrawing();
    if (m_pMain) m_pMain->SetDrawMode(2);
    Close(2);
}

void CWndSelectDraw::OnClick(TNotifyUI& msg)
{
    IObsCore* core = Engine();
    CControlUI* sender = msg.pSender;
    if (m_pBtnLine && sender == m_pBtnLine) {
        if (core) core->SelectDrawLine();
        if (m_pMain) m_pMain->SetDrawMode(0);
    } else if (m_pBtnPen && sender == m_pBtnPen) {
        if (core) core->SelectDrawPen();
        if (m_pMain) m_pMain->SetDrawMode(0);
    } else if (m_pBtnEraser && sender == m_pBtnEraser) {
        if (core) core->SelectDrawEraser();
        if (m_pMain) m_pMain->SetDrawMode(1);
    } else if (m_pBtnColor && sender == m_pBtnColor) {
        ChooseColour();
    } else if (m_pBtnEmpty && sender == m_pBtnEmpty) {
        if (core) core->ClearDrawing();
    } else if (sender && sender->GetName() == L"ID_SELECT_BTN_CLOSE") {
        OnCancel();
    } else {
        WindowImplBase::OnClick(msg);
    }
}
