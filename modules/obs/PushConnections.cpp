#include "PushConnections.h"
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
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

} // namespace

int PushPort(const std::wstring& url)
{
    size_t scheme = url.find(L"://");
    if (scheme == std::wstring::npos) return 0;
    std::wstring host = url.substr(scheme + 3, url.find(L'/', scheme + 3) - (scheme + 3));
    size_t bracket = host.rfind(L']');   // an IPv6 address holds colons of its own
    size_t colon = host.rfind(L':');
    if (colon != std::wstring::npos && (bracket == std::wstring::npos || colon > bracket)) {
        int port = (int)wcstol(host.c_str() + colon + 1, nullptr, 10);
        return port > 0 && port < 65536 ? port : 0;
    }
    return url.compare(0, 8, L"rtmps://") == 0 ? 443 : 1935;
}

std::set<unsigned long> SocketsToPort(int port)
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
            size_t colon = remote.rfind(':');
            if (!fields || colon == std::string::npos) continue;
            if (strtol(remote.c_str() + colon + 1, nullptr, 16) == port && mine.count(inode)) found.insert(inode);
        }
    }
    return found;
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
