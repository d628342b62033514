#include "WndSetRoomHead.h"

#include "JsonText.h"
#include "Log.h"
#include "LumTVWnd.h"
#include "SiteUrl.h"
#include "TextHelpers.h"
#include "ThirdCommon.h"
#include "WndMsgBoxUI.h"
#include "win32/CommonDialogs.h"

using namespace DuiLib;

#define ROOMLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kWarningCaption = L"警告";

// One form POST to the web host: true with the reply's "data" when the call went
// through, the reply is JSON and its "status" is the number 200.
bool PostForData(const char* path, const std::string& body, Json::Value& data)
{
    CByteBuffer reply;
    if (!CThirdCommon::HttpRequest(MakeSiteUrl(path), body, &reply, false)) return false;
    Json::Value root;
    std::string text(reply.GetData() ? reply.GetData() : "", (size_t)reply.GetSize());
    if (!ParseJsonText(text, root) || !root.isObject() || !JsonNumberIs(root["status"], 200)) return false;
    data = root["data"];
    return true;
}

} // namespace

CWndSetRoomHead::CWndSetRoomHead(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, bool* changed)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_pChanged(changed)
{
}

// Cancel and the close button stay hidden: with Enter and Esc taken by the base,
// OK is the way out, so the host always passes through the check of what changed.
void CWndSetRoomHead::InitWindow()
{
    m_pTitle = static_cast<CEditUI*>(m_PaintManager.FindControl(L"ID_LUM_EDIT_SETTING_ROOM_HEADUI"));
    m_pType = static_cast<CComboUI*>(m_PaintManager.FindControl(L"ID_COMBO_ROOM_TYPE"));
    for (const wchar_t* hidden : {L"ID_ROOM_OPT_LIVE", L"ID_Lum_Button_Cancel_UI", L"ID_BTN_CLOSE"}) {
        if (CControlUI* control = m_PaintManager.FindControl(hidden)) control->SetVisible(false);
    }
}

// A room whose type is not in the list shows the first type, which OK then sends.
void CWndSetRoomHead::OnPrepar()
{
    m_strTitleAtOpen = GetRoomTitle();
    if (m_pTitle) m_pTitle->SetText(m_strTitleAtOpen);
    GetRoomType(&m_nCurrentType);
    int selected = -1;
    for (const auto& [index, item] : m_mapTypes) {
        AddListLabelItem(m_pType, item.strName);
        if (item.nId == m_nCurrentType) selected = index;
    }
    if ((m_nCurrentType == 0 || selected < 0) && !m_mapTypes.empty()) {
        m_nCurrentType = 0;
        selected = 0;
    }
    if (m_pType && selected >= 0) m_pType->SelectItem(selected);
}

void CWndSetRoomHead::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == L"ID_ROOM_BTN_DEFAULT") RestoreDefault();
    else if (name == L"ID_Lum_Button_OK_UI") OnOK();
    else if (name == L"ID_Lum_Button_Cancel_UI" || name == L"ID_BTN_CLOSE") Close(2);
}

void CWndSetRoomHead::RestoreDefault()
{
    if (m_pTitle) m_pTitle->SetText(m_strTitleAtOpen);
    for (const auto& [index, item] : m_mapTypes) {
        if (item.nId != m_nCurrentType) continue;
        if (m_pType) m_pType->SelectItem(index);
        break;
    }
}

// Each change is sent on its own; a refused one is told and the other still goes.
void CWndSetRoomHead::OnOK()
{
    ROOMLOG(LOG_SAY, L"Old room title:%ls type:%d", m_strTitleAtOpen.GetData(), m_nCurrentType);
    CDuiString title = m_pTitle ? m_pTitle->GetText() : CDuiString();
    if (title != m_strTitleAtOpen) {
        if (AlterRoomTitle(title)) {
            if (m_pChanged) *m_pChanged = true;
        } else {
            Warn(L"修改房间标题失败，请重新修改");
        }
    }
    int type = m_nCurrentType;
    auto entry = m_mapTypes.find(m_pType ? m_pType->GetCurSel() : -1);
    if (entry != m_mapTypes.end()) {
        type = entry->second.nId;
        if (type != m_nCurrentType) {
            if (UpdateRoomType(type)) {
                if (m_pChanged) *m_pChanged = true;
            } else {
                Warn(L"修改房间类型失败，请重新修改");
            }
        }
    }
    Close(1);
    ROOMLOG(LOG_SAY, L"Current room title:%ls type:%d", title.GetData(), type);
}

void CWndSetRoomHead::Warn(const wchar_t* text)
{
    ShowMsgBox(m_hWnd, text, kWarningCaption, MB_OK | MSGBOX_AUTOCLOSE, 0x40000);
}

// The login token is a form value like any other: encoded.
std::string CWndSetRoomHead::TokenField()
{
    return "token=" + UrlEncode(m_pMain ? m_pMain->GetCurrentToken() : std::string());
}

CDuiString CWndSetRoomHead::GetRoomTitle()
{
    Json::Value data;
    if (!PostForData("/app/user/getroomtitle", TokenField(), data) || !data.isObject()) return CDuiString();
    return CDuiString(Utf8ToWide(JsonValueText(data["title"])).c_str());
}

bool CWndSetRoomHead::AlterRoomTitle(const CDuiString& title)
{
    Json::Value data;
    return PostForData("/app/user/alterroomtitle",
                       TokenField() + "&roomTitle=" + UrlEncode(WideToUtf8(title.GetData())), data);
}

// Entries are numbered in the reply's order; an element that is no record is
// passed over, so that the numbers stay the rows of the type combo.
void CWndSetRoomHead::GetRoomType(int* currentType)
{
    Json::Value data;
    if (!PostForData("/app/user/getRoomType", TokenField(), data) || !data.isObject()) return;
    if (currentType) *currentType = LeadingIntOr0(JsonValueText(data["currId"]));
    const Json::Value& list = data["list"];
    if (!list.isArray()) return;
    m_mapTypes.clear();
    for (const Json::Value& element : list) {
        if (!element.isObject()) continue;
        RoomTypeItem item;
        item.nId = LeadingIntOr0(JsonValueText(element["pId"]));
        item.strName = Utf8ToWide(JsonValueText(element["pName"])).c_str();
        m_mapTypes[(int)m_mapTypes.size()] = item;
    }
}

bool CWndSetRoomHead::UpdateRoomType(int type)
{
    Json::Value data;
    return PostForData("/app/user/updateRoomType", TokenField() + "&id=" + std::to_string(type), data);
}
