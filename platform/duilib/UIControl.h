// The base of every control: name, text, geometry, state, attributes, events and
// painting. Each control owns one Qt widget placed at its rectangle.
#pragma once
#include "UIDefine.h"

#include <QPointer>
#include <QWidget>

namespace DuiLib {

// The skin check: the last attribute name that no control of a SetAttribute chain
// knew; reading it clears it. UI thread.
std::wstring TakeUnknownAttribute();

class CControlUI {
public:
    CControlUI();
    virtual ~CControlUI();

    virtual CDuiString GetName() const { return m_sName; }
    virtual void SetName(LPCTSTR pstrName) { m_sName = pstrName; }
    virtual LPCTSTR GetClass() const { return L"ControlUI"; }
    virtual void* GetInterface(LPCTSTR pstrName);
    virtual UINT GetControlFlags() const { return 0; }
    virtual bool Activate();
    virtual CPaintManagerUI* GetManager() const { return m_pManager; }
    virtual void SetManager(CPaintManagerUI* pManager, CControlUI* pParent, bool bInit = true);
    virtual CControlUI* GetParent() const { return m_pParent; }

    virtual CDuiString GetText() const { return m_sText; }
    virtual void SetText(LPCTSTR pstrText);
    CDuiString GetToolTip() const { return m_sToolTip; }
    void SetToolTip(LPCTSTR pstrText);
    CDuiString GetUserData() const { return m_sUserData; }
    void SetUserData(LPCTSTR pstrText) { m_sUserData = pstrText; }
    UINT_PTR GetTag() const { return m_pTag; }
    void SetTag(UINT_PTR pTag) { m_pTag = pTag; }

    DWORD GetBkColor() const { return m_dwBackColor; }
    void SetBkColor(DWORD dwBackColor);
    LPCTSTR GetBkImage() const { return m_sBkImage; }
    void SetBkImage(LPCTSTR pStrImage);
    void SetBorderColor(DWORD dwBorderColor);
    void SetBorderSize(int nSize);

    virtual const RECT& GetPos() const { return m_rcItem; }
    virtual void SetPos(RECT rc, bool bNeedInvalidate = true);
    int GetWidth() const { return m_rcItem.right - m_rcItem.left; }
    int GetHeight() const { return m_rcItem.bottom - m_rcItem.top; }
    int GetX() const { return m_rcItem.left; }
    int GetY() const { return m_rcItem.top; }
    RECT GetPadding() const { return m_rcPadding; }
    void SetPadding(RECT rcPadding);
    SIZE GetFixedXY() const { return m_cXY; }
    void SetFixedXY(SIZE szXY);
    int GetFixedWidth() const { return m_cxyFixed.cx; }
    void SetFixedWidth(int cx);
    int GetFixedHeight() const { return m_cxyFixed.cy; }
    void SetFixedHeight(int cy);
    int GetMinWidth() const { return m_cxyMin.cx; }
    void SetMinWidth(int cx);
    int GetMaxWidth() const { return m_cxyMax.cx; }
    void SetMaxWidth(int cx);
    int GetMinHeight() const { return m_cxyMin.cy; }
    void SetMinHeight(int cy);
    int GetMaxHeight() const { return m_cxyMax.cy; }
    void SetMaxHeight(int cy);
    bool IsFloat() const { return m_bFloat; }
    void SetFloat(bool bFloat = true);

    // Visible only when this control and every parent are.
    virtual bool IsVisible() const { return m_bVisible && m_bInternVisible; }
    virtual void SetVisible(bool bVisible = true);
    virtual void SetInternVisible(bool bVisible = true);
    virtual bool IsEnabled() const { return m_bEnabled; }
    virtual void SetEnabled(bool bEnable = true);
    virtual bool IsMouseEnabled() const { return m_bMouseEnabled; }
    virtual void SetMouseEnabled(bool bEnable = true) { m_bMouseEnabled = bEnable; }
    virtual bool IsKeyboardEnabled() const { return m_bKeyboardEnabled; }
    virtual void SetKeyboardEnabled(bool bEnable = true) { m_bKeyboardEnabled = bEnable; }
    virtual bool IsFocused() const { return m_bFocused; }
    virtual void SetFocus();
    bool IsContextMenuUsed() const { return m_bMenuUsed; }
    void SetContextMenuUsed(bool bMenuUsed) { m_bMenuUsed = bMenuUsed; }
    CDuiString GetVirtualWnd() const;

    virtual CControlUI* FindControl(FINDCONTROLPROC Proc, void* pData, UINT uFlags);
    void Invalidate();
    bool IsUpdateNeeded() const { return m_bUpdateNeeded; }
    void NeedUpdate();
    void NeedParentUpdate();

    virtual void Init();
    virtual void DoInit() {}
    virtual void Event(TEventUI& event);
    virtual void DoEvent(TEventUI& event);
    virtual void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue);
    void ApplyAttributeList(LPCTSTR pstrList);
    virtual SIZE EstimateSize(SIZE szAvailable);

    virtual void DoPaint(HDC hDC, const RECT& rcPaint);
    virtual void PaintBkColor(HDC hDC);
    virtual void PaintBkImage(HDC hDC);
    virtual void PaintStatusImage(HDC hDC) {}
    virtual void PaintText(HDC hDC) {}
    virtual void PaintBorder(HDC hDC);
    bool DrawImage(HDC hDC, LPCTSTR pStrImage, LPCTSTR pStrModify = nullptr);

    // The Qt widget of this control (made when it joins a window).
    QWidget* GetWidget() const { return m_pWidget.data(); }
    // Paints through the widget; the pictures drawn are held until the next paint.
    void PaintFromWidget(HDC hDC, const RECT& rcPaint);

protected:
    // The widget made for this control; edits make their own input widget.
    virtual QWidget* MakeWidget(QWidget* parent);
    void PlaceWidget();

    CPaintManagerUI* m_pManager = nullptr;
    CControlUI* m_pParent = nullptr;
    QPointer<QWidget> m_pWidget;
    CDuiString m_sName, m_sText, m_sToolTip, m_sUserData, m_sVirtualWnd, m_sBkImage;
    // What the last paint drew: the picture cache gives back no picture on screen.
    std::vector<SharedPicture> m_drawnPictures;
    UINT_PTR m_pTag = 0;
    bool m_bUpdateNeeded = true;
    bool m_bMenuUsed = false;
    bool m_bVisible = true, m_bInternVisible = true, m_bEnabled = true;
    bool m_bMouseEnabled = true, m_bKeyboardEnabled = true, m_bFocused = false, m_bFloat = false;
    bool m_bSetPos = false;
    RECT m_rcItem{0, 0, 0, 0};
    RECT m_rcPadding{0, 0, 0, 0};
    SIZE m_cXY{0, 0};
    SIZE m_cxyFixed{0, 0};
    SIZE m_cxyMin{0, 0};
    SIZE m_cxyMax{9999, 9999};
    DWORD m_dwBackColor = 0, m_dwBorderColor = 0;
    int m_nBorderSize = 0;
    SIZE m_cxyBorderRound{0, 0};
};

} // namespace DuiLib
