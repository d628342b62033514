#include "win32/Tray.h"
#include "win32/Session.h"
#include "win32/WindowHandle.h"

#include <QCoreApplication>
#include <QIcon>
#include <QImage>
#include <QPixmap>
#include <QSystemTrayIcon>
#include <QVariant>

#include <map>

namespace {

// Icons live under one object of the application, named for tests to find.
QObject* Holder()
{
    static QObject* holder = nullptr;
    if (!holder) {
        holder = new QObject(QCoreApplication::instance());
        holder->setObjectName("kavro_tray_icons");
    }
    return holder;
}

std::map<std::pair<HWND, UINT>, QSystemTrayIcon*>& Icons()
{
    static std::map<std::pair<HWND, UINT>, QSystemTrayIcon*> icons;
    return icons;
}

void Apply(QSystemTrayIcon* icon, const NOTIFYICONDATAW* data)
{
    if ((data->uFlags & NIF_ICON) && data->hIcon) icon->setIcon(*reinterpret_cast<QIcon*>(data->hIcon));
    if (data->uFlags & NIF_TIP) {
        size_t n = 0;
        while (n < 128 && data->szTip[n]) ++n;   // bounded: the tip may lack its terminator
        icon->setToolTip(QString::fromWCharArray(data->szTip, (int)n));
    }
    if (data->uFlags & NIF_MESSAGE) icon->setProperty("callback", data->uCallbackMessage);
}

} // namespace

BOOL Shell_NotifyIconW(DWORD message, NOTIFYICONDATAW* data)
{
    // The icons went with a lost display; reaching for them would call into it.
    if (!data || !QCoreApplication::instance() || IsDisplayLost()) return FALSE;
    auto key = std::make_pair(data->hWnd, data->uID);
    auto it = Icons().find(key);
    switch (message) {
    case NIM_ADD: {
        if (it != Icons().end() || !IsWindow(data->hWnd)) return FALSE;
        auto* icon = new QSystemTrayIcon(Holder());
        icon->setProperty("callback", 0u);
        Apply(icon, data);
        HWND window = data->hWnd;
        UINT id = data->uID;
        QObject::connect(icon, &QSystemTrayIcon::activated, icon, [icon, window, id](QSystemTrayIcon::ActivationReason why) {
            UINT callback = icon->property("callback").toUInt();
            if (!callback) return;
            if (why == QSystemTrayIcon::Trigger || why == QSystemTrayIcon::DoubleClick)
                PostMessageW(window, callback, id, WM_LBUTTONDOWN);
            else if (why == QSystemTrayIcon::Context)
                PostMessageW(window, callback, id, WM_RBUTTONDOWN);
        });
        icon->show();
        Icons()[key] = icon;
        return TRUE;
    }
    case NIM_MODIFY:
        if (it == Icons().end()) return FALSE;
        Apply(it->second, data);
        return TRUE;
    case NIM_DELETE:
        if (it == Icons().end()) return FALSE;
        it->second->hide();
        delete it->second;
        Icons().erase(it);
        return TRUE;
    default:
        return FALSE;
    }
}

HICON CreateIconFromImageData(const void* data, size_t size, int width, int height)
{
    QImage image;
    if (!data || !image.loadFromData(static_cast<const uchar*>(data), (int)size)) return nullptr;
    if (width > 0 && height > 0) image = image.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return reinterpret_cast<HICON>(new QIcon(QPixmap::fromImage(image)));
}

BOOL DestroyIcon(HICON icon)
{
    if (!icon) return FALSE;
    delete reinterpret_cast<QIcon*>(icon);
    return TRUE;
}
