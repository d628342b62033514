/*
 * Gathers a banner's text, numbers, pack and position, and hands them to the engine in one go.
 * While the dialog is open the choices live in the controls, m_strChosen, m_pos and m_size, and
 * m_text and m_anim keep what was read at open until an OK writes the choices into them. OK runs
 * CheckInput, then UpdateBanner or AddBanner as m_bEdit says, and both go through FillRecords
 * first. Cancel depends on the records being untouched. LoadSettings has to come before all of
 * this, since it creates the pack list that CheckInput demands.
 */
#include "WndSelectTextAnimator.h"

#include "DecorationResources.h"
#include "EditNumber.h"
#include "IObsCore.h"
#include "LumTVWnd.h"
#include "TextHelpers.h"
#include "WndMsgBoxUI.h"

#include <algorithm>
#include <climits>
#include <cwchar>

using namespace DuiLib;

namespace {

const wchar_t* const kEditSpeed = L"ID_EDIT_ANIMATOR_SCROLL_SPEED";
const wchar_t* const kEditInterval = L"ID_EDIT_ANIMATOR_INTERVAL";
const wchar_t* const kBtnShop = L"ID_BTN_ANIMATOR_SHOP";
const wchar_t* const kBtnRefresh = L"ID_BTN_ANIMATOR_List_REFRESH";
const wchar_t* const kEditText = L"ID_EDIT_ANIMATOR_TEXT";
const wchar_t* const kList = L"ID_LIST_ANIMATOR_BACK_INAME";
const wchar_t* const kBtnPosition = L"ID_Lum_Button_POS_UI";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";
// Equals CWndSelectShop::kTabBackAnimator, which follows kTabVoice (0) in that enum; a change of
// the tab order there has to be repeated here.
const int kShopBackAnimatorTab = 1;

template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    return dynamic_cast<T*>(manager.FindControl(name));
}

} // namespace

WndSelectTextAnimator::WndSelectTextAnimator(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                             CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName), m_strName(sourceName),
      m_bEdit(!sourceName.IsEmpty()), m_buffers(7 * (size_t)kObsTextChars, L'\0')
{
    // Each string of the two records gets its own slice of m_buffers, kObsTextChars long and
    // zero-filled, so it is empty until written. The vector must keep its size from here on: a
    // reallocation would leave all seven pointers dangling.
    m_text.pText = &m_buffers[0];
    m_text.pFontFace = &m_buffers[1 * (size_t)kObsTextChars];
    m_anim.pPackPath = &m_buffers[2 * (size_t)kObsTextChars];
    m_anim.pBeginPictures = &m_buffers[3 * (size_t)kObsTextChars];
    m_anim.pFrontPictures = &m_buffers[4 * (size_t)kObsTextChars];
    m_anim.pBackPictures = &m_buffers[5 * (size_t)kObsTextChars];
    m_anim.pEndPictures = &m_buffers[6 * (size_t)kObsTextChars];
}

WndSelectTextAnimator::~WndSelectTextAnimator() = default;

void WndSelectTextAnimator::InitWindow()
{
    m_pEditSpeed = Find<CEditUI>(m_PaintManager, kEditSpeed);
    m_pEditInterval = Find<CEditUI>(m_PaintManager, kEditInterval);
    m_pBtnShop = m_PaintManager.FindControl(kBtnShop);
    m_pBtnRefresh = m_PaintManager.FindControl(kBtnRefresh);
    m_pEditText = Find<CEditUI>(m_PaintManager, kEditText);
    m_pList = Find<CListUI>(m_PaintManager, kList);
}

void WndSelectTextAnimator::OnPrepar()
{
    m_bInited = true;
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    // Without an engine m_pPacks stays null, and CheckInput then refuses OK. Once m_pPacks exists,
    // m_pMain and m_pObsCore are both set; AddBanner and UpdateBanner count on that.
    if (!m_pObsCore) return;
    LoadSettings();
}

void WndSelectTextAnimator::LoadSettings()
{
    m_strFolder = m_pMain->GetPicturesFolder() + L"backanimator/";
    m_pMap = &m_pMain->GetBackAnimatorMap();
    m_pPacks = std::make_unique<CPackList>(m_PaintManager, m_pList, m_strFolder, m_pMap);
    // The first pack in map order is the choice for a new banner; an existing banner's own pack
    // replaces it below. An empty map leaves the choice empty.
    if (!m_pMap->empty()) m_strChosen = m_pMap->begin()->first;
    // A failed read also turns the dialog to add mode: OK then makes a new banner, while
    // m_strSourceName still holds the opener's name.
    if (m_bEdit) {
        // A source that cannot be read leaves the default records, so Cancel writes
        // nothing back to it (the update of a source of another kind fails).
        if (m_pObsCore->GetTextAnimatorSource(m_strName, &m_text, &m_anim) < 0) m_bEdit = false, m_strName.Empty();
        else m_strChosen = m_anim.pPackPath;
    }
    if (m_pEditText) m_pEditText->SetText(m_text.pText);
    if (m_pEditSpeed) m_pEditSpeed->SetText(std::to_wstring(m_text.nScrollSpeed).c_str());
    // The record holds 1000 times the number shown: 5000 appears as 5, and FillRecords turns 5
    // back into 5000.
    if (m_pEditInterval) m_pEditInterval->SetText(std::to_wstring(m_anim.nInterval / 1000).c_str());
    m_pPacks->Fill(m_strChosen);
    m_pos = {m_anim.nX, m_anim.nY};
    m_size = {m_anim.nAreaWidth, m_anim.nAreaHeight};
}

