#include "WndSelectVideoStream.h"

#include "LumTVWnd.h"

using namespace DuiLib;

namespace {
const int kStreamType = 56;
const wchar_t* const kEmptyStream = L"直播流为空，请填写正确的流地址后再添加！";
const wchar_t* const kUnplayableStream = L"无法播放此直播流地址，请填写 rtmp、http、srt 等正确的流地址后再添加！";
} // namespace

CWndSelectVideoStream::CWndSelectVideoStream(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                             const CDuiString& sourceName)
    : CWndSelectMediaBase(skinFile, skinFolder, mainWnd, sourceName)
{
}

// A new stream keeps the record's loop and local listening (both on); an update
// carries no source type, so the source keeps its own, and always listens locally.
bool CWndSelectVideoStream::CheckParamEffect(bool showMessage)
{
    if (!m_pObsCore) return false;
    CDuiString address;
    bool typed = m_pPathEdit && !m_pPathEdit->GetText().IsEmpty();
    if (!ReadUsablePath(showMessage, typed ? kUnplayableStream : kEmptyStream, address)) return false;
    stVideoListInfo record;
    record.nVolume = SliderValue();

    if (m_strSourceName.IsEmpty()) {
        m_pMain->FunGetBestStreamUrl(address);
        record.AddItem(address, address.GetLength());
        record.nSourceType = kStreamType;
        const wchar_t* made = m_pObsCore->AddMediaSource(nullptr, &record);
        return RegisterNewSource(made ? made : L"", record.nVolume, kStreamType);
    }
    record.AddItem(address, address.GetLength());
    record.bReplay = IsOptionOn(m_pReplayOption);
    return UpdateWorkingSource(record);
}
