#include "PushConnections.h"
#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <netdb.h>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <functional>
#include <vector>

namespace {

// fd and inode of each socket the process holds.
std::vector<std::pair<int, unsigned long>> OwnSockets()
{
    std::vector<std::pair<int, unsigned long>> sockets;
    DIR* folder = opendir("/proc/self/fd");
    if (!folder) return sockets;
    int own = dirfd(folder);
    while (dirent* entry = readdir(folder)) {
        char target[64];
        ssize_t length = readlinkat(own, entry->d_name, target, sizeof(target) - 1);
        if (length <= 0) continue;
        target[length] = '\0';
        unsigned long inode = 0;
        if (sscanf(target, "socket:[%lu]", &inode) == 1) sockets.push_back({atoi(entry->d_name), inode});
    }
    closedir(folder);
    return sockets;
}

in6_addr Mapped(const in_addr& v4)
{
    in6_addr address = {};
    address.s6_addr[10] = address.s6_addr[11] = 0xff;
    memcpy(address.s6_addr + 12, &v4, 4);
    return address;
}

// An address of /proc/net/tcp or tcp6 ("0100007F:1F90"): the kernel prints each
// 32-bit word of the address as a number of this machine's byte order.
bool ParseTableAddress(const std::string& field, in6_addr* address, int* port)
{
    size_t colon = field.find(':');
    if (colon != 8 && colon != 32) return false;
    uint32_t words[4] = {};
    for (size_t i = 0; i < colon / 8; ++i) {
        char* end = nullptr;
        words[i] = (uint32_t)strtoul(field.substr(i * 8, 8).c_str(), &end, 16);
        if (*end) return false;
    }
    if (colon == 8) {
        in_addr v4;
        memcpy(&v4, words, 4);
        *address = Mapped(v4);
    } else {
        memcpy(address->s6_addr, words, 16);
    }
    *port = (int)strtol(field.c_str() + colon + 1, nullptr, 16);
    return true;
}

// The addresses of a lookup's answer, IPv4 ones mapped.
std::vector<in6_addr> AddressesOf(const addrinfo* answer)
{
    std::vector<in6_addr> addresses;
    for (const addrinfo* a = answer; a; a = a->ai_next) {
        if (a->ai_family == AF_INET) addresses.push_back(Mapped(((const sockaddr_in*)a->ai_addr)->sin_addr));
        if (a->ai_family == AF_INET6) addresses.push_back(((const sockaddr_in6*)a->ai_addr)->sin6_addr);
    }
    return addresses;
}

// The process's TCP sockets whose peer passes the test, by inode.
std::set<unsigned long> SocketsWhosePeer(const std::function<bool(const in6_addr&, int)>& wanted)
{
    std::set<unsigned long> mine, found;
    for (const auto& socket : OwnSockets()) mine.insert(socket.second);
    for (const char* table : {"/proc/self/net/tcp", "/proc/self/net/tcp6"}) {
        std::ifstream in(table);
        std::string line;
        std::getline(in, line);   // the heading
        while (std::getline(in, line)) {
            // "sl local rem st tx:rx tr:when retrnsmt uid timeout inode ..."
            std::istringstream fields(line);
            std::string slot, local, remote, skip;
            unsigned long inode = 0;
            fields >> slot >> local >> remote >> skip >> skip >> skip >> skip >> skip >> skip >> inode;
            in6_addr address;
            int port = 0;
            if (fields && ParseTableAddress(remote, &address, &port) && mine.count(inode) && wanted(address, port))
                found.insert(inode);
        }
    }
    return found;
}

// "host[:port]" of a push address, without a user's part; false when it has none.
bool PushAuthority(const std::wstring& url, std::wstring* authority)
{
    size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return false;
    *authority = url.substr(scheme + 3, url.find(L'/', scheme + 3) - (scheme + 3));
    *authority = authority->substr(authority->rfind(L'@') + 1);   // npos + 1: all of it
    return true;
}

} // namespace

int PushPort(const std::wstring& url)
{
    std::wstring host;
    if (!PushAuthority(url, &host)) return 0;
    size_t bracket = host.rfind(L']');   // an IPv6 address holds colons of its own
    size_t colon = host.rfind(L':');
    if (colon != std::wstring::npos && (bracket == std::wstring::npos || colon > bracket)) {
        int port = (int)wcstol(host.c_str() + colon + 1, nullptr, 10);
        return port > 0 && port < 65536 ? port : 0;
    }
    return url.compare(0, 8, L"rtmps://") == 0 ? 443 : 1935;
}