// Numbers are limited when the edit is left, not while typing: a speed of 250 becomes 100, an
// interval of 700 becomes 600. FillRecords reads the edits without bounds and relies on this.
void WndSelectTextAnimator::OnKillFocusNotify(TNotifyUI& msg)
{
    CEditUI* edit = dynamic_cast<CEditUI*>(msg.pSender);
    if (!edit) return;
    int value;
    if (edit == m_pEditSpeed) value = ReadEditNumber(edit, -100, 100, 100);
    else if (edit == m_pEditInterval) value = ReadEditNumber(edit, 0, 600, 0);
    else return;
    edit->SetText(std::to_wstring(value).c_str());
}

void WndSelectTextAnimator::OnTextChange(TNotifyUI&) {}

void WndSelectTextAnimator::OnSelectChange(TNotifyUI& msg)
{
    if ((int)msg.lParam < 0 || !CPackList::IsItemOption(msg.pSender)) return;
    auto* option = dynamic_cast<COptionUI*>(msg.pSender);
    if (!option || !option->IsSelected()) return;
    m_strChosen = CPackList::PackOf(option);
    // An edited size belonged to the pack chosen before. With the flag cleared, OK no longer takes
    // m_size for a new banner or a changed pack until the position is edited again; m_pos is kept.
    m_bPositionEdited = false;
}

void WndSelectTextAnimator::OnClick(TNotifyUI& msg)
{
    CControlUI* sender = msg.pSender;
    CDuiString name = sender ? sender->GetName() : CDuiString();
    if (name == kBtnShop) {
        int tab = kShopBackAnimatorTab;
        if (m_pMain) m_pMain->ShowShopWindow(m_hWnd, tab);
    } else if (name == kBtnRefresh) {
        RefreshPackList();
    } else if (CPackList::IsDeleteButton(sender)) {
        DeletePack(CPackList::PackOf(sender));
    } else if (name == kBtnPosition) {
        EditPosition();
    } else if (name == kBtnOK) {
        OnBtnOK();
    } else if (name == kBtnCancel || name == kBtnClose) {
        OnCancel();
    }
}

LRESULT WndSelectTextAnimator::ResponseDefaultSysKeyEvent(WPARAM wParam)
{
    if (wParam != VK_F4) return 0;
    // Alt+F4 leaves by the same way as the Cancel button, so the records are handed back before
    // the window closes.
    OnCancel();
    return 1;
}

// A pack of this kind finished downloading (in the shop, say): listed at once.
LRESULT WndSelectTextAnimator::HandleCustomMessage(UINT uMsg, WPARAM wParam, LPARAM lParam, BOOL& bHandled)
{
    if (uMsg != WM_PACK_LIST_CHANGED) return WindowImplBase::HandleCustomMessage(uMsg, wParam, lParam, bHandled);
    RefreshPackList();
    bHandled = TRUE;
    return 0;
}

void WndSelectTextAnimator::RefreshPackList()
{
    // A list-changed message that arrives before LoadSettings has made the list is ignored.
    if (m_pPacks) m_pPacks->Refresh(m_strChosen);
}

void WndSelectTextAnimator::DeletePack(const std::wstring& pack)
{
    if (!m_pPacks || pack.empty()) return;
    m_pPacks->Delete(m_hWnd, pack, L"确定要删除该背景动画！", m_strChosen,
                     [this](const std::wstring& key) { m_pMain->DeleteBackAnimatorRes(key); });
}

bool WndSelectTextAnimator::CheckInput()
{
    if (!m_pEditText || m_pEditText->GetText().IsEmpty()) {
        ShowMsgBox(m_hWnd, L"请编辑要添加的文字！", L"星澜助手", 0, 0x40000);
        return false;
    }
    return m_pPacks && m_pPacks->Check(m_hWnd);
}

std::wstring WndSelectTextAnimator::PackPath() const
{
    // The closing slash is needed: ReadPackSize appends its file name straight to this path.
    return m_strFolder + m_strChosen + L"/";
}

bool WndSelectTextAnimator::SamePack() const
{
    return m_bEdit && m_strChosen == m_anim.pPackPath;
}

