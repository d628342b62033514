// Stands in for a program the main program starts: writes the descriptors it was
// started with beyond 0-2, "N -> target" a line, to "<its own path>.fds", then exits.
// Named by its path alone, it needs no argument or environment (a decoder child gets
// neither), so one copy serves each start path under the name that path starts.
#include <dirent.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string>
#include <unistd.h>

int main()
{
    std::string listing;
    DIR* dir = opendir("/proc/self/fd");
    if (!dir) return 2;
    // Listed before anything else is opened: what is there came with the start.
    while (dirent* entry = readdir(dir)) {
        int fd = atoi(entry->d_name);
        if (entry->d_name[0] == '.' || fd <= 2 || fd == dirfd(dir)) continue;
        char target[PATH_MAX] = {};
        ssize_t n = readlink(("/proc/self/fd/" + std::string(entry->d_name)).c_str(), target, sizeof(target) - 1);
        listing += std::string(entry->d_name) + " -> " + (n > 0 ? std::string(target, (size_t)n) : "?") + "\n";
    }
    closedir(dir);
    char self[PATH_MAX] = {};
    ssize_t n = readlink("/proc/self/exe", self, sizeof(self) - 1);
    if (n <= 0) return 3;
    std::string out = std::string(self, (size_t)n) + ".fds";
    std::string part = out + ".part";
    FILE* file = fopen(part.c_str(), "w");
    if (!file) return 4;
    bool written = fwrite(listing.data(), 1, listing.size(), file) == listing.size();
    if (fclose(file) != 0 || !written) return 5;
    return rename(part.c_str(), out.c_str()) == 0 ? 0 : 6;
}
