// The process's one Qt application object, set up once for everything that runs
// beside Qt here, whichever layer asks first (the toolkit, the browser layer, the
// barrage tool, a test):
// - the X11 platform unless the user chose one (or the caller names one);
// - EGL for Qt's GL, as libobs uses in the same process, and shared GL contexts,
//   which the browser engine needs before the application object exists;
// - Chromium's sandbox off as root, where it refuses to start;
// - Qt plug-ins only from the program's folder ("plugins" beside it, and the folder
//   itself) and the system's, never from the working folder or a relative path.
#pragma once

class QApplication;

// Makes the application on first call (argc and argv must outlive it; null: the
// program's name alone) and returns it; later calls return the same one. made tells
// whether this call made it. Null when a non-widget application object exists.
QApplication* EnsureQtApplication(int* argc = nullptr, char** argv = nullptr, const char* platform = nullptr,
                                  bool* made = nullptr);
