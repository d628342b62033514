// The barrage tool's entry: started by the main program with the chat server,
// room and token (argument or environment), or stand-alone with its login dialog.
#include "BarrageGlobals.h"
#include "KavroTVBarDump/KavroTVBarDump.h"
#include "LoginWnd.h"
#include "Log.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    RunCrashHandler();
    InstallDailyLog();
    // X11 only: Wayland sessions get the X11 platform unless the user chose one.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    g_bStandAlone = IsStandAloneStart(argc);
    QCoreApplication::addLibraryPath("./plugins");
    InitBarrageResources();
    InstallFontSubstitutes();
    ParseCommandLine(argc, argv);

    LoginWnd* dialog = new LoginWnd(nullptr);
    if (g_bStandAlone)
        dialog->show();
    int result = app.exec();
    delete dialog;
    return result;
}
