/*
 * Puts a Qt input widget inside a control's frame and keeps the two in step. Settings are kept in
 * the control's fields, so those made before MakeWidget are applied when the widget is created.
 * Typing comes back through OnInputEdited and focus changes through OnInputFocus. A printable key
 * takes a detour: CInput holds the event, sends WM_CHAR to the window, and types the key only if
 * DoEvent calls DeliverTypedChar before that send returns.
 */
#include "UIEdit.h"
#include "private/ControlWidget.h"
#include "UIManager.h"
#include "UIRender.h"

#include "win32/WindowHandle.h"

#include <QFocusEvent>
#include <QIntValidator>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>

namespace DuiLib {

namespace {

QString Q(LPCTSTR text) { return QString::fromWCharArray(text ? text : L""); }

// Enter and Esc first reach the window's filters, as keys of a child window do.
bool OfferKeyToWindow(CEditUI* owner, QKeyEvent* event)
{
    CPaintManagerUI* manager = owner->GetManager();
    int vk = VirtualKeyOf(event);
    if (!manager || (vk != VK_RETURN && vk != VK_ESCAPE)) return false;
    // The filters' answer is not used: true means only that the key was offered, and keyPressEvent
    // decides what follows.
    CPaintManagerUI::TranslateMessage(manager->GetPaintWindow(), WM_KEYDOWN, vk, 0);
    return true;
}

// A press lands on the Qt child in the child's own coordinates. The window first gets a mouse move
// in host coordinates, so it has the pointer's place before the input handles the click.
void NoteMouse(CEditUI* owner, QWidget* input, QMouseEvent* event)
{
    CPaintManagerUI* manager = owner->GetManager();
    QWidget* host = manager ? manager->GetHostWidget() : nullptr;
    if (!host) return;
    QPoint p = input->mapTo(host, event->pos());
    SendMessageW(manager->GetPaintWindow(), WM_MOUSEMOVE, 0, MAKELPARAM(p.x(), p.y()));
}

// The input's side of a typed character that went to the window first.
class ITypedChar {
public:
    // Lets the character the window passed on reach the input; false when none waits.
    virtual bool DeliverTypedChar() = 0;
    // Where the caret and the selection are.
    virtual void GetSelection(long& start, long& end) const = 0;

protected:
    // Protected and not virtual, so an input cannot be deleted through this interface.
    ~ITypedChar() = default;
};

// QLineEdit gives -1 as the selection start when nothing is selected, so the caret stands in.
// QTextCursor already returns the caret in that case, so the overloads for QPlainTextEdit need no
// test.
int SelectionStart(const QLineEdit* line) { return line->hasSelectedText() ? line->selectionStart() : line->cursorPosition(); }
int SelectionEnd(const QLineEdit* line) { return line->hasSelectedText() ? line->selectionEnd() : line->cursorPosition(); }
int SelectionStart(const QPlainTextEdit* text) { return text->textCursor().selectionStart(); }
int SelectionEnd(const QPlainTextEdit* text) { return text->textCursor().selectionEnd(); }

// One wrapper for both Qt inputs. A class template cannot have Qt signals of its own, so it
// reports to its owner by direct calls.
template <class Base>
class CInput : public Base, public ITypedChar {
public:
    CInput(CEditUI* owner, QWidget* parent) : Base(parent), m_pOwner(owner) {}
    void Detach() { m_pOwner = nullptr; }
    bool wantReturn = false;

