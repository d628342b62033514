// The remote-control service's commands. Each line of the input is one event's data
// as the service sends it (a JSON array: the command's name, then its object). Every
// command goes through the connection's listener and the timed ones through the
// schedule; the messages they post reach a stand-in main window, which frees their
// payloads as the main window does.
#include "FuzzSupport.h"
#include "LinkTestSupport.h"
#include "sio/private/sio_packet.h"
#include "tests/UiTestApp.h"

#include <set>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setenv("KAVRO_APPDATA", fuzz::ScratchDir().c_str(), 1);
    EnsureUiTestApp();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    link_test::CRecordingMainWnd main("token");
    if (!main.Make())
        fuzz::Fail("no stand-in main window");
    {
        SocketIORemote remote(&main);
        while (size > 0) {
            std::string line = fuzz::TakePiece(data, size);
            std::string name, error;
            sio::message::list args;
            if (!sio::DecodeEventData(line, name, args, error))
                continue;
            sio::event event("", name, std::move(args));
            remote.OnCommand(event);
        }
        std::vector<std::wstring> streams = remote.GetStreams();
        if (std::set<std::wstring>(streams.begin(), streams.end()).size() != streams.size())
            fuzz::Fail("a stream registered twice");
        // Every timed command falls due: the streams' clocks stand far ahead.
        for (const std::wstring& url : streams)
            main.SetStreamTime(url, 1 << 30);
        remote.ProcessSchedule();
        for (const stRemoteCommand& left : remote.GetSchedule())
            if (std::find(streams.begin(), streams.end(), left.strLiveUrl) != streams.end())
                fuzz::Fail("a command of a registered stream stayed after it fell due");
    }
    // The posted messages reach the stand-in, which frees their payloads.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
