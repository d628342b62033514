/*
 * Turns a video path into a media record for the engine. BrowseVideo puts a picked file into the
 * path edit, and CheckParamEffect reads the path back from there, adds volume and options, and
 * registers a new source or updates the working one, depending on whether m_strSourceName is
 * empty.
 */
#include "WndSelectVideo.h"
#include "FileChoice.h"

#include "LumTVWnd.h"
#include "MediaFileChoice.h"

#include "win32/CommonDialogs.h"
#include "win32/FileSys.h"

using namespace DuiLib;

namespace {
const int kVideoFileType = 53;

// Exactly these endings: a picture in capitals passes, as it always has.
bool HasPictureExtension(const std::wstring& file)
{
    // A name without a dot does not count as a picture, so "clip" passes and "clip.png" is
    // refused.
    size_t dot = file.rfind(L'.');
    if (dot == std::wstring::npos) return false;
    std::wstring ending = file.substr(dot + 1);
    return ending == L"png" || ending == L"bmp" || ending == L"jpg" || ending == L"jpeg";
}
} // namespace

CWndSelectVideo::CWndSelectVideo(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                 const CDuiString& sourceName)
    : CWndSelectMediaBase(skinFile, skinFolder, mainWnd, sourceName)
{
}

void CWndSelectVideo::OnOwnClick(const CDuiString& name)
{
    if (name == L"ID_Lum_Button_Select_VideoUI") BrowseVideo();
}

bool CWndSelectVideo::CheckParamEffect(bool showMessage)
{
    // showMessage is handed to ReadUsablePath; BrowseVideo passes false to apply its choice
    // without asking for a message.
    if (!m_pObsCore) return false;
    CDuiString path;
    if (!ReadUsablePath(showMessage, L"请选择视频文件！", path)) return false;
    stVideoListInfo record;
    record.AddItem(path, path.GetLength());   // a path beyond 512 characters is not taken
    record.nVolume = SliderValue();
    record.nSourceType = kVideoFileType;
    // The option means sound on and the record's flag means sound off, hence the negation.
    record.bNoLocalMonitor = !IsOptionOn(m_pLocalSoundOption);
    record.bReplay = IsOptionOn(m_pReplayOption);

    if (m_strSourceName.IsEmpty()) return RegisterNewSource(m_pMain->CreateMediaSource(&record), record.nVolume, kVideoFileType);
    // The engine's own first extra text goes along, so that the update keeps it.
    stVideoListInfo stored;
    if (m_pObsCore->GetMediaList(m_strSourceName, &stored) > 0) record.SetExtInfo(stored.szExtInfo, kObsTextChars);
    return UpdateWorkingSource(record);
}

void CWndSelectVideo::BrowseVideo()
{
    // Any path the record can carry fits.
    wchar_t file[kObsTextChars] = {};
    std::wstring current = m_pPathEdit ? m_pPathEdit->GetText().GetData() : L"";
    if (!ChooseOneFile(m_hWnd, kVideoFileFilter, OFN_FILEMUSTEXIST, file, kObsTextChars, current)) return;
    std::wstring chosen = file;
    if (HasPictureExtension(chosen)) {
        Tell(L"选择的不是视频文件，请选择正确文件！");
        return;
    }
    if (!PathFileExistsW(chosen.c_str())) return;
    // Read before the edit is overwritten. Picking the same file again, even in other letter case,
    // then applies nothing.
    CDuiString before = m_pPathEdit ? m_pPathEdit->GetText() : CDuiString();
    if (m_pPathEdit) m_pPathEdit->SetText(chosen.c_str());
    if (before.CompareNoCase(chosen.c_str()) != 0) CheckParamEffect(false);
}
