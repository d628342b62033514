// The atmosphere position editor, opened from the sound board: the host picks a
// downloaded atmosphere pack, sees where its animation shows (left, top, width; the
// height follows the pack's proportions), previews the place over a still of the
// output, and goes back to the pack's defaults. What it sets is kept per pack in
// the atmosphere folder's "AtmospherePos.ini", which playback reads.
#pragma once
#include "DecorationList.h"
#include "WndBase.h"

#include <string>

class CLumTVWnd;

class CWndAtmospherePos : public CWndBase {
public:
    CWndAtmospherePos(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndAtmospherePos() override;

    // Creates the editor over the owner (the sound board), runs it modally and deletes
    // it; its result (1 OK, 2 close), or 0 when the window could not be made.
    static int Run(CLumTVWnd* mainWnd, HWND owner);

    void SetAtmosphereInfo(const std::wstring& pack);
    // Shows the current left, top and width and keeps the four values for the pack
    // chosen in the combo box (nothing is kept while no pack is loaded).
    void RefreshEditsAndSave();
    // The edit's number, raised to low and lowered to high (-9999: that side open).

    bool IsPrepared() const { return m_bInited; }
    struct stValues { int x = -1, y = -1, cx = -1, cy = -1; };
    stValues GetCurrent() const { return m_current; }
    stValues GetDefaults() const { return m_defaults; }
    std::wstring GetPositionFile() const { return m_strPosFile; }

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnSelectChange(DuiLib::TNotifyUI& msg) override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;
    void OnKillFocusNotify(DuiLib::TNotifyUI& msg) override;

private:
    void EnableCustom(bool on);
    void Preview();
    void SaveInput();
    void Restore();

    CLumTVWnd* m_pMain;
    std::wstring m_strFolder;     // the atmosphere folder, ending with "/"
    std::wstring m_strPosFile;
    DecorationMap* m_pMap = nullptr;
    std::wstring m_strPack;       // the pack loaded; empty before any
    stValues m_defaults, m_current;
    std::wstring m_strThumbnail;

    DuiLib::CComboUI* m_pCombo = nullptr;
    DuiLib::COptionUI* m_pOptCustom = nullptr;
    DuiLib::CControlUI* m_pBtnPreview = nullptr;
    DuiLib::CControlUI* m_pThumbnail = nullptr;
    DuiLib::CEditUI* m_pEditX = nullptr;
    DuiLib::CEditUI* m_pEditY = nullptr;
    DuiLib::CEditUI* m_pEditCx = nullptr;
    DuiLib::CControlUI* m_pBtnSave = nullptr;
    DuiLib::CControlUI* m_pBtnRestore = nullptr;
};
