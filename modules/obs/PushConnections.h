// The push's own TCP connections, found among the process's sockets. libobs' RTMP
// output keeps its socket to itself and waits out a silent server (its connect and
// reads time out after 30 s); shutting that socket down makes its blocked connect,
// read or write fail at once, so a stop need not wait.
#pragma once
#include <set>
#include <string>

// The port a push address reaches ("rtmp://host[:port]/app"); 0 when it names none.
int PushPort(const std::wstring& url);
// The inodes of this process's TCP sockets whose peer is on port.
std::set<unsigned long> SocketsToPort(int port);
// Shuts down this process's sockets of those inodes; the number shut down.
int ShutDownSockets(const std::set<unsigned long>& inodes);
