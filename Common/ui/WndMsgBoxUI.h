// The program's message box: caption, text of one or more lines, and up to three
// buttons with the Windows message box's button sets (0 to 6) and results.
#pragma once
#include "WndBase.h"

#include <vector>

#define MSGBOX_MODELESS 0x100000u   // shown without a modal loop; returns this value at once
#define MSGBOX_AUTOCLOSE 0x200000u  // closes itself with this value after ten seconds

// The result of the button, MSGBOX_MODELESS, or MSGBOX_AUTOCLOSE. WS_EX_APPWINDOW is
// always added to exStyle. Without a parent, the window of a running modal loop
// (GetModalWindow) owns the box and centres it.
UINT ShowMsgBox(HWND parent, LPCTSTR text, LPCTSTR caption, UINT type, DWORD exStyle);
// A modeless box that the next text replaces, for messages that may come in floods:
// when box is a live message box its text and caption change (one that closes
// itself counts its time again), otherwise a new one is shown. Returns the box's
// window (null when none could be made).
HWND ShowLatestMsgBox(HWND box, HWND parent, LPCTSTR text, LPCTSTR caption, UINT type, DWORD exStyle);

// One button set: labels (null: hidden), results by slot (slot 0 is always 0), the
// slots Esc, Alt+F4 and the close button give, the keys of the buttons.
struct stMsgBoxButtons {
    const wchar_t* labels[3];
    int results[4];
    int escIndex, altF4Index, closeIndex;
    int keys[4];
    int minWidth, minHeight;
};
stMsgBoxButtons MsgBoxButtonsFor(UINT type);
// The caption shown: without line feeds, "星澜助手" when nothing is left.
std::wstring MsgBoxCaptionOf(LPCTSTR caption);
// The text's measure from each line's extent and the caption's: width at most 500,
// long lines adding rows of (height - 1), empty lines a full line height.
SIZE MeasureMsgBoxText(const std::vector<SIZE>& lineExtents, SIZE captionExtent);

class CWndMsgBoxUI : public CWndBase {
public:
    explicit CWndMsgBoxUI(UINT type);
    void SetContent(UINT type, LPCTSTR text, LPCTSTR caption);

    // Tests: the clock and the left mouse button's state that auto-close reads.
    static void SetInputForTest(DWORD (*tick)(), SHORT (*keyState)(int));

protected:
    void InitWindow() override;
    void OnPrepar() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    // The window manager's close answers as Alt+F4 does.
    void OnCancel() override;

private:
    void CloseWith(int result);
    bool OnKey(WPARAM key);
    LRESULT ResponseDefaultKeyEvent(WPARAM key) override;

    DuiLib::CControlUI* m_pCaption = nullptr;
    DuiLib::CControlUI* m_pClose = nullptr;
    DuiLib::CControlUI* m_pText = nullptr;
    DuiLib::CControlUI* m_pButtons[3] = {};
    DuiLib::CControlUI* m_pSpacers[2] = {};
    UINT m_uType;
    DWORD m_dwStartTick = 0;
    stMsgBoxButtons m_buttons{};
};
