// The room title and type dialog. It asks the site for the room's title and for
// the list of room types when it opens, and on OK sends only what the host
// changed. Its opener hands it a flag of its own, which the dialog sets before its
// modal loop ends when the site accepted a new title or type, so that the opener
// can tell whether a new room picture is due. OK is the only way out.
#pragma once
#include "WndBase.h"

#include <map>

class CLumTVWnd;

class CWndSetRoomHead : public CWndBase {
public:
    CWndSetRoomHead(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, bool* changed);

    // The site's calls, each one blocking POST on the UI thread.
    // The room's title; empty on any failure.
    DuiLib::CDuiString GetRoomTitle();
    bool AlterRoomTitle(const DuiLib::CDuiString& title);
    // Fills *currentType and the type list; both stay as they were on any failure.
    void GetRoomType(int* currentType);
    bool UpdateRoomType(int type);

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSetRoomHead"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    struct RoomTypeItem {
        int nId = 0;
        DuiLib::CDuiString strName;
    };

    void RestoreDefault();
    void OnOK();
    std::string TokenField();
    void Warn(const wchar_t* text);

    CLumTVWnd* m_pMain;
    bool* m_pChanged;
    DuiLib::CDuiString m_strTitleAtOpen;
    int m_nCurrentType = 0;
    std::map<int, RoomTypeItem> m_mapTypes;   // by list index, in the reply's order

    DuiLib::CEditUI* m_pTitle = nullptr;
    DuiLib::CComboUI* m_pType = nullptr;
};
