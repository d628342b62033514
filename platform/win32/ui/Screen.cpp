// The desktop as the X server sees it: the virtual screen, its pixels, the stacking
// order of top-level windows, and window shapes.
#include "win32/WindowHandle.h"
#include "private/Screen.h"

#include <QGuiApplication>
#include <QImage>
#include <QRegion>
#include <QScreen>
#include <QWidget>

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <mutex>

namespace {

// A connection of our own: the toolkit's is not reachable through Qt's public API,
// and these questions need no ordering with its requests.
Display* XDisplay()
{
    static std::once_flag once;
    static Display* display = nullptr;
    std::call_once(once, [] {
        if (qApp && QGuiApplication::platformName() == QLatin1String("xcb")) display = XOpenDisplay(nullptr);
    });
    return display;
}

QRect VirtualScreen()
{
    QRect all;
    if (!qApp) return all;
    for (QScreen* screen : QGuiApplication::screens()) all |= screen->geometry();
    return all;
}

// The child of the root window that holds the window (the window manager's frame,
// or the window itself when nobody frames it); 0 when there is none.
Window TopLevelOf(Display* display, Window window)
{
    Window root = DefaultRootWindow(display);
    while (window && window != root) {
        Window parent = 0, rootReturn = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, window, &rootReturn, &parent, &children, &count)) return 0;
        if (children) XFree(children);
        if (parent == root) return window;
        window = parent;
    }
    return 0;
}

int IgnoreErrors(Display*, XErrorEvent*) { return 0; }

} // namespace

int GetSystemMetrics(int index)
{
    QRect all = VirtualScreen();
    QScreen* primary = qApp ? QGuiApplication::primaryScreen() : nullptr;
    switch (index) {
    case SM_CXSCREEN: return primary ? primary->geometry().width() : 0;
    case SM_CYSCREEN: return primary ? primary->geometry().height() : 0;
    case SM_XVIRTUALSCREEN: return all.x();
    case SM_YVIRTUALSCREEN: return all.y();
    case SM_CXVIRTUALSCREEN: return all.width();
    case SM_CYVIRTUALSCREEN: return all.height();
    default: return 0;
    }
}

BOOL WindowRectFromPoint(POINT point, HWND exclude, RECT* rect)
{
    Display* display = XDisplay();
    if (!display || !rect) return FALSE;
    // Windows may vanish between the listing and the questions about them.
    auto oldHandler = XSetErrorHandler(IgnoreErrors);
    Window skip = 0;
    if (QWidget* widget = WidgetFromHandle(exclude); widget && widget->internalWinId())
        skip = TopLevelOf(display, (Window)widget->internalWinId());
    Window root = DefaultRootWindow(display), parent = 0, *children = nullptr;
    unsigned int count = 0;
    BOOL found = FALSE;
    if (XQueryTree(display, root, &root, &parent, &children, &count)) {
        // Children come bottom first: the first hit from the end is the topmost.
        for (unsigned int i = count; i-- > 0 && !found;) {
            if (children[i] == skip) continue;
            XWindowAttributes a;
            if (!XGetWindowAttributes(display, children[i], &a) || a.map_state != IsViewable || a.c_class == InputOnly)
                continue;
            int right = a.x + a.width + 2 * a.border_width, bottom = a.y + a.height + 2 * a.border_width;
            if (point.x >= a.x && point.x < right && point.y >= a.y && point.y < bottom) {
                *rect = RECT{a.x, a.y, right, bottom};
                found = TRUE;
            }
        }
    }
    if (children) XFree(children);
    XSync(display, False);
    XSetErrorHandler(oldHandler);
    return found;
}

BOOL IsWindowOnScreen(HWND window)
{
    Display* display = XDisplay();
    QWidget* widget = WidgetFromHandle(window);
    if (!display || !widget || !widget->internalWinId()) return FALSE;
    auto oldHandler = XSetErrorHandler(IgnoreErrors);
    XWindowAttributes a;
    bool shown = XGetWindowAttributes(display, (Window)widget->internalWinId(), &a) && a.map_state == IsViewable;
    XSetErrorHandler(oldHandler);
    return shown ? TRUE : FALSE;
}