    bool DeliverTypedChar() override
    {
        QKeyEvent* typed = m_pTyped;
        if (!typed) return false;
        // Cleared before the key is handled, so one key press is typed at most once even if
        // another WM_CHAR arrives meanwhile.
        m_pTyped = nullptr;
        Base::keyPressEvent(typed);
        return true;
    }
    void GetSelection(long& start, long& end) const override
    {
        start = SelectionStart(this);
        end = SelectionEnd(this);
    }

protected:
    void focusInEvent(QFocusEvent* e) override
    {
        Base::focusInEvent(e);
        if (m_pOwner) m_pOwner->OnInputFocus(true);
    }
    void focusOutEvent(QFocusEvent* e) override
    {
        Base::focusOutEvent(e);
        if (m_pOwner) m_pOwner->OnInputFocus(false);
    }
    void mousePressEvent(QMouseEvent* e) override
    {
        if (m_pOwner) NoteMouse(m_pOwner, this, e);
        Base::mousePressEvent(e);
    }
    void keyPressEvent(QKeyEvent* e) override
    {
        // Enter without wantReturn ends here with a "return" notification, and Esc ends here too.
        // With wantReturn, Enter goes on: its text is a control character, not a printable one, so
        // OfferCharToWindow declines and Base inserts the line break.
        if (m_pOwner && OfferKeyToWindow(m_pOwner, e)) {
            if (VirtualKeyOf(e) == VK_RETURN && !wantReturn) {
                if (m_pOwner->GetManager()) m_pOwner->GetManager()->SendNotify(m_pOwner, DUI_MSGTYPE_RETURN);
                return;
            }
            if (VirtualKeyOf(e) == VK_ESCAPE) return;
        }
        if (OfferCharToWindow(e)) return;
        Base::keyPressEvent(e);
    }

private:
    // A printable character reaches the input only through the window's WM_CHAR,
    // as on a windowless edit, so that the window's message hook may drop it.
    bool OfferCharToWindow(QKeyEvent* e)
    {
        CPaintManagerUI* manager = m_pOwner ? m_pOwner->GetManager() : nullptr;
        QString text = e->text();
        bool plain = !(e->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
        // Only a single printable character takes the detour. Ctrl+C, the arrow keys, Backspace
        // and characters made of two UTF-16 units go straight to Base.
        if (!manager || !plain || text.size() != 1 || !text[0].isPrint()) return false;
        // The key came to this input, so the window's focus is here whatever it noted.
        if (manager->GetFocus() != m_pOwner) manager->SetFocus(m_pOwner);
        // When the manager still has its focus elsewhere, the character would not come back to
        // this input, so the key is handled directly instead.
        if (manager->GetFocus() != m_pOwner) return false;
        // The event lives only as long as this key press. SendMessageW returns after the window
        // has handled the message, so the pointer is valid for the whole time it is set.
        m_pTyped = e;
        SendMessageW(manager->GetPaintWindow(), WM_CHAR, text[0].unicode(), 0);
        m_pTyped = nullptr;   // not delivered: the window dropped it
        return true;
    }

    CEditUI* m_pOwner;
    // Set only while OfferCharToWindow is sending; null means DeliverTypedChar has nothing to
    // type.
    QKeyEvent* m_pTyped = nullptr;
};

typedef CInput<QLineEdit> CLineInput;
typedef CInput<QPlainTextEdit> CTextInput;

} // namespace

CEditUI::CEditUI()
{
    m_uTextStyle = DT_SINGLELINE | DT_VCENTER;
    m_rcTextPadding = RECT{4, 3, 4, 3};
}

void* CEditUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"Edit") == 0) return this;
    return CLabelUI::GetInterface(pstrName);
}

QWidget* CEditUI::MakeWidget(QWidget* parent)
{
    QWidget* frame = CControlUI::MakeWidget(parent);
    auto* input = new CLineInput(this, frame);
    input->setFrame(false);
    // ClickFocus keeps the input out of Qt's own Tab order; focus given by the window arrives
    // through DoEvent.
    input->setFocusPolicy(Qt::ClickFocus);
    // Qt emits textEdited for typing but not for setText, which is why text set from code sends no
    // notification.
    QObject::connect(input, &QLineEdit::textEdited, [this] { OnInputEdited(); });
    m_pInput = input;
    ApplyToInput();
    return frame;
}

