/*
 * Fills a grid with the logo folder's pictures and turns the selected cell, the corner options and
 * the fixed option into one engine call. OnPrepar reads the edited source and builds the rows;
 * from then on the controls hold the choice, and ApplyLogo reads them back on a selection change
 * and on OK. On the way, FindSelectedLogo gives the index and path, and PlaceLogo turns corner and
 * picture size into distances. m_strWorkingName decides between adding and updating. The values
 * read at open are not touched by later applies, which is what OnCancel relies on.
 */
#include "WndSelectLogo.h"
#include "EditCancel.h"

#include "Log.h"
#include "LumTVWnd.h"

using namespace DuiLib;

namespace {

const wchar_t* const kOptFixed = L"ID_LOGO_OPT_FIXED";
const wchar_t* const kOptLeftTop = L"ID_LOGO_OPT_LEFT_TOP";
const wchar_t* const kOptRightTop = L"ID_LOGO_OPT_RIGHT_TOP";
const wchar_t* const kOptLeftBottom = L"ID_LOGO_OPT_LEFT_BOTTOM";
const wchar_t* const kOptRightBottom = L"ID_LOGO_OPT_RIGHT_BOTTOM";
const wchar_t* const kList = L"ID_SELECT_LOGO_LIST";
const wchar_t* const kBtnOK = L"ID_Lum_Button_OK_UI";
const wchar_t* const kBtnCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kBtnClose = L"ID_SELECT_BTN_CLOSE";
const wchar_t* const kRowLayout = L"UIItemListLogo.xml";
const wchar_t* const kLogoName = L"静态LOGO";
const wchar_t* const kLiveWord = L"直播";
const int kLogoTag = 11;
// Index arithmetic in both directions depends on this, and so do the control names in the row
// layout, whose cells are numbered 1 to 4.
const int kCellsPerRow = 4;

template <class T>
T* Find(CPaintManagerUI& manager, const wchar_t* name)
{
    // A control that is missing or of another type gives null, so each pointer is tested before
    // use.
    return dynamic_cast<T*>(manager.FindControl(name));
}

// Notifications raised while the dialog is filled carry no mouse position yet.
bool BeforeAnyMouse(const TNotifyUI& msg)
{
    return msg.ptMouse.x == -1 && msg.ptMouse.y == -1;
}

bool IsLivePicture(const std::wstring& path)
{
    return path.find(kLiveWord) != std::wstring::npos;
}

// Corners run clockwise from the top left: 1 left top, 2 right top, 3 right bottom, 4 left bottom.
// 0 stands for no corner selected.
bool IsCorner(int corner)
{
    return corner >= 1 && corner <= 4;
}

} // namespace

CWndSelectLogo::CWndSelectLogo(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd, CDuiString sourceName)
    : CWndBase(skinFile, skinFolder, mainWnd, true), m_pMain(mainWnd), m_strSourceName(sourceName),
      m_bEdit(!sourceName.IsEmpty()), m_strWorkingName(sourceName)
{
}

CWndSelectLogo::~CWndSelectLogo() = default;

void CWndSelectLogo::InitWindow()
{
    m_pOptFixed = Find<COptionUI>(m_PaintManager, kOptFixed);
    m_pOptLeftTop = Find<COptionUI>(m_PaintManager, kOptLeftTop);
    m_pOptRightTop = Find<COptionUI>(m_PaintManager, kOptRightTop);
    m_pOptLeftBottom = Find<COptionUI>(m_PaintManager, kOptLeftBottom);
    m_pOptRightBottom = Find<COptionUI>(m_PaintManager, kOptRightBottom);
    m_pList = Find<CListUI>(m_PaintManager, kList);
}

// An existing logo shows its corner as the engine reports it, so that Cancel can
// put it back there; the grid comes from the logo folder's map in number order.
void CWndSelectLogo::OnPrepar()
{
    m_bInited = true;
    m_pObsCore = m_pMain ? m_pMain->FunGetObsCore() : nullptr;
    if (!m_pObsCore) return;
    if (m_bEdit) {
        // The locals start from the member defaults, while corner starts at 0: unless the engine
        // reports 1 to 4, m_nCorner keeps its default.
        int tag = m_nTag, index = m_nListIndex, corner = 0;
        bool fixed = m_bFixed;
        m_bOpenedRead = m_pObsCore->GetLogoSource(m_strSourceName, &tag, &index, &fixed, &corner) >= 0;
        m_nTag = tag;
        m_nListIndex = index;
        m_bFixed = fixed;
        if (IsCorner(corner)) m_nCorner = corner;
    }
    if (m_pOptFixed) m_pOptFixed->Selected(m_bFixed, false);
    SelectCorner(m_nCorner);

    // m_pMain needs no test from here on, because without it the engine pointer is null and the
    // method has already returned.
    m_strLogoFolder = m_pMain->GetPicturesFolder() + L"logo/";
    m_pLogoMap = &m_pMain->GetLogoList();
    for (const auto& [number, file] : *m_pLogoMap) AddLogoItem(m_strLogoFolder + file);

    if (m_nListIndex < 0 || !m_pList) return;
    // Index 6 is row 6 / 4 = 1 and cell 6 % 4 + 1 = 3. In add mode the index is still 0, so the
    // first logo is preselected.
    CControlUI* row = m_pList->GetItemAt(m_nListIndex / kCellsPerRow);
    int cell = m_nListIndex % kCellsPerRow + 1;
    COptionUI* option = CellOption(row, cell);
    CControlUI* picture = CellPicture(row, cell);
    // An unfilled cell of the last row has no user data and must not be selected; m_strPath then
    // stays empty.
    if (!option || !picture || picture->GetUserData().IsEmpty()) return;
    option->Selected(true, false);
    m_strPath = picture->GetUserData();
}

