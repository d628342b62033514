// Drawing helpers: colours, borders, image strings and text, in client coordinates.
#pragma once
#include "UIDefine.h"

namespace DuiLib {

class CRenderEngine {
public:
    // "#AARRGGBB", "0xAARRGGBB" or "AARRGGBB"; a colour without alpha draws nothing.
    static DWORD ParseColor(LPCTSTR pstrValue);
    static void DrawColor(HDC hDC, const RECT& rc, DWORD color);
    static void DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor);
    // An image string is a name ("a.png") or attributes: file='a.png' source='l,t,r,b'
    // dest='l,t,r,b' corner='l,t,r,b' fade='0..255'. dest is relative to rcItem.
    // pDrawn, when given, gets the picture drawn.
    static bool DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT& rcPaint,
                                LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr, SharedPicture* pDrawn = nullptr);
    // DT_ styles; with DT_CALCRECT the rectangle is set to the text's extent instead.
    static void DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                         int iFont, UINT uStyle);
    static SIZE GetTextSize(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle = DT_SINGLELINE);
};

// The image string of a picture file drawn over the whole control: file='path',
// or file="path" when the path holds a single quote; empty when it holds both.
CDuiString ImageFileString(LPCTSTR path);

// "l,t,r,b" and "cx,cy" attribute values.
RECT ParseRect(LPCTSTR pstrValue);
SIZE ParseSize(LPCTSTR pstrValue);
bool ParseBool(LPCTSTR pstrValue);

} // namespace DuiLib
