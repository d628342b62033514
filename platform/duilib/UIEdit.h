// Text input: the one-line edit and the rich edit, each over a Qt input widget.
// Typing sends "textchanged"; Enter sends "return"; focus sends "setfocus" and
// "killfocus". Text set from code sends nothing. A typed character first goes to
// the window as WM_CHAR and reaches the edit only when the window passes it on.
#pragma once
#include "UILabel.h"

namespace DuiLib {

class CEditUI : public CLabelUI {
public:
    CEditUI();
    LPCTSTR GetClass() const override { return L"EditUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    UINT GetControlFlags() const override { return IsEnabled() ? UIFLAG_SETCURSOR | UIFLAG_TABSTOP : 0; }

    CDuiString GetText() const override;
    void SetText(LPCTSTR pstrText) override;
    void SetEnabled(bool bEnable = true) override;
    void SetMaxChar(UINT uMax);
    UINT GetMaxChar() const { return m_uMaxChar; }
    void SetReadOnly(bool bReadOnly);
    bool IsReadOnly() const { return m_bReadOnly; }
    void SetPasswordMode(bool bPasswordMode);
    void SetNumberOnly(bool bNumberOnly);
    bool IsNumberOnly() const { return m_bNumberOnly; }
    virtual void SetSel(long nStartChar, long nEndChar);
    void SetSelAll() { SetSel(0, -1); }
    // The selection, or the caret twice when nothing is selected.
    void GetSel(long& nStartChar, long& nEndChar) const;
    void SetNativeEditBkColor(DWORD dwBkColor) { m_dwEditBkColor = dwBkColor; }

    void SetPos(RECT rc, bool bNeedInvalidate = true) override;
    void SetVisible(bool bVisible = true) override;
    void DoEvent(TEventUI& event) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;
    void PaintText(HDC hDC) override {}

    // From the input widget.
    void OnInputFocus(bool focused);
    void OnInputEdited();

protected:
    QWidget* MakeWidget(QWidget* parent) override;
    void ApplyToInput();
    void ApplyColors();

    UINT m_uMaxChar = 255;
    bool m_bReadOnly = false, m_bPassword = false, m_bNumberOnly = false;
    DWORD m_dwEditBkColor = 0xFFFFFFFF;
    QWidget* m_pInput = nullptr;
};

class CRichEditUI : public CEditUI {
public:
    CRichEditUI();
    LPCTSTR GetClass() const override { return L"RichEditUI"; }
    void* GetInterface(LPCTSTR pstrName) override;
    CDuiString GetText() const override;
    void SetText(LPCTSTR pstrText) override;
    long GetTextLength() const { return GetText().GetLength(); }
    void SetLimitText(int iChars) { SetMaxChar((UINT)iChars); }
    bool IsWantReturn() const { return m_bWantReturn; }
    void SetWantReturn(bool bWantReturn = true) { m_bWantReturn = bWantReturn; }
    void SetWordWrap(bool bWordWrap = true);
    void SetSel(long nStartChar, long nEndChar) override;
    void SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue) override;

protected:
    QWidget* MakeWidget(QWidget* parent) override;
    bool m_bWantReturn = false, m_bWordWrap = true;
};

} // namespace DuiLib