void CWndSelectLogo::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    if (name == kBtnOK) {
        if (ApplyLogo(true)) Close(1);
    } else if (name == kBtnCancel || name == kBtnClose) {
        OnCancel();
    }
}

void CWndSelectLogo::OnSelectChange(TNotifyUI& msg)
{
    if (BeforeAnyMouse(msg)) return;
    ApplyLogo(false);
}

// Rows built from the same layout repeat the same control names, so the search starts at the row
// and not at the window. Cells count from 1.
COptionUI* CWndSelectLogo::CellOption(CControlUI* row, int cell)
{
    if (!row) return nullptr;
    std::wstring name = L"ID_IMAGE_OPT_LOGO_" + std::to_wstring(cell);
    return dynamic_cast<COptionUI*>(m_PaintManager.FindSubControlByName(row, name.c_str()));
}

CControlUI* CWndSelectLogo::CellPicture(CControlUI* row, int cell)
{
    if (!row) return nullptr;
    std::wstring name = L"ID_IMAGE_CON_LOGO_" + std::to_wstring(cell);
    return m_PaintManager.FindSubControlByName(row, name.c_str());
}

// The cell's picture control keeps the file's path as its background image: the
// grid itself is where the chosen logo is read back from.
bool CWndSelectLogo::AddLogoItem(const std::wstring& path)
{
    if (!m_pList) return false;
    // m_pFillingRow is set only while its row has a free cell. Null makes the next logo open a new
    // row, so a fifth picture becomes cell 1 of the second row.
    if (!m_pFillingRow) {
        m_nCellsUsed = 0;
        // The row layout is parsed once and its markup reused for later rows.
        CControlUI* row = m_bBuilderLoaded ? m_builder.Create(nullptr, &m_PaintManager)
                                           : m_builder.Create(kRowLayout, nullptr, nullptr, &m_PaintManager);
        if (!row) return false;
        // Set only after a row was built, so a failed first attempt names the layout file again
        // next time.
        m_bBuilderLoaded = true;
        m_pList->Add(row);
        m_pFillingRow = row;
    }
    int cell = m_nCellsUsed + 1;
    CControlUI* picture = CellPicture(m_pFillingRow, cell);
    COptionUI* option = CellOption(m_pFillingRow, cell);
    if (picture) {
        picture->SetBkImage(ImageFileString(path.c_str()));
        picture->SetUserData(path.c_str());   // the file itself, unquoted
    }
    if (option) {
        option->SetVisible(true);
        option->SetTag((UINT_PTR)m_pFillingRow);
    }
    // The cell is counted even when one of its controls was not found, which keeps the index in
    // step with the map's order.
    if (++m_nCellsUsed == kCellsPerRow) m_pFillingRow = nullptr;
    return true;
}

// The first selected cell in row order wins. Row 2 (counted from 0), cell 3 gives 2 * 4 + 3 - 1 =
// 10, the reverse of the split in OnPrepar. Both outputs stay as they were when nothing is
// selected.
bool CWndSelectLogo::FindSelectedLogo(int& index, std::wstring& path)
{
    for (int r = 0; m_pList && r < m_pList->GetCount(); ++r) {
        CControlUI* row = m_pList->GetItemAt(r);
        for (int cell = 1; cell <= kCellsPerRow; ++cell) {
            COptionUI* option = CellOption(row, cell);
            CControlUI* picture = CellPicture(row, cell);
            if (!option || !option->IsSelected() || !picture) continue;
            index = r * kCellsPerRow + cell - 1;
            path = picture->GetUserData();
            return true;
        }
    }
    return false;
}

// Left bottom is 4 and right bottom is 3, so the numbers do not follow the order of the tests.
// With 0, PlaceLogo fails and nothing is applied.
int CWndSelectLogo::SelectedCorner() const
{
    if (m_pOptLeftTop && m_pOptLeftTop->IsSelected()) return 1;
    if (m_pOptRightTop && m_pOptRightTop->IsSelected()) return 2;
    if (m_pOptLeftBottom && m_pOptLeftBottom->IsSelected()) return 4;
    if (m_pOptRightBottom && m_pOptRightBottom->IsSelected()) return 3;
    return 0;
}

