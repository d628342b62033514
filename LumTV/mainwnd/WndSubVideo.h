// The preview pane: the child window of the main window into which the engine
// draws the composed picture. It hands the engine the input it needs to select,
// move and size sources, keeps the scene list's selection in step with clicks,
// offers the right-click menus and sets the drawing tool's cursor.
#pragma once
#include "WndBase.h"

class CLumTVWnd;
class IObsCore;

class CWndSubVideo : public CWndBase {
public:
    CWndSubVideo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);

    // lParam of the button-up message: client x and y as signed halves.
    void ShowContextMenu(LPARAM lParam);
    void OnLeftButtonUp(LPARAM lParam);
    // The menu's item (a heap string, freed here) and its new check state.
    void OnMenuCommand(DuiLib::CDuiString* item, bool ticked);
    std::wstring GetHitName() const { return m_szHitName; }
    // The menu file the last right click chose; empty when none was shown.
    std::wstring GetLastMenuFile() const { return m_strLastMenu; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndBase"; }
    LRESULT HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT ResponseDefaultKeyEvent(WPARAM wParam) override;
    // The drawing tool's cursor: the pen (116) in mode 0, the eraser (131) in mode 1.
    LRESULT OnSetCursor(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    LRESULT HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled) override;
    void OnPrepar() override;

private:
    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    wchar_t m_szHitName[512] = {};
    std::wstring m_strLastMenu;
};
