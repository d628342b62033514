/*
 * Fills the page's controls from the main window and the engine, and on save writes back what they
 * show. The login decides which half is in play: offline, the push address and name edits are
 * looked up and saved; otherwise the best-IP option is. InitPage also notes the delay at opening,
 * against which SavePage finds a change. SetRoomUrl, started by the room button, only fills the
 * two push edits, so a fetched address is saved the same way as a typed one.
 */
#include "WndSubSettingOther.h"

#include "ByteBuffer.h"
#include "EditNumber.h"
#include "IObsCore.h"
#include "JsonText.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "WndMsgBoxUI.h"
#include "WndSetting.h"

#include <algorithm>
#include <cstdlib>

using namespace DuiLib;

// A macro rather than a function, so that the file and line passed on are those of the call.
#define OTHERLOG(...) LogAt(__FILEW__, __LINE__)(LOG_SAY, __VA_ARGS__)

namespace {

const wchar_t* const kDelayEdit = L"ID_EDIT_SETTING_OTHER_DELAYED";
const UINT kIdCancel = 2;

} // namespace

CWndSubSettingOther::CWndSubSettingOther(CLumTVWnd* mainWnd, CWndSetting* settingWnd)
    : CWndSubBase(mainWnd), m_pWndSetting(settingWnd)
{
}

void CWndSubSettingOther::InitPage()
{
    CWndSubBase::InitPage();
    auto option = [this](const wchar_t* name) { return static_cast<COptionUI*>(FindPageControl(name)); };
    m_pOptBestIp = option(L"ID_Lum_Option_Setting_Other_START_BEST_IP");
    m_pOptFreezing = option(L"ID_Lum_Option_Setting_Other_Monitor_Freezing_Pic");
    m_pOptVlc = option(L"ID_SETTING_OPT_VIFEO_VLC");
    m_pOptFfplay = option(L"ID_SETTING_OPT_VIFEO_FFPLAY");
    m_pEditDelay = static_cast<CEditUI*>(FindPageControl(kDelayEdit));
    if (!m_pWndMain) return;
    // Comes after the best-IP lookup, because the call hides that option. After any other login
    // the push edits stay null, and SetRoomUrl stops at its first test.
    if (m_pWndMain->IsOfflineLogin()) LookUpOfflineControls();
    if (m_pOptBestIp) m_pOptBestIp->Selected(m_pWndMain->IsUsingBestIp());
    if (m_pOptFreezing) m_pOptFreezing->Selected(m_pWndMain->IsMonitorFreezingPic());
    if (m_pOptVlc) m_pOptVlc->Selected(m_pWndMain->IsUsingVlc());
    if (m_pOptFfplay) m_pOptFfplay->Selected(!m_pWndMain->IsUsingVlc());
    IObsCore* engine = m_pWndMain->FunGetObsCore();
    // The baseline for SavePage; it is 0 when there is no engine.
    m_nDelay = engine ? engine->GetDelay(0) : 0;
    if (m_pEditDelay) m_pEditDelay->SetText(IntToText(m_nDelay));
}

// After an offline login the push address is the host's to give; the IP
// optimisation applies to the site's own address only.
void CWndSubSettingOther::LookUpOfflineControls()
{
    auto show = [this](const wchar_t* name, bool visible) {
        if (CControlUI* row = FindPageControl(name)) row->SetVisible(visible);
    };
    m_pEditStreamUrl = static_cast<CEditUI*>(FindPageControl(L"ID_EDIT_SETTING_OTHER_STREAM_URL"));
    m_pEditStreamName = static_cast<CEditUI*>(FindPageControl(L"ID_EDIT_SETTING_OTHER_STREAM_NAME"));
    m_pEditRoom = static_cast<CEditUI*>(FindPageControl(L"ID_EDIT_SETTING_OTHER_ROOM_URL"));
    m_pOptLive = static_cast<COptionUI*>(FindPageControl(L"ID_OPT_SETTING_OTHER_LIVE"));
    show(L"ID_HLA_SETTING_OTHER_STREAM_URL", true);
    show(L"ID_HLA_SETTING_OTHER_STREAM_NAME", true);
    show(L"ID_HLA_SETTING_OTHER_ROOM_URL", m_pWndMain->GetProfileRoomUrlFlag());
    if (m_pEditStreamUrl) m_pEditStreamUrl->SetText(m_pWndMain->GetPushUrl().c_str());
    if (m_pEditStreamName) m_pEditStreamName->SetText(m_pWndMain->GetPushName().c_str());
    if (m_pOptBestIp) m_pOptBestIp->SetVisible(false);
}

void CWndSubSettingOther::OnPageKillFocus(TNotifyUI& msg)
{
    if (!msg.pSender || !m_pEditDelay || msg.pSender->GetName() != kDelayEdit) return;
    // The number read goes back into the edit, so the host sees what a save would use: a typed -5
    // becomes 0.
    int value = ReadEditNumber(m_pEditDelay, 0, kNoEditBound, 0);
    m_pEditDelay->SetText(IntToText(value));
}