bool GrabScreen(const RECT& area, QImage* picture)
{
    Display* display = XDisplay();
    int width = area.right - area.left, height = area.bottom - area.top;
    if (!display || !picture || width <= 0 || height <= 0) return false;
    XImage* image = XGetImage(display, DefaultRootWindow(display), area.left, area.top, (unsigned)width,
                              (unsigned)height, AllPlanes, ZPixmap);
    if (!image) return false;
    bool ok = image->bits_per_pixel == 32 && image->red_mask == 0xFF0000 && image->green_mask == 0xFF00 &&
              image->blue_mask == 0xFF;
    if (ok) {
        QImage copy(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            memcpy(copy.scanLine(y), image->data + (size_t)y * image->bytes_per_line, (size_t)width * 4);
        *picture = copy;
    } else {
        // Other visuals are rare on today's servers: pixel by pixel through Xlib.
        QImage copy(width, height, QImage::Format_RGB32);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                unsigned long p = XGetPixel(image, x, y);
                XColor colour;
                colour.pixel = p;
                XQueryColor(display, DefaultColormap(display, DefaultScreen(display)), &colour);
                copy.setPixel(x, y, qRgb(colour.red >> 8, colour.green >> 8, colour.blue >> 8));
            }
        *picture = copy;
        ok = true;
    }
    XDestroyImage(image);
    return ok;
}

// Regions are Qt regions on the heap behind the handle.
HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return reinterpret_cast<HRGN>(new QRegion(QRect(left, top, right - left, bottom - top).normalized()));
}

HRGN CreateRoundRectRgn(int left, int top, int right, int bottom, int ellipseWidth, int ellipseHeight)
{
    int w = right - left, h = bottom - top;
    int rx = std::min(ellipseWidth / 2, w / 2), ry = std::min(ellipseHeight / 2, h / 2);
    if (rx <= 0 || ry <= 0) return CreateRectRgn(left, top, right, bottom);
    // The straight middle bands and four quarter ellipses make the corners.
    QRegion region(QRect(left + rx, top, w - 2 * rx, h));
    region |= QRegion(QRect(left, top + ry, w, h - 2 * ry));
    QRect corner(0, 0, 2 * rx, 2 * ry);
    for (QPoint at : {QPoint(left, top), QPoint(right - 2 * rx, top), QPoint(left, bottom - 2 * ry),
                      QPoint(right - 2 * rx, bottom - 2 * ry)})
        region |= QRegion(corner.translated(at), QRegion::Ellipse);
    return reinterpret_cast<HRGN>(new QRegion(region));
}

int CombineRgn(HRGN destination, HRGN a, HRGN b, int mode)
{
    auto* out = reinterpret_cast<QRegion*>(destination);
    auto* first = reinterpret_cast<QRegion*>(a);
    auto* second = reinterpret_cast<QRegion*>(b);
    if (!out || !first || !second) return RGN_ERROR;
    if (mode == RGN_OR) *out = *first | *second;
    else if (mode == RGN_DIFF) *out = *first - *second;
    else return RGN_ERROR;
    if (out->isEmpty()) return NULLREGION;
    return out->rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

BOOL DeleteObject(HRGN region)
{
    delete reinterpret_cast<QRegion*>(region);
    return region ? TRUE : FALSE;
}

int SetWindowRgn(HWND window, HRGN region, BOOL)
{
    QWidget* widget = WidgetFromHandle(window);
    if (!widget) return 0;
    // The X server's shape: what lies outside shows the desktop and takes no input,
    // with or without a compositor.
    if (region) widget->setMask(*reinterpret_cast<QRegion*>(region));
    else widget->clearMask();
    DeleteObject(region);
    return 1;
}

void UnmapWhenNoWindowManager(QWidget* widget)
{
    Display* display = XDisplay();
    if (!display || !widget || !widget->internalWinId()) return;
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    bool managed = check != 0 && XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False, AnyPropertyType,
                                                    &type, &format, &items, &after, &data) == Success && items > 0;
    if (data) XFree(data);
    if (managed) return;
    XUnmapWindow(display, (Window)widget->internalWinId());
    XSync(display, False);
}
