// The single video file dialog: a file chosen with the open-file dialog or typed
// in, made into a source (type 53) by the player chosen in the settings.
#pragma once
#include "WndSelectMediaBase.h"

class CWndSelectVideo : public CWndSelectMediaBase {
public:
    CWndSelectVideo(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd,
                    const DuiLib::CDuiString& sourceName);

    bool CheckParamEffect(bool showMessage) override;
    // The open-file dialog: a picture is refused, a new file is applied at once.
    void BrowseVideo();

protected:
    LPCTSTR GetWindowClassName() const override { return L"SelectVideoDlg"; }
    bool ReadsLocalSound() const override { return true; }
    void OnOwnClick(const DuiLib::CDuiString& name) override;
};
