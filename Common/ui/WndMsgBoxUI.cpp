#include "WndMsgBoxUI.h"
#include "Log.h"
#include "win32/Time.h"

using namespace DuiLib;

namespace {

const wchar_t* kDefaultCaption = L"星澜助手";
const UINT kAutoCloseTimer = 1;
const DWORD kAutoCloseMs = 10000;
const int kMaxTextWidth = 500;

DWORD (*g_tick)() = GetTickCount;
HWND g_lastBox = nullptr;   // the box ShowMsgBox made last (UI thread)
// Sent to a box to replace its text (wParam) and caption (lParam); a box answers
// kReplacedText, so that a window of another kind is never taken for one.
const UINT kReplaceTextMessage = WM_USER + 0x7F0;
const LRESULT kReplacedText = 0x4D42;
SHORT (*g_keyState)(int) = GetAsyncKeyState;

} // namespace

stMsgBoxButtons MsgBoxButtonsFor(UINT type)
{
    switch (type & ~(MSGBOX_MODELESS | MSGBOX_AUTOCLOSE)) {
    case 0: return {{L"确定", nullptr, nullptr}, {0, IDOK, 0, 0}, 1, 1, 1, {0, 0, 0, 0}, 300, 150};
    case 1: return {{L"确定", L"取消", nullptr}, {0, IDOK, IDCANCEL, 0}, 2, 2, 2, {0, 0, 0, 0}, 300, 150};
    case 2: return {{L"中止(A)", L"重试(R)", L"忽略(I)"}, {0, IDABORT, IDRETRY, IDIGNORE}, 0, 0, 0, {0, 'A', 'R', 'I'}, 300, 150};
    case 3: return {{L"是(Y)", L"否(N)", L"取消"}, {0, IDYES, IDNO, IDCANCEL}, 3, 3, 3, {0, 'Y', 'N', 0}, 300, 150};
    case 4: return {{L"是(Y)", L"否(N)", nullptr}, {0, IDYES, IDNO, 0}, 2, 2, 2, {0, 'Y', 'N', 0}, 300, 150};
    case 5: return {{L"重试(R)", L"取消", nullptr}, {0, IDRETRY, IDCANCEL, 0}, 2, 2, 2, {0, 'R', 0, 0}, 300, 150};
    case 6: return {{L"取消", L"重试(T)", L"继续(C)"}, {0, IDCANCEL, IDTRYAGAIN, IDCONTINUE}, 1, 1, 1, {0, 0, 'T', 'C'}, 300, 150};
    default: return {{L"待开发", nullptr, nullptr}, {0, IDOK, 0, 0}, 1, 1, 1, {0, 0, 0, 0}, 120, 150};
    }
}

std::wstring MsgBoxCaptionOf(LPCTSTR caption)
{
    std::wstring title = caption ? caption : L"";
    title.erase(std::remove(title.begin(), title.end(), L'\n'), title.end());
    return title.empty() ? kDefaultCaption : title;
}

SIZE MeasureMsgBoxText(const std::vector<SIZE>& lineExtents, SIZE captionExtent)
{
    SIZE total{0, 0};
    for (const SIZE& line : lineExtents) {
        if (line.cx <= 0) {
            total.cy += line.cy;
            continue;
        }
        total.cx = std::min<LONG>(std::max(total.cx, line.cx), kMaxTextWidth);
        // Any part of a row is a row: 1000 pixels make two rows, 1001 three.
        int rows = line.cx / kMaxTextWidth + (line.cx % kMaxTextWidth > 0 ? 1 : 0);
        total.cy += rows * (line.cy - 1);
    }
    total.cx = std::min<LONG>(std::max(total.cx, captionExtent.cx), kMaxTextWidth);
    return total;
}

CWndMsgBoxUI::CWndMsgBoxUI(UINT type) : CWndBase(L"WndMsgBox.xml", L"skin", nullptr, true), m_uType(type) {}

void CWndMsgBoxUI::SetInputForTest(DWORD (*tick)(), SHORT (*keyState)(int))
{
    g_tick = tick ? tick : GetTickCount;
    g_keyState = keyState ? keyState : GetAsyncKeyState;
}

void CWndMsgBoxUI::InitWindow()
{
    m_pCaption = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_LABEL_CAPTION_UI");
    m_pClose = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_BUTTON_CLOSE_UI");
    m_pText = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_TEXT_PORMPT_INFO_UI");
    m_pButtons[0] = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_BUTTON_ONE_UI");
    m_pSpacers[0] = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_CONTROL_TWO_UI");
    m_pButtons[1] = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_BUTTON_TWO_UI");
    m_pSpacers[1] = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_CONTROL_THREE_UI");
    m_pButtons[2] = m_PaintManager.FindControl(L"ID_MESSAGE_BOX_BUTTON_THREE_UI");
}

