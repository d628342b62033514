// The main window's opener of the region capture.
#include "CaptureWindow.h"
#include "LumTVWnd.h"

void CLumTVWnd::OpenRegionCapture()
{
    SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    // The overlay takes its snapshot once this window has left the screen.
    // Self-deleting, also when its window cannot be made.
    (new CaptureWindow(this))->Create();
}