// Does nothing until MakeWidget has set m_pInput. The part under the cast is for the line edit; a
// rich edit takes only its font and colours here.
void CEditUI::ApplyToInput()
{
    if (!m_pInput) return;
    m_pInput->setFont(m_pManager ? m_pManager->GetFont(m_iFont) : CPaintManagerUI::GetDefaultFont());
    ApplyColors();
    if (auto* line = dynamic_cast<QLineEdit*>(m_pInput)) {
        // setText moves the caret to the end and drops the selection, so it is skipped when the
        // text is already the same.
        if (line->text() != Q(m_sText)) line->setText(Q(m_sText));
        // A limit of 0 means none was set, and the line then gets 32767, QLineEdit's own default.
        line->setMaxLength(m_uMaxChar > 0 ? (int)m_uMaxChar : 32767);
        line->setReadOnly(m_bReadOnly);
        line->setEchoMode(m_bPassword ? QLineEdit::Password : QLineEdit::Normal);
        line->setValidator(m_bNumberOnly ? new QRegularExpressionValidator(QRegularExpression("[0-9]*"), line) : nullptr);
        Qt::Alignment align = (m_uTextStyle & DT_CENTER) ? Qt::AlignHCenter : (m_uTextStyle & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
        line->setAlignment(align | Qt::AlignVCenter);
    }
}

CDuiString CEditUI::GetText() const
{
    // Once the widget exists it holds the current text; m_sText serves before that.
    if (auto* line = dynamic_cast<QLineEdit*>(m_pInput)) return CDuiString(line->text().toStdWString());
    return m_sText;
}

void CEditUI::SetText(LPCTSTR pstrText)
{
    m_sText = pstrText;
    if (auto* line = dynamic_cast<QLineEdit*>(m_pInput)) line->setText(Q(pstrText));
    Invalidate();
}

void CEditUI::SetEnabled(bool bEnable)
{
    CLabelUI::SetEnabled(bEnable);
    ApplyColors();
}

// The style sheet's colour outranks the palette's disabled one: a disabled edit
// shows the skin's disabled text colour itself, when the skin gives one.
void CEditUI::ApplyColors()
{
    if (!m_pInput) return;
    // A colour of 0 means none was set and gives black.
    DWORD text = m_dwTextColor ? m_dwTextColor : 0xFF000000;
    if (!IsEnabled() && m_dwDisabledTextColor) text = m_dwDisabledTextColor;
    // The style sheet takes six hex digits, so the alpha byte is masked off and short values are
    // padded with zeros: 0xFF0000FF becomes #0000ff.
    m_pInput->setStyleSheet(QString("background: #%1; color: #%2; border: none;")
                                .arg(m_dwEditBkColor & 0xFFFFFF, 6, 16, QChar('0'))
                                .arg(text & 0xFFFFFF, 6, 16, QChar('0')));
    m_pInput->setEnabled(IsEnabled());
}

void CEditUI::SetMaxChar(UINT uMax)
{
    m_uMaxChar = uMax;
    ApplyToInput();
}

void CEditUI::SetReadOnly(bool bReadOnly)
{
    m_bReadOnly = bReadOnly;
    ApplyToInput();
}

void CEditUI::SetPasswordMode(bool bPasswordMode)
{
    m_bPassword = bPasswordMode;
    ApplyToInput();
}

void CEditUI::SetNumberOnly(bool bNumberOnly)
{
    m_bNumberOnly = bNumberOnly;
    ApplyToInput();
}

void CEditUI::SetSel(long nStartChar, long nEndChar)
{
    auto* line = dynamic_cast<QLineEdit*>(m_pInput);
    if (!line) return;
    int length = line->text().size();
    // A negative or too large end means the end of the text: with 5 characters, SetSel(0, -1)
    // selects 5 characters from 0.
    if (nEndChar < 0 || nEndChar > length) nEndChar = length;
    if (nStartChar < 0) nStartChar = 0;
    line->setSelection((int)nStartChar, (int)(nEndChar - nStartChar));
}

void CEditUI::SetPos(RECT rc, bool bNeedInvalidate)
{
    CLabelUI::SetPos(rc, bNeedInvalidate);
    if (!m_pInput) return;
    // The typing field stays inside the frame: over it, it would cut the frame's
    // top and bottom lines (leaving brackets) and write over its left line.
    int left = std::max<int>(m_rcTextPadding.left, m_nBorderSize + 2);
    int right = std::max<int>(m_rcTextPadding.right, m_nBorderSize + 2);
    int top = std::max<int>(m_rcTextPadding.top, m_nBorderSize);
    int bottom = std::max<int>(m_rcTextPadding.bottom, m_nBorderSize);
    m_pInput->setGeometry(left, top, std::max<int>(0, GetWidth() - left - right),
                          std::max<int>(0, GetHeight() - top - bottom));
}

void CEditUI::SetVisible(bool bVisible)
{
    CLabelUI::SetVisible(bVisible);
}

void CEditUI::DoEvent(TEventUI& event)
{
    if (event.Type == UIEVENT_SETFOCUS) {
        m_bFocused = true;
        // The hasFocus test ends the exchange between window focus and Qt focus: after a click the
        // input already has the focus when OnInputFocus tells the manager, so there is nothing
        // left to do here.
        if (m_pInput && !m_pInput->hasFocus()) m_pInput->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (event.Type == UIEVENT_KILLFOCUS) {
        m_bFocused = false;
        return;
    }
    if (event.Type == UIEVENT_KEYDOWN && event.chKey == VK_RETURN) {
        if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_RETURN);
        return;
    }
    if (event.Type == UIEVENT_CHAR) {
        // The window let the character through. If no key press is waiting, nothing is typed.
        if (auto* input = dynamic_cast<ITypedChar*>(m_pInput)) input->DeliverTypedChar();
        return;
    }
    CLabelUI::DoEvent(event);
}

void CEditUI::GetSel(long& nStartChar, long& nEndChar) const
{
    // Both stay 0 while there is no input widget.
    nStartChar = nEndChar = 0;
    if (auto* input = dynamic_cast<const ITypedChar*>(m_pInput)) input->GetSelection(nStartChar, nEndChar);
}

void CEditUI::OnInputFocus(bool focused)
{
    if (!m_pManager) return;
    // The manager is told only when it disagrees, or the two focus systems would keep calling each
    // other. On a loss, focus is cleared only if it is still this edit's, so a control that has
    // taken it meanwhile keeps it.
    if (focused && m_pManager->GetFocus() != this) m_pManager->SetFocus(this);
    if (!focused && m_pManager->GetFocus() == this) m_pManager->SetFocus(nullptr);
}

void CEditUI::OnInputEdited()
{
    // GetText is virtual, so this reads whichever input widget is there. The copy has to be fresh,
    // because ApplyToInput compares it with the line's text and would put an old copy over what
    // the user typed.
    m_sText = GetText();
    if (m_pManager) m_pManager->SendNotify(this, DUI_MSGTYPE_TEXTCHANGED);
}

void CEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"readonly") SetReadOnly(ParseBool(pstrValue));
    else if (name == L"password") SetPasswordMode(ParseBool(pstrValue));
    else if (name == L"numberonly") SetNumberOnly(ParseBool(pstrValue));
    else if (name == L"maxchar") SetMaxChar((UINT)wcstoul(pstrValue, nullptr, 10));
    else if (name == L"nativebkcolor") SetNativeEditBkColor(CRenderEngine::ParseColor(pstrValue));
    else {
        // Label attributes such as font, align and textcolor only change fields, so the input is
        // brought up to date afterwards.
        CLabelUI::SetAttribute(pstrName, pstrValue);
        ApplyToInput();
    }
}

