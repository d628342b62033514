// Second process for the layer's tests. With KAVRO_PEER_OUT set it records its
// arguments, working folder and KAVRO_PEER_VAR into that file; otherwise the first
// argument names what to do.
#include "win32/Win32.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <unistd.h>

namespace {

std::wstring Wide(const char* text)
{
    return PathFromNarrow(text);
}

void SignalReady(const char* eventName)
{
    HANDLE ready = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(eventName).c_str());
    if (ready)
        SetEvent(ready);
}

[[noreturn]] void SleepForever()
{
    for (;;)
        pause();
}

// Items separated by NUL bytes, written whole through a rename so a reader never
// sees half of it.
int Record(const char* outFile, int argc, char** argv)
{
    std::string text;
    for (int i = 1; i < argc; ++i)
        text += std::string(argv[i]) + '\0';
    char cwd[4096];
    text += std::string("cwd=") + (getcwd(cwd, sizeof(cwd)) ? cwd : "") + '\0';
    const char* var = getenv("KAVRO_PEER_VAR");
    text += std::string("var=") + (var ? var : "(unset)") + '\0';
    std::string temp = std::string(outFile) + ".part";
    FILE* f = fopen(temp.c_str(), "wb");
    if (!f)
        return 2;
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    return rename(temp.c_str(), outFile) == 0 ? 0 : 2;
}

// Opens the mapping and event the test made, fills the whole mapping, signals.
int FillLink(const char* mapName, const char* eventName)
{
    HANDLE map = OpenFileMappingW(FILE_MAP_ALL_ACCESS, FALSE, Wide(mapName).c_str());
    if (!map)
        return 3;
    auto* view = static_cast<unsigned char*>(MapViewOfFile(map, FILE_MAP_ALL_ACCESS, 0, 0, 0));
    if (!view)
        return 4;
    for (size_t i = 0; i < (1u << 20); ++i)
        view[i] = (unsigned char)((i * 31 + 7) & 0xFF);
    HANDLE event = OpenEventW(EVENT_MODIFY_STATE, FALSE, Wide(eventName).c_str());
    if (!event)
        return 5;
    SetEvent(event);
    UnmapViewOfFile(view);
    CloseHandle(event);
    CloseHandle(map);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (const char* out = getenv("KAVRO_PEER_OUT"))
        return Record(out, argc, argv);
    if (argc < 2)
        return 1;
    std::string mode = argv[1];
    if (mode == "sleep")
        SleepForever();
    if (mode == "mutex" && argc == 4) {
        HANDLE mutex = CreateMutexW(nullptr, FALSE, Wide(argv[2]).c_str());
        if (!mutex || GetLastError() == ERROR_ALREADY_EXISTS)
            return 3;
        SignalReady(argv[3]);
        SleepForever();
    }
    if (mode == "link" && argc == 4)
        return FillLink(argv[2], argv[3]);
    if (mode == "signalled-event" && argc == 4) {
        // Leaves a signalled event behind when killed, as a crashed run would.
        HANDLE event = CreateEventW(nullptr, FALSE, TRUE, Wide(argv[2]).c_str());
        if (!event)
            return 3;
        SignalReady(argv[3]);
        SleepForever();
    }
    if (mode == "stubborn" && argc == 3) {
        signal(SIGTERM, SIG_IGN);
        SignalReady(argv[2]);
        SleepForever();
    }
    if (mode == "end-own-name" && argc == 3) {
        // Asks to end every process of its own name in its own folder: itself included.
        std::wstring exe = GetProcessExePath(getpid());
        std::wstring folder = exe.substr(0, exe.rfind(L'/'));
        int ended = TerminateProcessesByExeName(exe.substr(exe.rfind(L'/') + 1), folder, 500);
        FILE* f = fopen(argv[2], "w");
        if (!f)
            return 2;
        fprintf(f, "%d", ended);
        fclose(f);
        return 0;
    }
    return 1;
}
