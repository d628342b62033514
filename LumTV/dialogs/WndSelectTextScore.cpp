/*
 * Runs the dialog that builds a score board from a downloaded pack and the texts typed into its
 * fields. The pack chosen in the list supplies the background, positions and fonts through its
 * textscore.json, and the fields supply the words. Nothing typed or selected reaches the engine
 * until OK, which merges pack and controls into the shared record and then updates the edited
 * board or adds a new one. The engine pointer and the pack list are set up in OnPrepar, and
 * CheckInput holds OK back until they exist.
 */
#include "WndSelectTextScore.h"

#include "DecorationResources.h"
#include "IObsCore.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"

#include <algorithm>
#include <cwchar>

using namespace DuiLib;

namespace {

const wchar_t* const kOptFadeIn = L"ID_OPT_SCORE_EFFECT_IN";
const wchar_t* const kOptFadeOut = L"ID_OPT_SCORE_EFFECT_OUT";
const wchar_t* const kBtnShop = L"ID_BTN_ANIMATOR_SHOP";
const wchar_t* const kBtnRefresh = L"ID_BTN_ANIMATOR_List_REFRESH";
const wchar_t* const kList = L"ID_LIST_ANIMATOR_BACK_INAME";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";
const wchar_t* const kDefaultFace = L"微软雅黑";
const int kShopTextScoreTab = 2;

// Builds control names and JSON keys with a two-digit number: L"ID_EDIT_SCORE_TEXT%02d" with 1
// gives ID_EDIT_SCORE_TEXT01. The result has to fit in 63 characters plus the terminator.
std::wstring Numbered(const wchar_t* format, int n)
{
    wchar_t name[64];
    swprintf(name, 64, format, n);
    return name;
}

// Integers of another JSON type count as missing: the field keeps its value.
void ReadInt(const Json::Value& object, const char* key, int& field)
{
    const Json::Value& value = object[key];
    if (value.isInt()) field = value.asInt();
}

} // namespace

// The name is kept twice: m_strSourceName stays as the opener gave it, while m_strName is emptied
// when the board cannot be read and replaced when one is added.
WndSelectTextScore::WndSelectTextScore(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                       CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName), m_strName(sourceName),
      m_bEdit(!sourceName.IsEmpty()), m_pRecord(std::make_unique<stTextScoreInfo>())
{
}

WndSelectTextScore::~WndSelectTextScore() = default;

// A control that the skin lacks, or that has another class, leaves a null pointer here, so code
// using the fields and the fade options tests them first.
void WndSelectTextScore::InitWindow()
{
    for (int i = 0; i < kTexts; ++i)
        m_pEdits[i] = dynamic_cast<CEditUI*>(m_PaintManager.FindControl(Numbered(L"ID_EDIT_SCORE_TEXT%02d", i + 1).c_str()));
    m_pOptFadeIn = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(kOptFadeIn));
    m_pOptFadeOut = dynamic_cast<COptionUI*>(m_PaintManager.FindControl(kOptFadeOut));
    m_pList = dynamic_cast<CListUI*>(m_PaintManager.FindControl(kList));
}

void WndSelectTextScore::OnPrepar()
{
    m_bInited = true;
    // Without an engine LoadSettings is skipped and m_pPacks stays null, which makes OK do
    // nothing.
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    LoadSettings();
}

void WndSelectTextScore::LoadSettings()
{
    int count = 0;
    // The first call only asks for the number of fonts. The clamp bounds the memory reserved for
    // the names, and the second result is clamped to the number of buffers before it is used as an
    // index limit.
    m_pObsCore->EnumFonts(nullptr, &count);
    count = std::clamp(count, 0, 4096);
    std::vector<std::vector<wchar_t>> buffers((size_t)count, std::vector<wchar_t>(kObsTextChars, L'\0'));
    std::vector<wchar_t*> faces;
    for (auto& buffer : buffers) faces.push_back(buffer.data());
    int filled = count > 0 ? std::clamp(m_pObsCore->EnumFonts(faces.data(), &count), 0, (int)faces.size()) : 0;
    for (int i = 0; i < filled; ++i) m_vecFaces.emplace_back(faces[(size_t)i], wcsnlen(faces[(size_t)i], kObsTextChars));

    m_strFolder = m_pMain->GetPicturesFolder() + L"textscore/";
    m_pMap = &m_pMain->GetTextScoreMap();
    m_pPacks = std::make_unique<CPackList>(m_PaintManager, m_pList, m_strFolder, m_pMap);
    // A new board starts with the first key of the map; for an edited board the pack name in its
    // record replaces this below.
    if (!m_pMap->empty()) m_strChosen = m_pMap->begin()->first;
    if (m_bEdit) {
        // A board that cannot be read leaves the default record, and Cancel then
        // writes nothing back.
        if (m_pObsCore->GetTextScoreSource(m_strName, m_pRecord.get()) < 0) {
            *m_pRecord = stTextScoreInfo();
            m_bEdit = false;
            m_strName.Empty();
        } else {
            m_strChosen = std::wstring(m_pRecord->szPackName, wcsnlen(m_pRecord->szPackName, kObsTextChars));
            for (int i = 0; i < kTexts; ++i)
                if (m_pEdits[i]) m_pEdits[i]->SetText(m_pRecord->items[i].text.szText);
        }
    }
    // The choice has to be settled before this point, because both the list and the enabled state
    // of the fields depend on it.
    m_pPacks->Fill(m_strChosen);
    EnableUsedFields();
    if (m_pOptFadeIn) m_pOptFadeIn->Selected(m_pRecord->bFadeIn, false);
    if (m_pOptFadeOut) m_pOptFadeOut->Selected(m_pRecord->bFadeOut, false);
}

