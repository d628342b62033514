// LinkPeer: one end of the KavroTVPlus/KavroLive chat link, scripted by a test.
//
// Usage: LinkPeer [--main]
//   Without --main it plays KavroLive (opens the objects; a test install puts it
//   at "<program folder>/KavroLive/KavroLive"); with --main it plays KavroTVPlus
//   (creates them).
// Environment:
//   KAVRO_LINKPEER_DIR       folder for its files (required)
//   KAVRO_LINKPEER_AUTOOPEN  "1": open the link at start, as KavroLive does
// Files in that folder, named by the peer's process id:
//   <pid>.log  one line per event, each written whole:
//                start arg=<KAVRO_LIVE_ARG, else argv[1]>
//                open ok | open fail
//                recv <cmd> <x> <y> <w> <h> <text bytes> <text FNV-1a hex>
//                wrote <cmd>              (after each write command; "x<n>" after
//                                         "alternate")
//                started <pid>            (after "start"; -1 when it did not start)
//                exit
//   <pid>.in   a FIFO of commands, one a line:
//                open [noreader]          open or create; the reader logs each record
//                listen                   start the reader after "open noreader"
//                send <cmd> [x y w h]     a record with those numeric fields
//                text <cmd> <n>           a record with n bytes of patterned text
//                json <cmd> <text>        a record with the rest of the line as text
//                alternate <cmd> <n>      n records alternating two patterned texts
//                                         of 10239 bytes ("a..." and "b...")
//                start <var> <path> <arg> start a program as this one's companion, the
//                                         argument in that environment variable, as
//                                         KavroTVPlus starts its companions
//                quit                     exit at once
// Playing KavroLive it exits after a received QUIT, as KavroLive does.
#include "ChatLink.h"
#include "FileHelpers.h"
#include "win32/Kernel.h"
#include "win32/Utf8.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

int g_logFd = -1;
bool g_mainRole = false;
CChatLinkEnd g_link;

void LogLine(const std::string& line)
{
    std::string text = line + "\n";
    if (g_logFd >= 0 && write(g_logFd, text.data(), text.size()) < 0)
        _exit(3);
}

uint32_t Fnv1a(const std::string& text)
{
    uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

std::string Pattern(char first, size_t length)
{
    std::string text(length, ' ');
    for (size_t i = 0; i < length; ++i)
        text[i] = (char)('a' + (first - 'a' + i) % 26);
    return text;
}

void LogRecord(const stChatMsg& msg)
{
    std::string text = GetChatText(msg);
    char line[160];
    snprintf(line, sizeof(line), "recv %d %d %d %d %d %zu %08x", msg.nCommand, msg.nX, msg.nY, msg.nWidth,
             msg.nHeight, text.size(), Fnv1a(text));
    LogLine(line);
    if (!g_mainRole && msg.nCommand == CHAT_CMD_QUIT) {
        // As a program ending on QUIT does: its end of the link goes first, so that
        // whichever end closes last removes the objects.
        g_link.Close();
        LogLine("exit");
        _exit(0);
    }
}

void ReaderThread()
{
    for (;;) {
        if (g_link.Wait(INFINITE) != WAIT_OBJECT_0)
            return;
        stChatMsg msg;
        while (g_link.Read(&msg))
            LogRecord(msg);
    }
}

bool OpenLink(bool reader)
{
    bool ok = g_mainRole ? g_link.Create() : g_link.Open();
    LogLine(ok ? "open ok" : "open fail");
    if (ok && reader)
        std::thread(ReaderThread).detach();
    return ok;
}

void RunCommand(const std::string& line)
{
    std::istringstream in(line);
    std::string verb;
    in >> verb;
    if (verb == "open") {
        std::string option;
        in >> option;
        OpenLink(option != "noreader");
    } else if (verb == "listen") {
        std::thread(ReaderThread).detach();
    } else if (verb == "send") {
        int command = 0;
        in >> command;
        stChatMsg msg = MakeChatMsg(command);
        in >> msg.nX >> msg.nY >> msg.nWidth >> msg.nHeight;
        g_link.Write(msg);
        LogLine("wrote " + std::to_string(command));
    } else if (verb == "text" || verb == "json") {
        int command = 0;
        in >> command;
        stChatMsg msg = MakeChatMsg(command);
        std::string text;
        if (verb == "text") {
            size_t length = 0;
            in >> length;
            text = Pattern('a', length);
        } else {
            std::getline(in >> std::ws, text);
        }
        SetChatText(&msg, text);
        g_link.Write(msg);
        LogLine("wrote " + std::to_string(command));
    } else if (verb == "alternate") {
        int command = 0, count = 0;
        in >> command >> count;
        stChatMsg first = MakeChatMsg(command), second = MakeChatMsg(command);
        SetChatText(&first, Pattern('a', CHAT_TEXT_SIZE - 1));
        SetChatText(&second, Pattern('b', CHAT_TEXT_SIZE - 1));
        for (int i = 0; i < count; ++i)
            g_link.Write(i % 2 ? second : first);
        LogLine("wrote " + std::to_string(command) + " x" + std::to_string(count));
    } else if (verb == "repeat") {
        // "repeat <command> <count> <text>": count records, each text with every "%d"
        // replaced by the record's number, written as fast as the link takes them.
        int command = 0, count = 0;
        in >> command >> count;
        std::string text;
        std::getline(in >> std::ws, text);
        for (int i = 0; i < count; ++i) {
            std::string numbered = text;
            for (size_t mark = numbered.find("%d"); mark != std::string::npos; mark = numbered.find("%d", mark))
                numbered.replace(mark, 2, std::to_string(i));
            stChatMsg msg = MakeChatMsg(command);
            SetChatText(&msg, numbered);
            g_link.Write(msg);
        }
        LogLine("wrote " + std::to_string(command) + " x" + std::to_string(count));
    } else if (verb == "start") {
        std::string variable, path, argument;
        in >> variable >> path >> argument;
        int pid = StartProgramWithArgument(kavro_utf8::FromUtf8(path), variable.c_str(), argument);
        LogLine("started " + std::to_string(pid));
    } else if (verb == "quit") {
        LogLine("exit");
        _exit(0);
    }
}

} // namespace

int main(int argc, char** argv)
{
    g_mainRole = argc > 1 && strcmp(argv[1], "--main") == 0;
    const char* folder = getenv("KAVRO_LINKPEER_DIR");
    if (!folder)
        return 2;
    std::string base = std::string(folder) + "/" + std::to_string(getpid());
    g_logFd = open((base + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    const char* arg = getenv(KAVRO_LIVE_ARG_ENV);
    LogLine(std::string("start arg=") + (arg ? arg : (argc > 1 && !g_mainRole ? argv[1] : "")));

    const char* autoOpen = getenv("KAVRO_LINKPEER_AUTOOPEN");
    if (autoOpen && strcmp(autoOpen, "1") == 0)
        OpenLink(true);

    // Opened read-write so that it never sees end-of-file between test writers.
    std::string fifo = base + ".in";
    if (mkfifo(fifo.c_str(), 0600) != 0)
        return 2;
    FILE* commands = fopen(fifo.c_str(), "r+");
    if (!commands)
        return 2;
    char* line = nullptr;
    size_t capacity = 0;
    while (getline(&line, &capacity, commands) > 0) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        RunCommand(text);
    }
    free(line);
    return 0;
}
