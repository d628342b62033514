// The X server's side of window states (private).
#pragma once

class QWidget;

// A minimised window leaves the screen: window managers unmap it; on a display that
// has none (a bare virtual server) the layer does so itself. Restoring maps it again.
void UnmapWhenNoWindowManager(QWidget* widget);
