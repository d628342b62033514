// The animation dialog: a folder of picture frames (or the station mark's folder)
// added to the current scene as an animation, once or in a loop. In edit mode OK
// only checks that a folder is chosen: the edited animation is not changed.
#pragma once
#include "WndBase.h"

class CLumTVWnd;
class IObsCore;

class CWndSelectAnim : public CWndBase {
public:
    // Empty name: OK adds an animation.
    CWndSelectAnim(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                   DuiLib::CDuiString sourceName);

    // Adds the chosen folder once; false (told when showMessage) without a folder,
    // or when the engine made nothing.
    bool ApplyAnim(bool showMessage);
    DuiLib::CDuiString GetSkinName() const { return m_strSkinFile; }
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectAnim"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void ChooseFolder();

    CLumTVWnd* m_pMain;
    bool m_bEditMode;
    DuiLib::CDuiString m_strSourceName;
    DuiLib::CRichEditUI* m_pEditPath = nullptr;
    DuiLib::CRichEditUI* m_pEditInterval = nullptr;
    DuiLib::CLabelUI* m_pLabelInterval = nullptr;
    DuiLib::COptionUI* m_pOptLoop = nullptr;
    IObsCore* m_pObsCore = nullptr;
};
