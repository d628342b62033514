#include "UIRender.h"
#include "private/SkinStore.h"
#include "UIManager.h"

#include <QFontMetrics>
#include <QPainter>
#include <QString>
#include <QTextOption>

#include <cwchar>

namespace DuiLib {

namespace {

QColor ToQColor(DWORD c) { return QColor((c >> 16) & 0xFF, (c >> 8) & 0xFF, c & 0xFF, (c >> 24) & 0xFF); }
QRect ToQRect(const RECT& r) { return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top); }

struct stImageAttributes {
    std::wstring file;
    RECT source{0, 0, 0, 0};
    RECT dest{0, 0, 0, 0};
    RECT corner{0, 0, 0, 0};
    bool hasSource = false, hasDest = false;
    int fade = 255;
};

// Reads "key='value' ..." pairs; a string without '=' is a bare file name.
void ParseImageString(const std::wstring& text, stImageAttributes& attrs)
{
    if (text.find(L'=') == std::wstring::npos) {
        attrs.file = text;
        return;
    }
    size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && iswspace(text[i])) ++i;
        size_t eq = text.find(L'=', i);
        if (eq == std::wstring::npos) break;
        std::wstring key = text.substr(i, eq - i);
        while (!key.empty() && iswspace(key.back())) key.pop_back();
        size_t open = eq + 1;
        while (open < text.size() && iswspace(text[open])) ++open;
        if (open >= text.size()) break;
        wchar_t quote = text[open];
        std::wstring value;
        if (quote == L'\'' || quote == L'"') {
            size_t close = text.find(quote, open + 1);
            if (close == std::wstring::npos) close = text.size();
            value = text.substr(open + 1, close - open - 1);
            i = close + 1;
        } else {
            size_t end = open;
            while (end < text.size() && !iswspace(text[end])) ++end;
            value = text.substr(open, end - open);
            i = end;
        }
        if (key == L"file" || key == L"res") attrs.file = value;
        else if (key == L"source") attrs.source = ParseRect(value.c_str()), attrs.hasSource = true;
        else if (key == L"dest") attrs.dest = ParseRect(value.c_str()), attrs.hasDest = true;
        else if (key == L"corner") attrs.corner = ParseRect(value.c_str());
        else if (key == L"fade") attrs.fade = (int)wcstol(value.c_str(), nullptr, 10);
    }
}

void DrawNineSlice(QPainter* p, const QImage& image, const QRect& dst, const QRect& src, const RECT& c)
{
    if (c.left == 0 && c.top == 0 && c.right == 0 && c.bottom == 0) {
        p->drawImage(dst, image, src);
        return;
    }
    int xs[4] = {src.left(), src.left() + c.left, src.right() + 1 - c.right, src.right() + 1};
    int ys[4] = {src.top(), src.top() + c.top, src.bottom() + 1 - c.bottom, src.bottom() + 1};
    int xd[4] = {dst.left(), dst.left() + c.left, dst.right() + 1 - c.right, dst.right() + 1};
    int yd[4] = {dst.top(), dst.top() + c.top, dst.bottom() + 1 - c.bottom, dst.bottom() + 1};
    for (int row = 0; row < 3; ++row)
        for (int col = 0; col < 3; ++col) {
            QRect s(QPoint(xs[col], ys[row]), QPoint(xs[col + 1] - 1, ys[row + 1] - 1));
            QRect d(QPoint(xd[col], yd[row]), QPoint(xd[col + 1] - 1, yd[row + 1] - 1));
            if (s.isValid() && d.isValid()) p->drawImage(d, image, s);
        }
}

QFont FontOf(CPaintManagerUI* pManager, int iFont)
{
    if (pManager) return pManager->GetFont(iFont);
    return CPaintManagerUI::GetDefaultFont();
}

} // namespace

RECT ParseRect(LPCTSTR pstrValue)
{
    RECT rc{0, 0, 0, 0};
    if (!pstrValue) return rc;
    wchar_t* end = nullptr;
    rc.left = (LONG)wcstol(pstrValue, &end, 10);
    if (end && *end == L',') rc.top = (LONG)wcstol(end + 1, &end, 10);
    if (end && *end == L',') rc.right = (LONG)wcstol(end + 1, &end, 10);
    if (end && *end == L',') rc.bottom = (LONG)wcstol(end + 1, &end, 10);
    return rc;
}

SIZE ParseSize(LPCTSTR pstrValue)
{
    SIZE sz{0, 0};
    if (!pstrValue) return sz;
    wchar_t* end = nullptr;
    sz.cx = (LONG)wcstol(pstrValue, &end, 10);
    if (end && *end == L',') sz.cy = (LONG)wcstol(end + 1, &end, 10);
    return sz;
}

bool ParseBool(LPCTSTR pstrValue) { return pstrValue && wcscmp(pstrValue, L"true") == 0; }

DWORD CRenderEngine::ParseColor(LPCTSTR pstrValue)
{
    if (!pstrValue) return 0;
    while (*pstrValue == L' ' || *pstrValue == L'#') ++pstrValue;
    if (pstrValue[0] == L'0' && (pstrValue[1] == L'x' || pstrValue[1] == L'X')) pstrValue += 2;
    return (DWORD)wcstoul(pstrValue, nullptr, 16);
}

void CRenderEngine::DrawColor(HDC hDC, const RECT& rc, DWORD color)
{
    if (!hDC || color <= 0x00FFFFFF) return;
    hDC->fillRect(ToQRect(rc), ToQColor(color));
}