CRichEditUI::CRichEditUI()
{
    // 0 turns off the length check in the textChanged handler, in place of the 255 a line edit
    // starts with.
    m_uMaxChar = 0;
    m_uTextStyle = DT_WORDBREAK;
}

void* CRichEditUI::GetInterface(LPCTSTR pstrName)
{
    if (pstrName && wcscmp(pstrName, L"RichEdit") == 0) return this;
    return CEditUI::GetInterface(pstrName);
}

QWidget* CRichEditUI::MakeWidget(QWidget* parent)
{
    QWidget* frame = CControlUI::MakeWidget(parent);
    auto* input = new CTextInput(this, frame);
    input->setFrameStyle(0);
    input->setFocusPolicy(Qt::ClickFocus);
    input->wantReturn = m_bWantReturn;
    // Filled before textChanged is connected, so the starting text does not count as an edit.
    input->setPlainText(Q(m_sText));
    input->setReadOnly(m_bReadOnly);
    QObject::connect(input, &QPlainTextEdit::textChanged, [this, input] {
        if (input->signalsBlocked()) return;
        QString text = input->toPlainText();
        if (m_uMaxChar > 0 && text.size() > (int)m_uMaxChar) {
            // Cutting the text would emit textChanged again from inside this handler. With a limit
            // of 5, "abcdefg" becomes "abcde"; replacing the text resets the caret, so it is then
            // put at the end.
            QSignalBlocker block(input);
            input->setPlainText(text.left((int)m_uMaxChar));
            input->moveCursor(QTextCursor::End);
        }
        OnInputEdited();
    });
    // SetWordWrap and ApplyToInput reach the widget through this field, so it is set before they
    // are called.
    m_pInput = input;
    SetWordWrap(m_bWordWrap);
    CEditUI::ApplyToInput();
    return frame;
}