void CWndMsgBoxUI::SetContent(UINT type, LPCTSTR text, LPCTSTR caption)
{
    m_uType = type;
    m_buttons = MsgBoxButtonsFor(type);
    for (int i = 0; i < 3; ++i) {
        if (!m_pButtons[i]) continue;
        bool shown = m_buttons.labels[i] != nullptr;
        m_pButtons[i]->SetVisible(shown);
        if (shown) m_pButtons[i]->SetText(m_buttons.labels[i]);
        if (i > 0 && m_pSpacers[i - 1]) m_pSpacers[i - 1]->SetVisible(shown);
    }
    if (m_pClose) m_pClose->SetEnabled(m_buttons.results[m_buttons.closeIndex] != 0);
    m_PaintManager.SetMinInfo(m_buttons.minWidth, m_buttons.minHeight);
    if (m_pCaption) m_pCaption->SetText(caption);
    if (m_pText) m_pText->SetText(text);

    auto* label = m_pText ? static_cast<CLabelUI*>(m_pText->GetInterface(L"Label")) : nullptr;
    int font = label ? label->GetFont() : -1;
    std::vector<SIZE> lines;
    std::wstring all = text ? text : L"";
    size_t start = 0;
    for (;;) {
        size_t end = all.find(L'\n', start);
        std::wstring line = all.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
        lines.push_back(CRenderEngine::GetTextSize(&m_PaintManager, line.c_str(), font));
        if (end == std::wstring::npos) break;
        start = end + 1;
    }
    SIZE captionSize = CRenderEngine::GetTextSize(&m_PaintManager, caption, font);
    SIZE size = MeasureMsgBoxText(lines, captionSize);
    SetWindowPos(m_hWnd, nullptr, 0, 0, size.cx + 65, size.cy + 130, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
}

void CWndMsgBoxUI::OnPrepar()
{
    SetIcon(109);
    if (m_uType & MSGBOX_AUTOCLOSE) {
        m_dwStartTick = g_tick();
        SetTimer(m_hWnd, kAutoCloseTimer, 100, nullptr);
    }
}

void CWndMsgBoxUI::CloseWith(int result)
{
    if (result != 0) Close((UINT)result);
}

void CWndMsgBoxUI::OnCancel()
{
    CloseWith(m_buttons.results[m_buttons.altF4Index]);
}

void CWndMsgBoxUI::OnClick(TNotifyUI& msg)
{
    if (msg.pSender && msg.pSender == m_pClose) return CloseWith(m_buttons.results[m_buttons.closeIndex]);
    for (int i = 0; i < 3; ++i)
        if (msg.pSender && msg.pSender == m_pButtons[i]) return CloseWith(m_buttons.results[i + 1]);
    CWndBase::OnClick(msg);
}

bool CWndMsgBoxUI::OnKey(WPARAM key)
{
    if (key == VK_SPACE) {
        CloseWith(m_buttons.results[1]);
        return true;
    }
    for (int i = 1; i <= 3; ++i)
        if (m_buttons.keys[i] != 0 && (WPARAM)m_buttons.keys[i] == key) {
            CloseWith(m_buttons.results[i]);
            return true;
        }
    return false;
}

// Enter is the first button, Esc the cancelling one, whichever control has the focus.
LRESULT CWndMsgBoxUI::ResponseDefaultKeyEvent(WPARAM key)
{
    if (key == VK_RETURN) {
        CloseWith(m_buttons.results[1]);
        return TRUE;
    }
    if (key == VK_ESCAPE) {
        CloseWith(m_buttons.results[m_buttons.escIndex]);
        return TRUE;
    }
    return FALSE;
}

LRESULT CWndMsgBoxUI::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    switch (uMsg) {
    case WM_KEYDOWN:
        if (OnKey(wParam)) return 0;
        break;
    case WM_SYSKEYDOWN:
        // Every system key stops here; Alt+F4 gives its own result.
        if (wParam == VK_F4) CloseWith(m_buttons.results[m_buttons.altF4Index]);
        return 0;
    case kReplaceTextMessage:
        SetContent(m_uType, reinterpret_cast<LPCTSTR>(wParam), reinterpret_cast<LPCTSTR>(lParam));
        CenterWindow();
        // A new text is read anew: a box that closes itself gives it its whole time.
        if (m_uType & MSGBOX_AUTOCLOSE) m_dwStartTick = g_tick();
        return kReplacedText;
    case WM_TIMER:
        if (wParam == kAutoCloseTimer && g_tick() - m_dwStartTick >= kAutoCloseMs) {
            SHORT state = g_keyState(VK_LBUTTON);
            // A held button delays the close, so a click meant for a button is not lost.
            if (!(state & 0x8000) || (state & 1)) {
                KillTimer(m_hWnd, kAutoCloseTimer);
                Close(MSGBOX_AUTOCLOSE);
            }
        }
        return 0;
    default:
        break;
    }
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

UINT ShowMsgBox(HWND parent, LPCTSTR text, LPCTSTR caption, UINT type, DWORD exStyle)
{
    auto* box = new CWndMsgBoxUI(type);
    std::wstring title = MsgBoxCaptionOf(caption);
    exStyle |= WS_EX_APPWINDOW;
    // A box without an owner would be no dialog's: under a modal dialog it could
    // open behind it, leaving both deaf. It belongs to that dialog then.
    if (!IsWindow(parent)) parent = GetModalWindow();
    if (!box->CreateWnd(parent, L"星澜提示框", 0x10CF0000u, exStyle)) {
        // Self-deleting: a failed create took the box with it.
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"ShowMsgBox: the message box window was not made");
        return 0;
    }
    g_lastBox = box->GetHWND();
    box->SetContent(type, text ? text : L"", title.c_str());
    box->CenterWindow();
    if (type & MSGBOX_MODELESS) {
        box->ShowWindow(true, true);
        return MSGBOX_MODELESS;
    }
    return box->ShowModal();
}

HWND ShowLatestMsgBox(HWND box, HWND parent, LPCTSTR text, LPCTSTR caption, UINT type, DWORD exStyle)
{
    std::wstring title = MsgBoxCaptionOf(caption);
    if (box && IsWindow(box) &&
        SendMessageW(box, kReplaceTextMessage, (WPARAM)(text ? text : L""), (LPARAM)title.c_str()) == kReplacedText)
        return box;
    g_lastBox = nullptr;
    ShowMsgBox(parent, text, caption, type | MSGBOX_MODELESS, exStyle);
    return g_lastBox;
}
