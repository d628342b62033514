#include "win32/Application.h"
#include "win32/Shell.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QStringList>
#include <QTranslator>

#include <cstdlib>
#include <unistd.h>

namespace {

void PrepareEnvironment(const char* platform)
{
    if (platform) setenv("QT_QPA_PLATFORM", platform, 1);
    else setenv("QT_QPA_PLATFORM", "xcb", 0);
    setenv("QT_XCB_GL_INTEGRATION", "xcb_egl", 0);
    if (geteuid() == 0) setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 0);
    // A relative plug-in folder would be read from the working folder.
    const char* platformPlugins = getenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    if (platformPlugins && platformPlugins[0] != '/') unsetenv("QT_QPA_PLATFORM_PLUGIN_PATH");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);

    // Set before the application exists, so that the platform plug-in comes from
    // these folders too; this replaces QT_PLUGIN_PATH and Qt's own defaults.
    QStringList paths;
    QString program = QString::fromStdWString(GetProgramFolder());
    if (!program.isEmpty()) paths << program + "/plugins" << program;
    paths << QLibraryInfo::location(QLibraryInfo::PluginsPath);
    QCoreApplication::setLibraryPaths(paths);
}

// The programs speak Chinese: Qt's own dialogs (files, colours, buttons) too.
void LoadQtTranslations(QApplication* app)
{
    QString folder = QLibraryInfo::location(QLibraryInfo::TranslationsPath);
    for (const char* name : {"qtbase_zh_CN", "qt_zh_CN"}) {
        auto* translator = new QTranslator(app);
        if (translator->load(QString::fromLatin1(name), folder)) {
            app->installTranslator(translator);
            break;   // qt_zh_CN only gathers the module files qtbase already gives
        }
        delete translator;
    }
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::China));
}

} // namespace

QApplication* EnsureQtApplication(int* argc, char** argv, const char* platform, bool* made)
{
    if (made) *made = false;
    if (QCoreApplication* existing = QCoreApplication::instance()) return qobject_cast<QApplication*>(existing);
    PrepareEnvironment(platform);
    static int s_argc = 1;
    static char s_name[] = "KavroTV";
    static char* s_argv[] = {s_name, nullptr};
    if (!argc || !argv || *argc < 1) {
        argc = &s_argc;
        argv = s_argv;
    }
    auto* app = new QApplication(*argc, argv);
    LoadQtTranslations(app);
    if (made) *made = true;
    return app;
}
