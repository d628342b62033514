// The room title and type dialog. Its opener hands it a flag of its own, which the
// dialog sets before its modal loop ends when the room's title or type changed, so
// that the opener can tell whether a new room picture is due. For now the host
// says so with the "已修改标题" button; the close button changes nothing.
#pragma once
#include "WndBase.h"

class CLumTVWnd;

class CWndSetRoomHead : public CWndBase {
public:
    CWndSetRoomHead(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd, bool* changed);

protected:
    void OnClick(DuiLib::TNotifyUI& msg) override;

private:
    bool* m_pChanged;
};
