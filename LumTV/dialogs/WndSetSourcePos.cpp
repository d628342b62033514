/*
 * Lets the host drag an item over a picture of the canvas and turns the result into a position and
 * size. Two units are in play: the fields m_nX, m_nY, m_nItemWidth and m_nItemHeight are in canvas
 * units, while the controls are laid out in screen pixels. SetSourceInfo fills the fields,
 * OnPrepar scales them to pixels once the canvas has its size, the buttons move only the control,
 * and OnOK scales back for GetSourcePos. SetSourceInfo has to come after InitWindow, or the
 * pictures find no control, and before OnPrepar, which places the item from the fields.
 */
#include "WndSetSourcePos.h"
#include "ContainerPos.h"

#include "Log.h"
#include "LumTVWnd.h"

#include <cwchar>

using namespace DuiLib;

#define POSLOG(level, ...) LogAt(__FILEW__, __LINE__)(level, __VA_ARGS__)

namespace {

const wchar_t* const kItem = L"ID_SOURCE_ITEM";
const wchar_t* const kCanvas = L"ID_SOURCE_VLAYOUT";
const wchar_t* const kCenterH = L"ID_SOURCE_H_CENTER";
const wchar_t* const kCenterV = L"ID_SOURCE_V_CENTER";
const wchar_t* const kNaturalSize = L"ID_SOURCE_REDUCTION_SIZE";
const wchar_t* const kDefaultPosition = L"ID_SOURCE_DEFAULT_POSITION";
const wchar_t* const kOk = L"ID_Lum_Button_OK_UI";
const wchar_t* const kCancel = L"ID_Lum_Button_Cancel_UI";
const wchar_t* const kClose = L"ID_SELECT_BTN_CLOSE";

// The default place keeps the item's bottom this far above the canvas's bottom.
const int kDefaultBottomGap = 30;

// value * to / from, the product first (wide, so large values cannot overflow);
// 0 when there is nothing to divide by.
int Convert(long long value, int to, int from)
{
    // A 960 in a 1920 wide canvas shown 640 wide gives 960 * 640 / 1920 = 320. The division drops
    // the fraction, so a trip there and back can lose a little: 100 becomes 33, and 33 becomes 99.
    return from ? (int)(value * to / from) : 0;
}

} // namespace

CWndSetSourcePos::CWndSetSourcePos(CDuiString skinFile, CDuiString skinFolder, CLumTVWnd* mainWnd,
                                   bool deleteOnFinalMessage)
    : CWndBase(skinFile, skinFolder, mainWnd, deleteOnFinalMessage)
{
}

CControlUI* CWndSetSourcePos::CreateControl(LPCTSTR pstrClass)
{
    // The skin's own tag for the draggable item, matched in any letter case; other names get null.
    // InitWindow depends on this type for its cast.
    if (pstrClass && wcscasecmp(pstrClass, L"ContainerPos") == 0) return new CContainerPosUI;
    return nullptr;
}

void CWndSetSourcePos::InitWindow()
{
    // A control of another type gives null here, which the later uses test for.
    m_pItem = dynamic_cast<CContainerPosUI*>(m_PaintManager.FindControl(kItem));
    m_pCanvas = m_PaintManager.FindControl(kCanvas);
}

// The pictures are read afresh: a new snapshot has the name of the last one.
void CWndSetSourcePos::SetSourceInfo(CDuiString canvasPicture, CDuiString itemPicture, int canvasWidth,
                                     int canvasHeight, int x, int y, const SIZE* naturalSize, const SIZE* size)
{
    m_nCanvasWidth = canvasWidth;
    m_nCanvasHeight = canvasHeight;
    m_nItemWidth = size ? (int)size->cx : 0;
    m_nItemHeight = size ? (int)size->cy : 0;
    // Both at -1 mean that no position is given: centred across, near the bottom. A 400x200 item
    // on a 1920x1080 canvas lands at x = 760, y = 1080 - 200 - 30 = 850. A single -1 is taken as a
    // real coordinate.
    if (x == -1 && y == -1) {
        x = (m_nCanvasWidth - m_nItemWidth) / 2;
        y = m_nCanvasHeight - m_nItemHeight - kDefaultBottomGap;
    }
    m_nX = x;
    m_nY = y;
    // The natural size is held as a corner measured from the opening position; RestoreNaturalSize
    // subtracts m_nX and m_nY again, so those must not change while the buttons are in use.
    m_nNaturalRight = x + (naturalSize ? (int)naturalSize->cx : 0);
    m_nNaturalBottom = y + (naturalSize ? (int)naturalSize->cy : 0);
    m_PaintManager.RemoveImage(itemPicture);
    m_PaintManager.RemoveImage(canvasPicture);
    if (m_pItem) m_pItem->SetBkImage(ImageFileString(itemPicture));
    if (m_pCanvas) m_pCanvas->SetBkImage(ImageFileString(canvasPicture));
    POSLOG(LOG_SAY, L"CWndSetSourcePos::SetSourceInfo canvas %dx%d, item (%d, %d) %dx%d", canvasWidth, canvasHeight,
           m_nX, m_nY, m_nItemWidth, m_nItemHeight);
}

// Canvas units; either pointer may be null. Until OK is pressed, and after Cancel, this is still
// what SetSourceInfo stored.
void CWndSetSourcePos::GetSourcePos(POINT* position, SIZE* size) const
{
    if (position) *position = POINT{m_nX, m_nY};
    if (size) *size = SIZE{m_nItemWidth, m_nItemHeight};
}