void WndSelectTextScore::OnSelectChange(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || !CPackList::IsItemOption(msg.pSender)) return;
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    // An option that reports being unselected is ignored, so it cannot overwrite the choice with
    // the pack just left.
    if (!option || !option->IsSelected()) return;
    m_strChosen = CPackList::PackOf(option);
    EnableUsedFields();
}

// Only the fields the chosen pack draws take text, so no value typed silently
// stays off the board; a pack not yet readable leaves every field open.
void WndSelectTextScore::EnableUsedFields()
{
    Json::Value root;
    bool known = !m_strChosen.empty() && ReadPackDescriptor(PackPath() + L"textscore.json", root) && root.isObject();
    for (int i = 1; i <= kTexts; ++i) {
        if (!m_pEdits[i - 1]) continue;
        const Json::Value& block = known ? root[WideToUtf8(Numbered(L"textscore%02d", i))] : Json::Value();
        const Json::Value& has = block.isObject() ? block["hastext"] : Json::Value();
        // With a readable descriptor a field is open only if its block has the JSON boolean true
        // under hastext; a missing block, a number or a string closes it.
        m_pEdits[i - 1]->SetEnabled(!known || (has.isBool() && has.asBool()));
    }
}

void WndSelectTextScore::OnClick(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    CDuiString name = sender ? sender->GetName() : CDuiString();
    if (name == kBtnShop) {
        int tab = kShopTextScoreTab;
        if (m_pMain) m_pMain->ShowShopWindow(m_hWnd, tab);
    } else if (name == kBtnRefresh) {
        RefreshPackList();
    } else if (CPackList::IsDeleteButton(sender)) {
        DeletePack(CPackList::PackOf(sender));
    } else if (name == kBtnOK) {
        OnBtnOK();
    } else if (name == kBtnCancel || name == kBtnClose) {
        OnCancel();
    }
}

// Alt+F4 takes the same way out as the Cancel button, so the engine is put back before the window
// closes.
LRESULT WndSelectTextScore::ResponseDefaultSysKeyEvent(WPARAM wParam)
{
    if (wParam != VK_F4) return 0;
    OnCancel();
    return 1;
}

// A pack of this kind finished downloading (in the shop, say): listed at once.
LRESULT WndSelectTextScore::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg != WM_PACK_LIST_CHANGED) return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    RefreshPackList();
    bHandled = TRUE;
    return 0;
}

void WndSelectTextScore::RefreshPackList()
{
    if (m_pPacks) m_pPacks->Refresh(m_strChosen);
    EnableUsedFields();
}

void WndSelectTextScore::DeletePack(const std::wstring& pack)
{
    if (!m_pPacks || pack.empty()) return;
    // The callback can use m_pMain unchecked: m_pPacks is created only after the engine was
    // obtained through that pointer.
    m_pPacks->Delete(m_hWnd, pack, L"确定要删除该文字比分的背景图！", m_strChosen,
                     [this](const std::wstring& key) { m_pMain->DeleteTextScoreRes(key); });
}

// This test also covers the later unchecked uses of m_pObsCore and m_pMain, since a pack list
// exists only when both do.
bool WndSelectTextScore::CheckInput()
{
    return m_pPacks && m_pPacks->Check(m_hWnd);
}

std::wstring WndSelectTextScore::PackPath() const
{
    return m_strFolder + m_strChosen + L"/";
}

void WndSelectTextScore::OnBtnOK()
{
    if (!CheckInput()) return;
    // A false result keeps the dialog open with its controls as they were, so the user can choose
    // another pack or try again.
    if (m_bEdit ? UpdateScore() : AddScore()) Close(1);
}

bool WndSelectTextScore::IsFontInstalled(const std::wstring& face) const
{
    return std::find(m_vecFaces.begin(), m_vecFaces.end(), face) != m_vecFaces.end();
}

// The engine's spelling of a face: a pack may write a listed face in other letter
// case; a face the engine does not list at all is drawn in the default face.
std::wstring WndSelectTextScore::ListedFace(const std::wstring& face) const
{
    // An exact match wins over one that differs in case. With "Arial" listed, "arial" becomes
    // "Arial"; an empty name or an unlisted face falls through to the default.
    if (IsFontInstalled(face)) return face;
    for (const std::wstring& listed : m_vecFaces)
        if (listed.size() == face.size() && wcscasecmp(listed.c_str(), face.c_str()) == 0) return listed;
    return kDefaultFace;
}

