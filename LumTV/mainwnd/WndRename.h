// The dialog that renames a source of the current scene. OK with the old name
// closes without asking the engine; an empty name, a name another item of the
// scene has, or a rename the main window could not make is told and the dialog
// stays open.
#pragma once
#include "WndBase.h"

class CLumTVWnd;

class CWndRename : public CWndBase {
public:
    CWndRename(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, DuiLib::CDuiString oldName);

protected:
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void OnOK();
    void Tell(const wchar_t* text);

    DuiLib::CEditUI* m_pEdit = nullptr;
    CLumTVWnd* m_pMain;
    DuiLib::CDuiString m_strOldName;
};
