// The room cover dialog: the host takes a snapshot of the engine's picture or picks
// a picture file, sees it in the preview, and OK uploads it to the site as the
// room's cover. Both ways write the 640 x 360 JPEG that the main window also
// uploads as the room picture when a broadcast starts; a file that is no picture
// is refused, so only that JPEG is ever uploaded. A file the decoder failed on
// through no fault of its own (a busy machine) is not called unusable: the host is
// told what happened and may choose it again.
#pragma once
#include "WndBase.h"

#include <string>

class CLumTVWnd;
class QString;

class CWndSetObsThumb : public CWndBase {
public:
    CWndSetObsThumb(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);

    // The picture file stretched to width x height and written as a JPEG at
    // destination. False, and destination untouched, for a file that is no picture
    // or one larger than the program's picture limits, and for a decode that failed
    // not by the file's fault (transient set: the decoder's reason in why).
    static bool ConvertToJpeg(const std::wstring& source, const std::wstring& destination, int width, int height,
                              QString* why = nullptr, bool* transient = nullptr);

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSetObsThumb"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void GrabPicture();
    void BrowsePicture();
    void ShowPicture(const std::wstring& path);
    void OnOK();
    void UploadPicture(const std::wstring& path);

    CLumTVWnd* m_pMain;
    std::wstring m_strCoverPath;
    DuiLib::CControlUI* m_pPreview = nullptr;
};
