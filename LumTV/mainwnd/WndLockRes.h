// The source-lock button at the bottom-right corner of the preview: the lock
// button locks the sources on the canvas and gives way to the unlock button, and
// back. The lock lives in the engine; the window starts showing the lock button.
#pragma once
#include "WndBase.h"

class CLumTVWnd;
class IObsCore;

class CWndLockRes : public CWndBase {
public:
    CWndLockRes(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);
    ~CWndLockRes() override;

    void Lock();
    void Unlock();

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndLockRes"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void ShowLockButton(bool lockShown);

    DuiLib::CButtonUI* m_pLock = nullptr;
    DuiLib::CButtonUI* m_pUnlock = nullptr;
    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
};
