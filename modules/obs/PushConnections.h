// The push's own TCP connections, found among the process's sockets. libobs' RTMP
// output keeps its socket to itself and waits out a silent server (its connect and
// reads time out after 30 s); shutting that socket down makes its blocked connect,
// read or write fail at once, so a stop need not wait.
//
// A connection is the push's only when its peer is the push's server: its port AND
// one of its addresses. Other connections of the programs to that port (an HTTPS
// page while an rtmps push runs) are never touched; while the server's addresses are
// not known (a name still being looked up, or one that does not resolve), nothing is.
#pragma once
#include <memory>
#include <netinet/in.h>
#include <set>
#include <string>
#include <vector>

// The port a push address reaches ("rtmp://host[:port]/app"); 0 when it names none.
int PushPort(const std::wstring& url);
// Its host without the brackets of an IPv6 address; empty when it names none.
std::string PushHost(const std::wstring& url);
// The inodes of this process's TCP sockets whose peer is on port.
std::set<unsigned long> SocketsToPort(int port);
// Those whose peer is also one of the addresses (IPv4 ones as IPv4-mapped IPv6).
std::set<unsigned long> SocketsToPeer(int port, const std::vector<in6_addr>& addresses);
// Shuts down this process's sockets of those inodes; the number shut down.
int ShutDownSockets(const std::set<unsigned long>& inodes);

// A push's server: its port, and its addresses looked up without holding the
// caller (an address is read at once, a name resolved by the C library's thread).
class CPushPeer {
public:
    explicit CPushPeer(const std::wstring& url);
    ~CPushPeer();   // a lookup still under way is cancelled, or left to the library
    CPushPeer(const CPushPeer&) = delete;
    CPushPeer& operator=(const CPushPeer&) = delete;

    int Port() const { return m_nPort; }
    // The push's connections now: to its port on one of its addresses. None while
    // the addresses are unknown.
    std::set<unsigned long> Sockets();

private:
    struct stLookup;
    void TakeLookup();

    int m_nPort = 0;
    std::vector<in6_addr> m_addresses;   // IPv4 ones mapped
    std::unique_ptr<stLookup> m_pLookup;   // a name's lookup, until its answer is taken
};