void CRenderEngine::DrawRect(HDC hDC, const RECT& rc, int nSize, DWORD dwPenColor)
{
    if (!hDC || nSize <= 0 || dwPenColor <= 0x00FFFFFF) return;
    QColor c = ToQColor(dwPenColor);
    QRect r = ToQRect(rc);
    hDC->fillRect(QRect(r.left(), r.top(), r.width(), nSize), c);
    hDC->fillRect(QRect(r.left(), r.bottom() + 1 - nSize, r.width(), nSize), c);
    hDC->fillRect(QRect(r.left(), r.top(), nSize, r.height()), c);
    hDC->fillRect(QRect(r.right() + 1 - nSize, r.top(), nSize, r.height()), c);
}

CDuiString ImageFileString(LPCTSTR path)
{
    std::wstring file = path ? path : L"";
    bool single = file.find(L'\'') != std::wstring::npos, doubled = file.find(L'"') != std::wstring::npos;
    if (file.empty() || (single && doubled)) return CDuiString();
    std::wstring quote = single ? L"\"" : L"'";
    return CDuiString((L"file=" + quote + file + quote).c_str());
}

bool CRenderEngine::DrawImageString(HDC hDC, CPaintManagerUI* pManager, const RECT& rcItem, const RECT&,
                                    LPCTSTR pStrImage, LPCTSTR pStrModify, SharedPicture* pDrawn)
{
    if (!pStrImage || !*pStrImage) return false;
    stImageAttributes attrs;
    ParseImageString(pStrImage, attrs);
    if (pStrModify) ParseImageString(pStrModify, attrs);
    QRect dst = ToQRect(rcItem);
    if (attrs.hasDest)
        dst = QRect(rcItem.left + attrs.dest.left, rcItem.top + attrs.dest.top, attrs.dest.right - attrs.dest.left,
                    attrs.dest.bottom - attrs.dest.top);
    // The whole picture stretched over dst is decoded at dst's size: a large picture
    // costs its cell's memory, and drawing it again costs no scaling. A part of it or
    // a nine-slice needs its own pixels.
    bool whole = !attrs.hasSource && attrs.corner.left == 0 && attrs.corner.top == 0 && attrs.corner.right == 0 &&
                 attrs.corner.bottom == 0;
    // A cell not laid out yet draws nothing: its picture is asked for at its size later.
    if (hDC && dst.isEmpty()) return true;
    QSize size = whole && !dst.isEmpty() ? dst.size() : QSize();
    EPictureState state = EPictureState::Refused;
    SharedPicture image = pManager ? pManager->GetImageEx(attrs.file.c_str(), size, &state)
                                   : CSkinStore::Instance().Look(attrs.file, size, nullptr, &state);
    // Still decoding: an empty cell, and the image string is kept.
    if (!image) return state == EPictureState::Pending;
    if (!hDC) return true;
    if (pDrawn) *pDrawn = image;
    QRect src = attrs.hasSource ? ToQRect(attrs.source) : image->rect();
    src = src.intersected(image->rect());
    if (src.isEmpty() || dst.isEmpty()) return true;
    qreal opacity = hDC->opacity();
    hDC->setOpacity(opacity * attrs.fade / 255.0);
    hDC->setRenderHint(QPainter::SmoothPixmapTransform, true);
    DrawNineSlice(hDC, *image, dst, src, attrs.corner);
    hDC->setOpacity(opacity);
    return true;
}

void CRenderEngine::DrawText(HDC hDC, CPaintManagerUI* pManager, RECT& rc, LPCTSTR pstrText, DWORD dwTextColor,
                             int iFont, UINT uStyle)
{
    QString text = QString::fromWCharArray(pstrText ? pstrText : L"");
    QFont font = FontOf(pManager, iFont);
    QFontMetrics metrics(font);
    int flags = 0;
    flags |= (uStyle & DT_CENTER) ? Qt::AlignHCenter : (uStyle & DT_RIGHT) ? Qt::AlignRight : Qt::AlignLeft;
    flags |= (uStyle & DT_VCENTER) ? Qt::AlignVCenter : (uStyle & DT_BOTTOM) ? Qt::AlignBottom : Qt::AlignTop;
    bool single = (uStyle & DT_SINGLELINE) != 0;
    if (!single && (uStyle & DT_WORDBREAK)) flags |= Qt::TextWordWrap;
    QRect r = ToQRect(rc);
    if (uStyle & DT_CALCRECT) {
        QRect need = single ? QRect(0, 0, metrics.horizontalAdvance(text), metrics.height())
                            : metrics.boundingRect(QRect(0, 0, r.width() > 0 ? r.width() : 9999, 9999), flags, text);
        rc.right = rc.left + need.width();
        rc.bottom = rc.top + need.height();
        return;
    }
    if (!hDC || text.isEmpty()) return;
    if (single) text.replace('\n', ' ');
    if (uStyle & DT_END_ELLIPSIS) text = metrics.elidedText(text, Qt::ElideRight, r.width());
    hDC->setFont(font);
    hDC->setPen(ToQColor(dwTextColor | (dwTextColor <= 0x00FFFFFF ? 0xFF000000 : 0)));
    hDC->drawText(r, flags, text);
}

SIZE CRenderEngine::GetTextSize(CPaintManagerUI* pManager, LPCTSTR pstrText, int iFont, UINT uStyle)
{
    RECT rc{0, 0, 0, 0};
    DrawText(nullptr, pManager, rc, pstrText, 0, iFont, uStyle | DT_CALCRECT);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

} // namespace DuiLib
