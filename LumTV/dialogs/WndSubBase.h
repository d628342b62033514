// The base of the settings window's pages: a child layout that loads its controls
// from the file its "xmlfile" attribute names, knows the main window and the
// engine, and answers the settings window's five page operations. A page is filled
// at most once (the first time it is shown) and saved by the window's OK.
#pragma once
#include "UIlib.h"

class CLumTVWnd;
class IObsCore;

class CWndSubBase : public DuiLib::CChildLayoutUI {
public:
    explicit CWndSubBase(CLumTVWnd* mainWnd);
    ~CWndSubBase() override = default;

    // Fills the page; overrides call the base first.
    virtual void InitPage();
    // A click on a control of the page; true when the page handled it.
    virtual bool OnPageClick(DuiLib::CControlUI* sender);
    // A chosen item of a menu the page opened; true when the page handled it.
    virtual bool OnPageMenuCommand(const DuiLib::CDuiString& item, int reserved);
    // Stores the page's values; true when a change needs the engine restarted.
    virtual bool SavePage();
    virtual void OnPageKillFocus(DuiLib::TNotifyUI& msg);

    bool IsInited() const { return m_bInited; }

protected:
    // A control of this page by name (null when the page has none).
    DuiLib::CControlUI* FindPageControl(const wchar_t* name) const;

    CLumTVWnd* m_pWndMain;
    IObsCore* m_pObsCore;

private:
    bool m_bInited = false;
};