// Canvas units to control pixels, now that the canvas has its size on screen.
void CWndSetSourcePos::OnPrepar()
{
    if (!m_pItem || !m_pCanvas) return;
    m_nControlWidth = m_pCanvas->GetWidth();
    m_nControlHeight = m_pCanvas->GetHeight();
    // The edges are scaled rather than the width, and summed as long long so that the addition
    // cannot overflow. With x = 760 and width 400 on a 1920 canvas shown 640 wide, the edges are
    // 253 and 386.
    RECT place{Convert(m_nX, m_nControlWidth, m_nCanvasWidth), Convert(m_nY, m_nControlHeight, m_nCanvasHeight),
               Convert((long long)m_nX + m_nItemWidth, m_nControlWidth, m_nCanvasWidth),
               Convert((long long)m_nY + m_nItemHeight, m_nControlHeight, m_nCanvasHeight)};
    PlaceItem(place);
    // The ratio comes from the rectangle in pixels, as just placed.
    m_pItem->SetAspect(place.right - place.left, place.bottom - place.top);
}

void CWndSetSourcePos::OnClick(TNotifyUI& msg)
{
    CDuiString name = msg.pSender ? msg.pSender->GetName() : CDuiString();
    // The first four only move the control; no field changes before OK, which is why Cancel has
    // nothing to undo.
    if (name == kCenterH) CenterHorizontally();
    else if (name == kCenterV) CenterVertically();
    else if (name == kNaturalSize) RestoreNaturalSize();
    else if (name == kDefaultPosition) MoveToDefaultPosition();
    else if (name == kOk) OnOK();
    else if (name == kCancel || name == kClose) Close(2);
}

// GetPos of both controls shares one origin, so subtracting the canvas's corner gives the
// coordinates PlaceItem takes.
RECT CWndSetSourcePos::ItemInCanvas() const
{
    if (!m_pItem || !m_pCanvas) return RECT{0, 0, 0, 0};
    RECT r = m_pItem->GetPos();
    const RECT& c = m_pCanvas->GetPos();
    return RECT{r.left - c.left, r.top - c.top, r.right - c.left, r.bottom - c.top};
}

void CWndSetSourcePos::PlaceItem(const RECT& inCanvas)
{
    if (m_pItem) m_pItem->PlaceInParent(inCanvas);
}

void CWndSetSourcePos::CenterHorizontally()
{
    if (!m_pCanvas) return;
    RECT r = ItemInCanvas();
    int width = r.right - r.left;
    // For a 133 pixel wide item on 640 pixels, left is (640 - 133) / 2 = 253; the right edge is
    // then left plus width, so rounding cannot change the size.
    int left = (m_pCanvas->GetWidth() - width) / 2;
    PlaceItem(RECT{left, r.top, left + width, r.bottom});
}

void CWndSetSourcePos::CenterVertically()
{
    if (!m_pCanvas) return;
    RECT r = ItemInCanvas();
    int height = r.bottom - r.top;
    int top = (m_pCanvas->GetHeight() - height) / 2;
    PlaceItem(RECT{r.left, top, r.right, top + height});
}

// The size the item came with, scaled as at opening; the top-left corner stays.
void CWndSetSourcePos::RestoreNaturalSize()
{
    RECT r = ItemInCanvas();
    // Uses the control size remembered by OnPrepar, which keeps this scale equal to the one the
    // item was opened with.
    int width = Convert(m_nNaturalRight - m_nX, m_nControlWidth, m_nCanvasWidth);
    int height = Convert(m_nNaturalBottom - m_nY, m_nControlHeight, m_nCanvasHeight);
    PlaceItem(RECT{r.left, r.top, r.left + width, r.top + height});
}

void CWndSetSourcePos::MoveToDefaultPosition()
{
    if (!m_pCanvas) return;
    RECT r = ItemInCanvas();
    int width = r.right - r.left, height = r.bottom - r.top;
    int left = (m_pCanvas->GetWidth() - width) / 2;
    int bottom = m_pCanvas->GetHeight() - kDefaultBottomGap;
    // Built upwards from the bottom edge, so the item keeps its current size and its top follows
    // from the height.
    PlaceItem(RECT{left, bottom - height, left + width, bottom});
}

// Control pixels back to canvas units, by the canvas's size on screen now.
void CWndSetSourcePos::OnOK()
{
    // Without the controls the fields keep the values of SetSourceInfo, and those are what the
    // opener reads.
    if (m_pItem && m_pCanvas) {
        RECT r = m_pItem->GetPos();
        RECT c = m_pCanvas->GetPos();
        m_nControlWidth = c.right - c.left;
        m_nControlHeight = c.bottom - c.top;
        m_nX = Convert(r.left - c.left, m_nCanvasWidth, m_nControlWidth);
        // Converted as a length of its own, so the stored width does not depend on where the item
        // stands. A canvas without width gives 0 through Convert.
        m_nItemWidth = Convert(r.right - r.left, m_nCanvasWidth, m_nControlWidth);
        m_nY = Convert(r.top - c.top, m_nCanvasHeight, m_nControlHeight);
        m_nItemHeight = Convert(r.bottom - r.top, m_nCanvasHeight, m_nControlHeight);
    }
    POSLOG(LOG_SAY, L"CWndSetSourcePos::OnOK (%d, %d) %dx%d", m_nX, m_nY, m_nItemWidth, m_nItemHeight);
    Close(1);
}