std::string PushHost(const std::wstring& url)
{
    std::wstring host;
    if (!PushAuthority(url, &host)) return "";
    if (!host.empty() && host[0] == L'[') {
        size_t bracket = host.find(L']');
        host = bracket == std::wstring::npos ? L"" : host.substr(1, bracket - 1);
    } else {
        host = host.substr(0, host.find(L':'));
    }
    std::string narrow;
    for (wchar_t c : host) {
        if (c <= L' ' || c > 0x7E) return "";   // an address or a name in its ASCII form only
        narrow += (char)c;
    }
    return narrow;
}

std::set<unsigned long> SocketsToPort(int port)
{
    return SocketsWhosePeer([port](const in6_addr&, int peerPort) { return peerPort == port; });
}

std::set<unsigned long> SocketsToPeer(int port, const std::vector<in6_addr>& addresses)
{
    return SocketsWhosePeer([&](const in6_addr& address, int peerPort) {
        if (peerPort != port) return false;
        for (const in6_addr& a : addresses)
            if (memcmp(&a, &address, sizeof a) == 0) return true;
        return false;
    });
}

int ShutDownSockets(const std::set<unsigned long>& inodes)
{
    int count = 0;
    for (const auto& socket : OwnSockets()) {
        if (!inodes.count(socket.second)) continue;
        // A copy of the descriptor, checked to be that socket still: the number may
        // have been closed and taken by another since it was listed.
        int copy = fcntl(socket.first, F_DUPFD_CLOEXEC, 0);
        if (copy < 0) continue;
        struct stat info;
        if (fstat(copy, &info) == 0 && S_ISSOCK(info.st_mode) && info.st_ino == socket.second &&
            shutdown(copy, SHUT_RDWR) == 0)
            ++count;
        close(copy);
    }
    return count;
}

// ---- the push's server ------------------------------------------------------------

struct CPushPeer::stLookup {
    std::string host;
    addrinfo hints = {};
    gaicb request = {};
};

CPushPeer::CPushPeer(const std::wstring& url) : m_nPort(PushPort(url))
{
    std::string host = PushHost(url);
    if (m_nPort <= 0 || host.empty()) return;
    in_addr v4;
    in6_addr v6;
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1) {
        m_addresses.push_back(Mapped(v4));
        return;
    }
    if (inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        m_addresses.push_back(v6);
        return;
    }
    // A name: the push resolves it too, on libobs' connect thread, so the stop may
    // find the answer; the caller never waits for it.
    auto lookup = std::make_unique<stLookup>();
    lookup->host = host;
    lookup->hints.ai_socktype = SOCK_STREAM;
    lookup->request.ar_name = lookup->host.c_str();
    lookup->request.ar_request = &lookup->hints;
    gaicb* list[1] = {&lookup->request};
    if (getaddrinfo_a(GAI_NOWAIT, list, 1, nullptr) == 0) m_pLookup = std::move(lookup);
}

CPushPeer::~CPushPeer()
{
    if (!m_pLookup) return;
    int state = gai_error(&m_pLookup->request);
    if (state == EAI_INPROGRESS && gai_cancel(&m_pLookup->request) == EAI_NOTCANCELED) {
        // The library's thread still writes into the record: it is its to keep.
        (void)m_pLookup.release();
        return;
    }
    if (gai_error(&m_pLookup->request) == 0 && m_pLookup->request.ar_result) freeaddrinfo(m_pLookup->request.ar_result);
}

void CPushPeer::TakeLookup()
{
    if (!m_pLookup || gai_error(&m_pLookup->request) == EAI_INPROGRESS) return;
    if (gai_error(&m_pLookup->request) == 0) {
        m_addresses = AddressesOf(m_pLookup->request.ar_result);
        freeaddrinfo(m_pLookup->request.ar_result);
    }
    m_pLookup.reset();
}

std::set<unsigned long> CPushPeer::Sockets()
{
    TakeLookup();
    if (m_nPort <= 0 || m_addresses.empty()) return {};
    return SocketsToPeer(m_nPort, m_addresses);
}