void CWndSelectLogo::SelectCorner(int corner)
{
    // The array is in corner order, so corner - 1 is the index; IsCorner has to be tested first to
    // keep it in range.
    COptionUI* options[] = {m_pOptLeftTop, m_pOptRightTop, m_pOptRightBottom, m_pOptLeftBottom};
    if (IsCorner(corner) && options[corner - 1]) options[corner - 1]->Selected(true, false);
}

// Needs m_pObsCore to be set. For a 1920 x 1080 output the margins are 75 and 60, and a 200 x 100
// picture scales to 300 x 150; corner 3 then gives x = 1920 - 75 - 300 = 1545 and y = 1080 - 60 -
// 150 = 870.
bool CWndSelectLogo::GetLogoPos(int& x, int& y, int corner, const std::wstring& path, SIZE* scaled)
{
    float width = (float)m_pObsCore->GetVideoWidth(), height = (float)m_pObsCore->GetVideoHeight();
    float marginX = width / 1280.0f * 50.0f, marginY = height / 720.0f * 40.0f;
    // The margins are written before the size is asked for, so the caller has usable distances
    // even when the lookup fails.
    x = (int)marginX;
    y = (int)marginY;
    int w = 0, h = 0;
    if (!m_pObsCore->GetImageSize(path.c_str(), &w, &h)) {
        LogAt(__FILEW__, __LINE__)(LOG_ERROR, L"CWndSelectLogo::GetLogoPos GetImageSize Error,%ls", path.c_str());
        return false;
    }
    float sw = width / 1280.0f * (float)w, sh = height / 720.0f * (float)h;
    if (scaled) *scaled = SIZE{(int)sw, (int)sh};
    bool right = corner == 2 || corner == 3, bottom = corner == 3 || corner == 4;
    if (right) x = (int)(width - marginX - sw);
    if (bottom) y = (int)(height - marginY - sh);
    return IsCorner(corner);
}

// The engine holds a logo at its corner by its distances from that corner's two
// sides, so the top-left position becomes those distances.
bool CWndSelectLogo::PlaceLogo(const std::wstring& path, int corner, int& x, int& y)
{
    SIZE scaled{};
    if (!GetLogoPos(x, y, corner, path, &scaled)) return false;
    // Continuing the 1920 x 1080 example at corner 3, x becomes 1920 - 1545 - 300 = 75 and y
    // becomes 1080 - 870 - 150 = 60. Corner 1 needs no change, corner 2 changes x alone and corner
    // 4 changes y alone.
    if (corner == 2 || corner == 3) x = m_pObsCore->GetVideoWidth() - x - scaled.cx;
    if (corner == 3 || corner == 4) y = m_pObsCore->GetVideoHeight() - y - scaled.cy;
    return true;
}

bool CWndSelectLogo::ApplyLogo(bool fromOK)
{
    int index = 0;
    std::wstring path;
    if (!m_pObsCore || !FindSelectedLogo(index, path)) return false;
    int corner = SelectedCorner();
    bool fixed = m_pOptFixed && m_pOptFixed->IsSelected();
    int x = 0, y = 0;
    if (!PlaceLogo(path, corner, x, y)) return false;

    bool applied = false;
    if (m_strWorkingName.IsEmpty()) {
        const wchar_t* added = m_pObsCore->AddLogoSource(path.c_str(), x, y, kLogoTag, index, fixed, kLogoName, corner);
        std::wstring name = added ? added : L"";
        if (name.empty()) return false;   // the next apply tries again
        // The name is kept before the main window's answer is known. If AddSource fails, the next
        // apply updates this source instead of making a second one, and Cancel can still find it.
        m_strWorkingName = name.c_str();
        applied = m_pMain->AddSource(name.c_str(), false, true, 0, 0);
    } else if (m_pObsCore->UpdateLogoSource(path.c_str(), x, y, kLogoTag, index, fixed, m_strWorkingName, corner) > 0) {
        m_pMain->UpdateSourceInfo(m_strWorkingName, kLogoName);
        applied = true;
    }
    // A live logo confirmed, or one that replaced a live logo, changes the live state.
    if (applied && fromOK) {
        // m_strPath is still the picture from open, so this compares the confirmed logo with the
        // one it replaces. Changes made before OK leave the live state alone.
        if (IsLivePicture(path)) m_pMain->SetLiveStatus(true);
        else if (m_bEdit && IsLivePicture(m_strPath.GetData())) m_pMain->UpdateLiveStatus();
    }
    return applied;
}

void CWndSelectLogo::OnCancel()
{
    ECancelStep step = CancelStepFor(m_bEdit, m_bOpenedRead, !m_strWorkingName.IsEmpty());
    if (step == ECancelStep::RestoreOpened && m_pObsCore) {
        int x = 0, y = 0;
        PlaceLogo(m_strPath.GetData(), m_nCorner, x, y);   // margins when the picture is gone
        // Only the corner was kept at open, not a position, so the distances were worked out again
        // just above.
        m_pObsCore->UpdateLogoSource(m_strPath, x, y, m_nTag, m_nListIndex, m_bFixed, m_strWorkingName, m_nCorner);
    } else if (step == ECancelStep::DeleteMade) {
        m_pMain->DeleteSourceByName(m_strWorkingName);
    }
    Close(2);
}
