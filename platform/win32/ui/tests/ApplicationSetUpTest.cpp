// The one application set-up: whichever layer makes the application object first,
// it is ready for libobs and the browser engine beside it, and Qt plug-ins come
// only from the program's folder and the system's.
#include "win32/Application.h"
#include "win32/Shell.h"

#include <QApplication>
#include <QDir>
#include <QLibraryInfo>
#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>

TEST(ApplicationSetUp, OneObjectReadyForEveryLayerAndNoPluginFromTheWorkingFolder)
{
    // A user's relative plug-in folders would be read from the working folder.
    setenv("QT_PLUGIN_PATH", "plugins:.", 1);
    setenv("QT_QPA_PLATFORM_PLUGIN_PATH", "platforms", 1);
    unsetenv("QT_XCB_GL_INTEGRATION");
    char workDir[] = "/tmp/appsetup-XXXXXX";
    ASSERT_NE(nullptr, mkdtemp(workDir));
    ASSERT_EQ(0, chdir(workDir));

    bool made = false;
    QApplication* app = EnsureQtApplication(nullptr, nullptr, "offscreen", &made);
    ASSERT_NE(nullptr, app);
    EXPECT_TRUE(made);
    bool again = true;
    EXPECT_EQ(app, EnsureQtApplication(nullptr, nullptr, nullptr, &again));
    EXPECT_FALSE(again) << "a second layer gets the same object";

    EXPECT_STREQ("offscreen", getenv("QT_QPA_PLATFORM"));
    EXPECT_STREQ("xcb_egl", getenv("QT_XCB_GL_INTEGRATION"));
    EXPECT_EQ(nullptr, getenv("QT_QPA_PLATFORM_PLUGIN_PATH"));
    EXPECT_TRUE(QCoreApplication::testAttribute(Qt::AA_ShareOpenGLContexts))
        << "the browser engine needs shared contexts even when the toolkit starts first";
    if (geteuid() == 0) EXPECT_STREQ("1", getenv("QTWEBENGINE_DISABLE_SANDBOX"));

    QString program = QString::fromStdWString(GetProgramFolder());
    QStringList expected = {program + "/plugins", program, QLibraryInfo::location(QLibraryInfo::PluginsPath)};
    QStringList paths = QCoreApplication::libraryPaths();
    for (const QString& path : paths) {
        EXPECT_TRUE(expected.contains(path)) << path.toStdString();
        EXPECT_FALSE(path.startsWith(workDir)) << path.toStdString();
    }
    EXPECT_TRUE(paths.contains(QLibraryInfo::location(QLibraryInfo::PluginsPath)));
    QDir(workDir).removeRecursively();
}
