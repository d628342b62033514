/*
 * Passes mouse and key input on the preview to the engine and turns clicks into list selections
 * and context menus. Each message refetches the engine pointer before anything uses it. A right
 * click stores the name of the source under it and opens a menu; the chosen item comes back later
 * as WM_MENU_COMMAND and acts on that stored name or on the current selection.
 */
#include "WndSubVideo.h"

#include "LumTVWnd.h"
#include "UIMenu.h"
#include "WndRename.h"
#include "win32/Window.h"

using namespace DuiLib;

namespace {

POINT PointOf(LPARAM lParam)
{
    // The casts to short keep the sign: a low word of 0xFFFF is -1, a point left of the pane, and
    // not 65535.
    return POINT{(short)LOWORD(lParam), (short)HIWORD(lParam)};
}

bool IsInputMessage(UINT message)
{
    switch (message) {
    case WM_KEYDOWN: case WM_KEYUP: case WM_MOUSEMOVE: case WM_LBUTTONDOWN: case WM_LBUTTONUP:
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: return true;
    default: return false;
    }
}

} // namespace

CWndSubVideo::CWndSubVideo(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd)
{
}

void CWndSubVideo::OnPrepar()
{
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
}

LRESULT CWndSubVideo::HandleMessage(UINT uMsg, WPARAM wParam, LPARAM lParam)
{
    // The engine goes at the main window's close: ask the owner, not a copy.
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    // An engine pointer implies a main window, so m_pMain needs no test of its own here. A pane
    // that is not the main window's current one sends the engine nothing.
    if (IsInputMessage(uMsg) && m_pObsCore && m_pMain->GetSubVideo() == this) {
        // The engine handles the release before OnLeftButtonUp asks it what lies under the point.
        m_pObsCore->HandlePreviewMessage(m_hWnd, uMsg, wParam, lParam);
        // A stroke of the drawing tool is drawing only: it selects nothing under it.
        if (uMsg == WM_LBUTTONUP && m_pMain->GetDrawMode() == 2) OnLeftButtonUp(lParam);
    }
    if (uMsg == WM_RBUTTONUP) ShowContextMenu(lParam);
    return CWndBase::HandleMessage(uMsg, wParam, lParam);
}

LRESULT CWndSubVideo::OnKeyDown(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    // Keys that reach the pane are posted to the main window with their parameters unchanged, and
    // handling ends here.
    if (m_pMain) ::PostMessageW(m_pMain->GetHWND(), uMsg, wParam, lParam);
    bHandled = TRUE;
    return 0;
}

// Esc goes on to the main window with the other keys (it leaves full screen there).
LRESULT CWndSubVideo::ResponseDefaultKeyEvent(WPARAM wParam)
{
    return wParam == VK_ESCAPE ? 0 : CWndBase::ResponseDefaultKeyEvent(wParam);
}

LRESULT CWndSubVideo::OnSetCursor(UINT, WPARAM, LPARAM, BOOL& bHandled)
{
    // Without a main window the mode counts as 2, which sets no cursor.
    int mode = m_pMain ? m_pMain->GetDrawMode() : 2;
    HCURSOR cursor = (mode == 0 || mode == 1) ? CPaintManagerUI::LoadSkinCursor(mode == 0 ? 116 : 131) : nullptr;
    // A cursor set here stays with the pane: outside the drawing modes it goes back
    // to the arrow, so the pen does not outlive the drawing tool.
    bHandled = cursor != nullptr;
    if (cursor) ::SetCursor(cursor);
    return bHandled;
}

LRESULT CWndSubVideo::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg == WM_MENU_COMMAND) OnMenuCommand(reinterpret_cast<CDuiString*>(wParam), lParam != 0);
    bHandled = FALSE;
    return 0;
}

