#include "win32/Cursor.h"
#include "private/HostWidget.h"

#include <QApplication>
#include <QCursor>
#include <QImage>
#include <QPixmap>
#include <QPointer>

#include <map>

namespace {

struct stCursor {
    QCursor shape;
};

// The window whose WM_SETCURSOR is being handled (UI thread only).
CHostWidget* g_pCursorTarget = nullptr;

std::map<CHostWidget*, HCURSOR>& SetCursors()
{
    static std::map<CHostWidget*, HCURSOR> cursors;
    return cursors;
}

// Made once and kept for the process, as shared cursors are.
HCURSOR Standard(Qt::CursorShape shape)
{
    static auto* standard = new std::map<int, stCursor>;
    auto found = standard->find(shape);
    if (found == standard->end()) found = standard->emplace(shape, stCursor{QCursor(shape)}).first;
    return reinterpret_cast<HCURSOR>(&found->second);
}

CHostWidget* TargetWidget()
{
    if (g_pCursorTarget) return g_pCursorTarget;
    for (QWidget* w = QApplication::widgetAt(QCursor::pos()); w; w = w->parentWidget())
        if (auto* host = dynamic_cast<CHostWidget*>(w)) return host;
    return nullptr;
}

} // namespace

HCURSOR LoadCursorW(HINSTANCE instance, LPCWSTR name)
{
    if (instance) return nullptr;
    switch ((uintptr_t)name) {
    case 32512: return Standard(Qt::ArrowCursor);
    case 32513: return Standard(Qt::IBeamCursor);
    case 32514: return Standard(Qt::WaitCursor);
    case 32515: return Standard(Qt::CrossCursor);
    case 32642: return Standard(Qt::SizeFDiagCursor);
    case 32643: return Standard(Qt::SizeBDiagCursor);
    case 32644: return Standard(Qt::SizeHorCursor);
    case 32645: return Standard(Qt::SizeVerCursor);
    case 32646: return Standard(Qt::SizeAllCursor);
    case 32649: return Standard(Qt::PointingHandCursor);
    default: return nullptr;
    }
}

HCURSOR CreateCursorFromImageData(const void* data, size_t size, int hotX, int hotY)
{
    QImage image;
    if (!data || !image.loadFromData(static_cast<const uchar*>(data), (int)size)) return nullptr;
    return reinterpret_cast<HCURSOR>(new stCursor{QCursor(QPixmap::fromImage(image), hotX, hotY)});
}

BOOL DestroyCursor(HCURSOR cursor)
{
    if (!cursor) return FALSE;
    for (auto it = SetCursors().begin(); it != SetCursors().end();)
        it = it->second == cursor ? SetCursors().erase(it) : std::next(it);
    delete reinterpret_cast<stCursor*>(cursor);
    return TRUE;
}

HCURSOR SetCursor(HCURSOR cursor)
{
    CHostWidget* target = TargetWidget();
    if (!target) return nullptr;
    HCURSOR previous = GetCursorOfWindow(target->Handle());
    if (cursor) target->setCursor(reinterpret_cast<stCursor*>(cursor)->shape);
    else target->setCursor(Qt::BlankCursor);
    SetCursors()[target] = cursor;
    return previous;
}

HCURSOR GetCursorOfWindow(HWND window)
{
    auto* host = dynamic_cast<CHostWidget*>(WidgetFromHandle(window));
    auto it = host ? SetCursors().find(host) : SetCursors().end();
    return it == SetCursors().end() ? nullptr : it->second;
}

// An unhandled request leaves the standard arrow.
void AskWindowForCursor(CHostWidget* host)
{
    if (!host->m_hWnd) return;
    CHostWidget* outer = g_pCursorTarget;
    g_pCursorTarget = host;
    QPointer<CHostWidget> alive(host);   // the handler may destroy the window
    LRESULT handled = host->Send(WM_SETCURSOR, (WPARAM)host->m_hWnd, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    g_pCursorTarget = outer;
    if (alive && !handled && SetCursors().erase(host)) host->unsetCursor();
}

void ForgetWindowCursor(CHostWidget* host) { SetCursors().erase(host); }
