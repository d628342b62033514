// The main window's opener of the region capture.
#include "CaptureWindow.h"
#include "LumTVWnd.h"

void CLumTVWnd::OpenRegionCapture()
{
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The overlay takes its snapshot once this window has left the screen.
    auto* overlay = new CaptureWindow(this);
    if (!overlay->Create()) delete overlay;
}