CDuiString CRichEditUI::GetText() const
{
    if (auto* text = dynamic_cast<QPlainTextEdit*>(m_pInput)) return CDuiString(text->toPlainText().toStdWString());
    return m_sText;
}

void CRichEditUI::SetText(LPCTSTR pstrText)
{
    m_sText = pstrText;
    if (auto* text = dynamic_cast<QPlainTextEdit*>(m_pInput)) {
        // Unlike textEdited on the line edit, textChanged is also emitted for text set from code,
        // so it is blocked to keep this call from sending a notification.
        QSignalBlocker block(text);
        text->setPlainText(Q(pstrText));
    }
}

void CRichEditUI::SetWordWrap(bool bWordWrap)
{
    m_bWordWrap = bWordWrap;
    if (auto* text = dynamic_cast<QPlainTextEdit*>(m_pInput)) {
        // Unwrapped, a long line (a path) scrolls with the caret as in a line edit: a
        // bar would cover the text of a one-line field.
        text->setLineWrapMode(bWordWrap ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
        text->setHorizontalScrollBarPolicy(bWordWrap ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    }
}

void CRichEditUI::SetSel(long nStartChar, long nEndChar)
{
    auto* text = dynamic_cast<QPlainTextEdit*>(m_pInput);
    if (!text) return;
    QTextCursor cursor = text->textCursor();
    int length = text->toPlainText().size();
    if (nEndChar < 0 || nEndChar > length) nEndChar = length;
    // The first call places caret and anchor together and the second moves only the caret; the
    // text between them is the selection.
    cursor.setPosition((int)std::max(0L, nStartChar));
    cursor.setPosition((int)nEndChar, QTextCursor::KeepAnchor);
    text->setTextCursor(cursor);
}

void CRichEditUI::SetAttribute(LPCTSTR pstrName, LPCTSTR pstrValue)
{
    std::wstring name = pstrName;
    if (name == L"want return" || name == L"wantreturn") SetWantReturn(ParseBool(pstrValue));
    else if (name == L"wordwrap") SetWordWrap(ParseBool(pstrValue));
    else CEditUI::SetAttribute(pstrName, pstrValue);
}

} // namespace DuiLib
