// The network stream dialog: an address typed in (http, https, rtmp, rtmps or
// rtsp, the schemes the engine plays), made into a source (type 56) by the default
// player. A new address on the site's own pull hosts may be moved to the best host.
#pragma once
#include "WndSelectMediaBase.h"

class CWndSelectVideoStream : public CWndSelectMediaBase {
public:
    CWndSelectVideoStream(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                          const DuiLib::CDuiString& sourceName);

    bool CheckParamEffect(bool showMessage) override;

protected:
    LPCTSTR GetWindowClassName() const override { return L"SelectVideoStreamDlg"; }
    bool ReadsLocalSound() const override { return false; }
};