bool WndSelectTextScore::ReadTextItem(stTextScoreItem& item, const Json::Value& block)
{
    const Json::Value& has = block.isObject() ? block["hastext"] : Json::Value();
    if (!has.isBool() || !has.asBool()) {
        // Minus one marks a text the pack does not draw; drawn texts get their zero-based index in
        // LoadTextScoreJson. The item's other values stay untouched.
        item.nNumber = -1;
        return false;
    }
    const Json::Value& font = block["font"];
    std::wstring face = ListedFace(font.isString() ? Utf8ToWide(font.asString()) : std::wstring());
    ObsCopyText(item.text.szFace, 128, face.c_str());
    // A number missing from the pack keeps what the record held, which for an edited board is the
    // value read from the engine.
    ReadInt(block, "fontSize", item.text.nFontSize);
    ReadInt(block, "fontColor", item.text.nColor);
    ReadInt(block, "fontAlign", item.nAlign);
    ReadInt(block, "x", item.nX);
    ReadInt(block, "y", item.nY);
    ReadInt(block, "cx", item.nCx);
    ReadInt(block, "cy", item.nCy);
    return true;
}

bool WndSelectTextScore::LoadTextScoreJson(const std::wstring& packPath)
{
    Json::Value root;
    if (!ReadPackDescriptor(packPath + L"textscore.json", root)) return false;
    const Json::Value& picture = root["textscorePath"];
    std::wstring back;
    // A pack whose background path is not accepted fails as a whole, before anything is copied.
    if (!PackFilePath(packPath, picture.isString() ? picture.asString() : std::string(), back)) return false;

    // Read into a copy: the record changes only when the whole description was read.
    auto read = std::make_unique<stTextScoreInfo>(*m_pRecord);
    ReadInt(root, "textscoreX", read->nX);
    ReadInt(root, "textscoreY", read->nY);
    ReadInt(root, "textscoreWidth", read->nWidth);
    ReadInt(root, "textscoreHeight", read->nHeight);
    ObsCopyText(read->szPackName, kObsTextChars, m_strChosen.c_str());
    ObsCopyText(read->szBackImage, kObsTextChars, back.c_str());
    for (int i = 1; i <= kTexts; ++i) {
        stTextScoreItem& item = read->items[i - 1];
        // Keys and control names count from 1, items and edits from 0: textscore03 fills items[2]
        // from m_pEdits[2] and gets number 2.
        std::string key = WideToUtf8(Numbered(L"textscore%02d", i));
        if (!ReadTextItem(item, root[key])) continue;
        // Texts longer than the record's 511 characters are cut.
        ObsCopyText(item.text.szText, kObsTextChars, m_pEdits[i - 1] ? m_pEdits[i - 1]->GetText().GetData() : L"");
        item.nNumber = i - 1;
    }
    *m_pRecord = *read;
    return true;
}

bool WndSelectTextScore::UpdateScore()
{
    if (!LoadTextScoreJson(PackPath())) {
        ShowMsgBox(m_hWnd, L"加载资源文件失败，请删除重新下载！", L"错误", 0, 0x40000);
        return false;
    }
    m_pRecord->bFadeIn = m_pOptFadeIn && m_pOptFadeIn->IsSelected();
    m_pRecord->bFadeOut = m_pOptFadeOut && m_pOptFadeOut->IsSelected();
    m_pObsCore->UpdateTextScoreSource(m_strName, m_pRecord.get());
    return true;
}

bool WndSelectTextScore::AddScore()
{
    if (!LoadTextScoreJson(PackPath())) {
        ShowMsgBox(m_hWnd, L"加载资源文件失败，请删除重新下载！", L"错误", 0, 0x40000);
        return false;
    }
    m_pRecord->bFadeIn = m_pOptFadeIn && m_pOptFadeIn->IsSelected();
    m_pRecord->bFadeOut = m_pOptFadeOut && m_pOptFadeOut->IsSelected();
    // A board added by an earlier OK whose registration failed goes first.
    if (!m_strName.IsEmpty()) m_pObsCore->RemoveSource(m_strName, nullptr);
    // The name is stored before registration is tried, so that after a refusal the next OK or
    // Cancel can find the board and remove it.
    m_strName = m_pObsCore->AddTextScoreSource(m_pRecord.get());
    return m_pMain->AddSource(m_strName, false, true, 0, 0, nullptr);
}

void WndSelectTextScore::OnCancel()
{
    // The record still holds what was read at open, because only a successful load on OK replaces
    // it and that OK closes the dialog.
    if (m_pObsCore && m_bEdit) m_pObsCore->UpdateTextScoreSource(m_strName, m_pRecord.get());
    if (m_pObsCore && !m_bEdit && !m_strName.IsEmpty()) m_pObsCore->RemoveSource(m_strName, nullptr);
    Close(2);
}