bool CWndSubSettingOther::OnPageClick(CControlUI* sender)
{
    if (!sender || sender->GetName() != L"ID_BTN_SETTING_OTHER_ROOM_URL") return false;
    std::wstring text = SetRoomUrl(m_pOptLive && m_pOptLive->IsSelected());
    if (!text.empty()) Tell(text.c_str(), 0);
    return true;
}

// Returns the text to show instead of showing it. An empty text means success or a cancelled
// question, and OnPageClick then stays silent. The edits are written only at the end, so a failure
// on the way leaves the old address and name in place.
std::wstring CWndSubSettingOther::SetRoomUrl(bool live)
{
    OTHERLOG(L"CWndSubSettingOther::SetRoomUrl start\n");
    if (!m_pEditRoom || !m_pEditStreamUrl || !m_pEditStreamName) return L"控件不可用";
    if (Tell(L"此操作会直接更新该房间的推流地址，点击确认继续", 1) == kIdCancel) return L"";
    // The room number is the host's typing: encoded, it cannot add fields to the form.
    std::string body = "roomNum=" + UrlEncode(WideToUtf8(m_pEditRoom->GetText().GetData()));
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeSiteUrl("/app/user/getroomstream"), body, &reply, false)) {
        OTHERLOG(L"CWndSubSettingOther::SetRoomUrl post data to server failed\n");
        return L"请求失败";
    }
    Json::Value root;
    // Only an object can be read by member: any other reply is one the program cannot parse.
    if (!ParseJsonText(std::string(reply.GetData() ? reply.GetData() : "", (size_t)std::max(0, reply.GetSize())), root) ||
        !root.isObject())
        return L"返回数据解析失败";
    // atoi gives 0 for a text with no leading number, which takes the failure branch like any
    // status other than 200.
    int status = atoi(JsonValueText(root["status"]).c_str());
    if (status != 200) {
        OTHERLOG(L"CLumTVWnd::StratLiveGetStream : ret:%d\n", status);
        return Utf8ToWide(JsonValueText(root["data"]));
    }
    const Json::Value& data = root["data"];
    if (!data.isObject()) return L"返回数据解析失败";
    // Address and name must come from the same pair: with live set, record_rtmp goes with
    // record_stream_key, otherwise rtmp with stream_key.
    m_pEditStreamUrl->SetText(Utf8ToWide(JsonValueText(data[live ? "record_rtmp" : "rtmp"])).c_str());
    m_pEditStreamName->SetText(Utf8ToWide(JsonValueText(data[live ? "record_stream_key" : "stream_key"])).c_str());
    OTHERLOG(L"StratLiveGetStream end\n");
    return L"";
}

// The result reports a changed push address, best-IP choice or delay. The freezing and player
// choices are written on each save and do not affect it.
bool CWndSubSettingOther::SavePage()
{
    if (!m_pWndMain) return false;
    bool changed = false;
    if (m_pWndMain->IsOfflineLogin()) {
        if (m_pEditStreamUrl && m_pEditStreamName &&
            m_pWndMain->FunSetStreamURL(m_pEditStreamUrl->GetText().GetData(), m_pEditStreamName->GetText().GetData()))
            changed = true;
    } else if (m_pOptBestIp) {
        bool best = m_pOptBestIp->IsSelected();
        if (best != m_pWndMain->IsUsingBestIp()) {
            // The host is told before the switch is tried, and it counts as a change only if the
            // main window's call returns true.
            Tell(L"改变IP优化配置，需要重新添加视频流", 0);
            if (m_pWndMain->FunSetUsingBestIp(best)) changed = true;
        }
    }
    IObsCore* engine = m_pWndMain->FunGetObsCore();
    // As when the edit loses the focus: a negative delay (typed just before OK) is none.
    int delay = m_pEditDelay ? ReadEditNumber(m_pEditDelay, 0, kNoEditBound) : m_nDelay;
    // Opened at 0 with 30 typed, the values differ and 30 goes to the engine. With no edit, delay
    // equals m_nDelay and nothing is sent.
    if (engine && delay != m_nDelay) {
        engine->SetDelay(delay);
        changed = true;
    }
    if (m_pOptFreezing) m_pWndMain->SetMonitorFreezingPic(m_pOptFreezing->IsSelected());
    // The VLC option alone decides; InitPage sets the ffplay option to its opposite, and it is not
    // read here.
    if (m_pOptVlc) m_pWndMain->SetUsingVlc(m_pOptVlc->IsSelected());
    return changed;
}

CDuiString CWndSubSettingOther::IntToText(int value)
{
    return CDuiString(std::to_wstring(value).c_str());
}

UINT CWndSubSettingOther::Tell(const wchar_t* text, UINT type)
{
    // Without a settings window the box gets no owner. SetRoomUrl compares the returned value with
    // kIdCancel.
    return ShowMsgBox(m_pWndSetting ? m_pWndSetting->GetHWND() : nullptr, text, L"星澜助手", type, 0x40000);
}
