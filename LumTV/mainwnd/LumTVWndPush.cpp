// CLumTVWnd: the push address handed to the engine, the UseBestIP option, and the
// media-player and frozen-picture options kept beside them.
#include "LumTVWnd.h"

#include "PushAddress.h"
#include "TextHelpers.h"
#include "win32/LogSink.h"
#include "win32/Profile.h"

#define PUSHLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

// Callers decide whether the option is on; this only rewrites.
std::wstring CLumTVWnd::GetBestPushUrl(const std::wstring& url)
{
    return MakeBestPushUrl(url);
}

bool CLumTVWnd::FunGetBestStreamUrl(DuiLib::CDuiString& url)
{
    if (!m_bUseBestIp) return true;
    std::wstring text = url.GetData();
    bool result = MakeBestStreamUrl(text);
    url = text.c_str();
    return result;
}

bool CLumTVWnd::FunSetUsingBestIp(bool on)
{
    if (on == m_bUseBestIp) return false;
    m_bUseBestIp = on;
    WritePrivateProfileStringW(L"General", L"UseBestIP", on ? L"1" : L"0", Utf8ToWide(m_strSettingsPath).c_str());
    std::wstring address = on ? GetBestPushUrl(m_strPushUrl) : m_strPushUrl;
    std::wstring name = m_strPushName;
    PostEngineCall([address, name](IObsCore* engine) { engine->SetStreamUrl(address.c_str(), name.c_str()); });
    PUSHLOG(LOG_SAY, L"FunSetUsingBestIp 设置推流地址:%ls %ls", address.c_str(), m_strPushName.c_str());
    return address != m_strPushUrl;
}

bool CLumTVWnd::FunSetStreamURL(const std::wstring& url, const std::wstring& name)
{
    if (url == m_strPushUrl && name == m_strPushName) return false;
    SetPushStream(url, name);
    // A manual address goes to the engine as typed: no scheduler rewrite.
    PostEngineCall([url, name](IObsCore* engine) { engine->SetStreamUrl(url.c_str(), name.c_str()); });
    PUSHLOG(LOG_SAY, L"FunSetStreamURL 设置推流地址:%ls %ls", url.c_str(), m_strPushName.c_str());
    return true;
}

std::wstring CLumTVWnd::CreateMediaSource(const stVideoListInfo* info)
{
    if (!m_pObsCore) return std::wstring();
    const wchar_t* name = m_bUseVlc ? m_pObsCore->AddVlcMediaSource(info) : m_pObsCore->AddMediaSource(nullptr, info);
    return name ? name : L"";
}

// Only live-library sources (types 5 and 7) carry a stream address worth keeping.
std::wstring CLumTVWnd::GetMediaSourcePath(const std::wstring& name, const stSceneItem& item)
{
    if (!m_pObsCore || (item.type != 5 && item.type != 7)) return std::wstring();
    stVideoListInfo info;
    m_pObsCore->GetMediaSource(name.c_str(), &info);
    const wchar_t* path = info.GetItem(0);
    return path ? path : L"";
}
