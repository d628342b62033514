// What the room-event window and the remote-control connection need of the main
// window. The main window implements it; the tests give a small recording one.
#pragma once
#include "ObsRecords.h"
#include "win32/WinTypes.h"
#include <string>

// The site's texts shown to the host or put on the picture (the marquee, alerts)
// keep their first characters, as many as the engine's text records hold: a text
// of megabytes would hold the UI thread while it is measured and drawn.
constexpr size_t kSiteTextChars = kObsTextChars - 1;

class IMainWndLink {
public:
    virtual ~IMainWndLink() = default;

    // Target of every message the links post; may be called from any thread.
    virtual HWND GetHWND() const = 0;

    // The login token, UTF-8 (the remote handshake names the host by it). Any thread.
    virtual std::string GetToken() const = 0;

    // The rest is called on the UI thread only.

    // The room's "room info update": visitor count and follower count as the
    // room-event service sent them.
    virtual void UpdateRoomInfo(const std::string& visitors, const std::string& followers) = 0;

    // The broadcast, as the room's orders and its play-time replies touch it.
    virtual bool IsLive() const = 0;
    // Asks the end of the broadcast and returns at once: the window says stopped, the
    // engine stops after what was asked of it before.
    virtual void StopLive() = 0;
    // A new room picture, grabbed and uploaded by a worker: returns at once. One
    // upload runs at a time; requests while it runs make one more after it.
    virtual void UploadRoomPicLater() = 0;

    // The site's subtitles: the plain marquee on every scene, and the decorated one
    // with its id, place and animation values (read during the call).
    virtual bool StartMarquee(const std::wstring& text) = 0;
    virtual bool StopMarquee() = 0;
    virtual bool StartSubtitleEffect(const std::wstring& text, int id, int x, int y, int* decorationId, int* speed,
                                     int* interval, int* duration, int* times) = 0;
    virtual bool StopSubtitleEffect(int id) = 0;

    // The play position, in seconds, of the source shown for a remote stream; 0
    // when no source shows it.
    virtual int GetRemoteStreamTime(const std::wstring& url) = 0;
};
