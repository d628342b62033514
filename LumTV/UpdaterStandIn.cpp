// Stands in for the updater until it exists: notes how it was started in
// "started.log" beside itself (arguments, and the size of the manifest it was
// given as read from its own folder) and exits.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <sys/stat.h>

int main(int argc, char** argv)
{
    char self[4096];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) return 1;
    self[n] = 0;
    std::string folder(self);
    folder.resize(folder.rfind('/') + 1);
    FILE* log = std::fopen((folder + "started.log").c_str(), "a");
    if (!log) return 1;
    std::fprintf(log, "argc=%d", argc);
    for (int i = 1; i < argc; ++i) std::fprintf(log, " arg%d=%s", i, argv[i]);
    if (argc > 1) {
        struct stat info;
        if (stat((folder + argv[1]).c_str(), &info) == 0) std::fprintf(log, " size=%lld", (long long)info.st_size);
        else std::fprintf(log, " missing");
    }
    std::fprintf(log, "\n");
    std::fclose(log);
    return 0;
}
