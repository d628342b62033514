// What the room-event window and the remote-control connection need of the main
// window. The main window implements it; the tests give a small recording one.
#pragma once
#include "win32/WinTypes.h"
#include <string>

class IMainWndLink {
public:
    virtual ~IMainWndLink() = default;

    // Target of every message the links post; may be called from any thread.
    virtual HWND GetHWND() const = 0;

    // The remote handshake makes the account an official one and a certified host
    // (network thread).
    virtual void SetOfficialAccount(bool official) = 0;
    virtual void SetIsHoster(bool hoster) = 0;

    // A remote "new connect" hands over another room's token and empties the
    // current scene. Callable from the network thread: the main window runs the
    // deletion on its UI thread.
    virtual void SetRemoteToken(const std::string& token) = 0;
    virtual void DeleteAllSources() = 0;

    // The login token (remote token once one was given), UTF-8.
    virtual std::string GetCurrentToken() = 0;

    // The room's "room info update" (UI thread): visitor count and follower count
    // as the room-event service sent them.
    virtual void UpdateRoomInfo(const std::string& visitors, const std::string& followers) = 0;
};
