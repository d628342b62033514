// The room-event service's events. Each line of the input is one event's data as the
// service sends it (a JSON array: the event's name, then its object). Each becomes
// the record the room-event window takes and is dispatched to a stand-in main window,
// live or not as the event's line number says.
#include "FuzzSupport.h"
#include "LinkTestSupport.h"
#include "SocketIO.h"
#include "WndBarrInfo.h"
#include "sio/private/sio_packet.h"
#include "tests/UiTestApp.h"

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
        CWndBarrInfo window(L"barrage_caption.xml", L"skin", &main, "");
        for (int line = 0; size > 0; ++line) {
            std::string text = fuzz::TakePiece(data, size);
            std::string name, error;
            sio::message::list args;
            if (!sio::DecodeEventData(text, name, args, error))
                continue;
            // As the connection's listener takes it: the first argument, null when none.
            sio::event event("", name, std::move(args));
            stBarrageEvent record;
            bool known = CSocketIO::MakeEvent(event.get_name(), event.get_message(), record);
            if (known != CSocketIO::IsRoomEvent(name))
                fuzz::Fail("a record made for a name that is no room event, or none for one that is");
            if (!known)
                continue;
            main.SetLive(line % 2 == 0);
            if (!window.DispatchEvent(record))
                fuzz::Fail("a room event not dispatched");
        }
    }
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    return 0;
}