void CWndSubVideo::ShowContextMenu(LPARAM lParam)
{
    if (!m_pObsCore || !m_pMain) return;
    // Cleared first, so that after a click on empty canvas the menu commands do not act on the
    // source of an earlier click.
    m_szHitName[0] = 0;
    POINT point = PointOf(lParam);
    const wchar_t* menu = L"MenuSubVideo.xml";
    if (m_pObsCore->GetSourceAtPoint(m_szHitName, point.x, point.y, 512) > 0) {
        // The call was given room for 512 characters; this ends the text within them even if the
        // name filled them all.
        m_szHitName[511] = 0;
        // A hit that the scene's list does not know gets no menu, not even the general one.
        if (!m_pMain->SourceNameExists(m_szHitName)) return;
        // Selecting the row lets the menu's commands for the selected source, such as
        // MoveSelectedSourceUp and EditSelectedSource, reach the one that was clicked.
        m_pMain->SelectSourceRow(m_szHitName);
        stSceneItem hit;
        for (const stSceneItem& item : m_pMain->GetSceneItems(m_pMain->GetCurrentSceneKey()))
            if (item.name == m_szHitName) hit = item;
        int kind = m_pObsCore->GetSourceType(m_szHitName);
        // The logo test comes first and wins over the kind. Kinds 7 and 15 get their own menu only
        // while IsSmallVideo gives 0; otherwise they share the general one.
        if (m_pMain->IsLiveLogoSource(hit)) menu = L"MenuSubVideoClickResLogo.xml";
        else if ((kind == 7 || kind == 15) && m_pObsCore->IsSmallVideo(m_szHitName) == 0)
            menu = L"MenuSubVideoClickResSmallVideo.xml";
        else menu = L"MenuSubVideoClickRes.xml";
    }
    m_strLastMenu = menu;
    m_pMain->ShowMenu(m_hWnd, menu, point, &m_PaintManager);
}

void CWndSubVideo::OnLeftButtonUp(LPARAM lParam)
{
    if (!m_pObsCore || !m_pMain) return;
    wchar_t name[512] = {};
    POINT point = PointOf(lParam);
    // A result below 1 means nothing was hit, so a click on empty canvas drops the list selection.
    if (m_pObsCore->GetSourceAtPoint(name, point.x, point.y, 512) < 1) m_pMain->ClearListSelection();
    else m_pMain->SelectSourceRow(name);
}

void CWndSubVideo::OnMenuCommand(CDuiString* item, bool ticked)
{
    if (!item) return;
    // The string belongs to this method once the message arrives. It is copied and freed before
    // the first return that follows, so no later path has to release it.
    CDuiString name = *item;
    delete item;
    if (!m_pMain) return;
    IObsCore* engine = m_pMain->FunGetObsCore();
    // Handled ahead of the engine check because the full-screen preview needs only the main
    // window.
    if (name == L"ID_MENU_SCENE_RES_FULLSCREEN") {
        m_pMain->SetFullScreenPreview(ticked);
        return;
    }
    if (!engine) return;
    if (name == L"ID_MENU_SCENE_RES_FITSCREEN") {
        engine->FitSourceToScreen();
        // Fitting to the screen ends the small-video state of kinds 7 and 15, the same two that
        // ShowContextMenu singles out.
        int kind = engine->GetSourceType(m_szHitName);
        if (kind == 15 || kind == 7) m_pMain->SetSmallVideo(m_szHitName, false);
    } else if (name == L"ID_MENU_SCENE_RES_1_1") {
        engine->ResetSourceSize(L"");
    } else if (name == L"ID_MENU_SCENE_RES_DIS_CENTER") {
        engine->CenterSource(nullptr);
    } else if (name == L"ID_MENU_SCENE_RES_DELETE") {
        m_pMain->DeleteSourceByName(m_szHitName);
    } else if (name == L"ID_MENU_SCENE_RES_CANCEL_SELECTED") {
        engine->ClearSelection();
        m_pMain->ClearListSelection();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_TOP") {
        m_pMain->MoveSelectedSourceToTop();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_BOTTOM") {
        m_pMain->MoveSelectedSourceToBottom();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_TOP_ONE") {
        m_pMain->MoveSelectedSourceUp();
    } else if (name == L"ID_MENU_SCENE_RES_MOVE_BOTTOM_ONE") {
        m_pMain->MoveSelectedSourceDown();
    } else if (name == L"ID_MENU_SCENE_RES_SETTING") {
        m_pMain->EditSelectedSource();
    } else if (name == L"ID_MENU_SCENE_RES_SMALLVODEO") {
        m_pMain->SetSmallVideo(m_szHitName, true);
    } else if (name == L"ID_MENU_SCENE_RES_RENAME") {
        // The dialog takes the name by value, so a right click that changes m_szHitName while the
        // modal loop runs does not change which source is renamed.
        auto* dialog = new CWndRename(L"WndRename.xml", L"skin", m_pMain, m_szHitName);
        if (!dialog->CreateWnd(m_pMain->GetHWND(), L"星澜重命名", 0x10CF0000, 0x80)) return;
        dialog->CenterWindow();
        dialog->ShowModal();
    }
}
