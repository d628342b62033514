// The barrage tool's entry: started by the main program with the chat server,
// room and token (argument or environment), or stand-alone with its login dialog.
#include "BarrageGlobals.h"
#include "KavroTVBarDump/KavroTVBarDump.h"
#include "LoginWnd.h"
#include "Log.h"
#include "win32/Application.h"
#include "win32/Process.h"

#include <QApplication>

#include <memory>

int main(int argc, char* argv[])
{
    IgnoreBrokenPipe();
    RunCrashHandler();
    // Started by KavroTVPlus, the tool is its companion: it ends when that program
    // ends, however that ends, and does not start after it has gone.
    if (!FollowStarter()) return 0;
    InstallDailyLog();
    // X11 unless the user chose a platform; plug-ins from the program's folder
    // ("plugins" beside it), never from the working folder.
    std::unique_ptr<QApplication> app(EnsureQtApplication(&argc, argv));
    g_bStandAlone = IsStandAloneStart(argc);
    InitBarrageResources();
    InstallFontSubstitutes();
    ParseCommandLine(argc, argv);

    LoginWnd* dialog = new LoginWnd(nullptr);
    if (g_bStandAlone)
        dialog->show();
    int result = app->exec();
    delete dialog;
    return result;
}