bool WndSelectTextAnimator::ReadPackSize(const std::wstring& packPath, SIZE& size, std::wstring& thumbnail)
{
    Json::Value root;
    if (!ReadPackDescriptor(packPath + L"animation.json", root)) return false;
    const Json::Value &width = root["animationWidth"], &height = root["animationHeight"];
    const Json::Value& thumb = root["animatonThumbnail"];
    if (!width.isInt() || !height.isInt()) return false;
    // Written only after both numbers proved to be integers, so on failure the caller keeps what
    // it passed in; EditPosition relies on this for its -1, -1. A missing thumbnail is no failure
    // and gives an empty name.
    size = {width.asInt(), height.asInt()};
    thumbnail = thumb.isString() ? Utf8ToWide(thumb.asString()) : std::wstring();
    return true;
}

void WndSelectTextAnimator::EditPosition()
{
    if (!CheckInput() || !m_pMain) return;
    std::wstring packPath = PackPath(), thumbnail, picture = packPath;
    SIZE packSize = {-1, -1};
    // A thumbnail name from the pack must stay a file of the pack.
    if (ReadPackSize(packPath, packSize, thumbnail) && !PackFilePath(packPath, WideToUtf8(thumbnail), picture))
        picture = packPath;
    // A new banner or a changed pack starts from the pack's own size, while an unchanged pack or
    // an already edited size keeps m_size.
    if (!SamePack() && !m_bPositionEdited) m_size = packSize;
    m_bPositionEdited = m_pMain->ShowSetSourcePos(m_hWnd, picture.c_str(), &m_pos, &packSize, &m_size);
}

void WndSelectTextAnimator::OnBtnOK()
{
    if (!CheckInput()) return;
    // When the add or update fails the dialog stays open, so another pack can be chosen or OK
    // pressed again.
    if (m_bEdit ? UpdateBanner() : AddBanner()) Close(1);
}

bool WndSelectTextAnimator::FillRecords()
{
    // A pack that cannot be read changes nothing, so Cancel still hands back what
    // was read at open.
    if (!LoadAnimationJson(&m_text, &m_anim, PackPath())) {
        ShowMsgBox(m_hWnd, L"加载资源文件失败，请删除重新下载！", L"错误", 0, 0x40000);
        return false;
    }
    // The texts fit the records' buffers: longer ones are cut to 511 characters.
    ObsCopyText(m_anim.pPackPath, kObsTextChars, m_strChosen.c_str());
    ObsCopyText(m_text.pText, kObsTextChars, m_pEditText ? m_pEditText->GetText().GetData() : L"");
    m_text.nScrollSpeed = ReadEditNumber(m_pEditSpeed, kNoEditBound, kNoEditBound);
    m_anim.nInterval = ReadEditNumber(m_pEditInterval, kNoEditBound, kNoEditBound) * 1000;
    return true;
}

bool WndSelectTextAnimator::UpdateBanner()
{
    // Asked before FillRecords, which stores the chosen pack in m_anim; asked afterwards, the
    // comparison would find the choice equal to itself.
    bool same = SamePack();
    if (!FillRecords()) return false;
    m_anim.nX = m_pos.x;
    m_anim.nY = m_pos.y;
    // A banner of 400 by 200 keeps that size with its old pack; changed to a pack of 600 by 300 it
    // takes 600 by 300, unless a size was edited for the new pack.
    if (same || m_bPositionEdited) {
        m_anim.nAreaWidth = m_size.cx;
        m_anim.nAreaHeight = m_size.cy;
    } else {
        m_anim.nAreaWidth = m_anim.nWidth;
        m_anim.nAreaHeight = m_anim.nHeight;
    }
    m_pObsCore->UpdateTextAnimatorSource(m_strName, &m_text, &m_anim, nullptr);
    return true;
}

bool WndSelectTextAnimator::AddBanner()
{
    if (!FillRecords()) return false;
    m_anim.nX = m_pos.x;
    m_anim.nY = m_pos.y;
    m_anim.nAreaWidth = m_bPositionEdited ? m_size.cx : -1;
    m_anim.nAreaHeight = m_bPositionEdited ? m_size.cy : -1;
    // A banner made by an earlier OK whose registration failed goes first, so that
    // no source is left behind that no scene list shows.
    if (!m_strName.IsEmpty()) m_pObsCore->RemoveSource(m_strName, nullptr);
    // The name is kept before registration is tried: if AddSource fails, the next OK or Cancel
    // needs it to remove this source.
    m_strName = m_pObsCore->AddTextAnimatorSource(&m_text, &m_anim, nullptr, 0);
    return m_pMain->AddSource(m_strName, false, true, 0, 0, nullptr);
}

void WndSelectTextAnimator::OnCancel()
{
    if (m_pObsCore && m_bEdit) m_pObsCore->UpdateTextAnimatorSource(m_strName, &m_text, &m_anim, nullptr);
    // A banner added by an OK whose registration failed is no one's: it goes.
    if (m_pObsCore && !m_bEdit && !m_strName.IsEmpty()) m_pObsCore->RemoveSource(m_strName, nullptr);
    Close(2);
}
