// The room cover dialog: the host takes a snapshot of the engine's picture or picks
// a picture file, sees it in the preview, and OK uploads it to the site as the
// room's cover. Both ways write the 640 x 360 JPEG that the main window also
// uploads as the room picture when a broadcast starts; a file that is no picture
// is refused, so only that JPEG is ever uploaded. A chosen file is decoded on the
// toolkit's workers: the window never waits for it.
#pragma once
#include "WndBase.h"

#include <QImage>

#include <string>

class CLumTVWnd;

class CWndSetObsThumb : public CWndBase {
public:
    CWndSetObsThumb(DuiLib::CDuiString skinFile, DuiLib::CDuiString skinFolder, CLumTVWnd* mainWnd);

    // A decoded picture stretched to width x height and written as a JPEG at
    // destination, whole or not at all.
    static bool SaveCoverJpeg(const QImage& picture, const std::wstring& destination, int width, int height);

protected:
    LPCTSTR GetWindowClassName() const override { return L"WndSetObsThumb"; }
    void InitWindow() override;
    void OnClick(DuiLib::TNotifyUI& msg) override;
    void OnPrepar() override;

private:
    void GrabPicture();
    void BrowsePicture();
    void OnChosenPictureDecoded(const std::wstring& file, const QImage* picture, DuiLib::EPictureState state);
    void ShowPicture(const std::wstring& path);
    void OnOK();
    void UploadPicture(const std::wstring& path);

    CLumTVWnd* m_pMain;
    std::wstring m_strCoverPath;
    DuiLib::CControlUI* m_pPreview = nullptr;
};
