// The window capture dialog: the desktop windows the engine lists (at most 20), the
// chosen one captured at once. In add mode the first choice creates the capture and
// later ones update it; in edit mode the given capture is updated, and Cancel puts
// back the window it showed when the dialog opened.
#pragma once
#include "IObsCore.h"
#include "WndBase.h"

#include <array>
#include <memory>

class CLumTVWnd;

class CWndSelectWnd : public CWndBase {
public:
    // An empty name adds a capture; any other edits the capture of that name.
    CWndSelectWnd(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                  const DuiLib::CDuiString& sourceName);

    // Captures the chosen window. True with nothing listed; false when nothing is
    // chosen (told when showMessage) or the engine refused.
    bool ApplyWindow(bool showMessage);
    DuiLib::CDuiString GetSourceName() const { return m_strSourceName; }

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSelectWnd"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;
    void OnItemSelect(DuiLib::TNotifyUI& msg) override;

private:
    typedef std::array<wchar_t, kObsWindowTextChars> WindowText;
    struct stWindowList {
        std::array<WindowText, kObsEnumEntries> titles{}, classes{};
        std::array<int, kObsEnumEntries> values{};
    };

    void ListWindows();
    int MatchOpenWindow() const;
    void OnCancel() override;

    CLumTVWnd* m_pMain;
    IObsCore* m_pObsCore = nullptr;
    DuiLib::CComboUI* m_pCombo = nullptr;
    std::unique_ptr<stWindowList> m_pWindows;   // made when the dialog is filled
    int m_nCount = 0;
    DuiLib::CDuiString m_strSourceName;
    DuiLib::CDuiString m_strOpenTitle, m_strOpenClass;   // what the edited capture showed at open
    int m_nOpenValue = 0;
    bool m_bEditMode;
    bool m_bOpenedRead = false;   // the edited source was read at open
};
