// The overlay on a real X display: a screenshot with Chinese lines, badges and
// emoticons; click-through switched on and off as the X server sees it; and the
// program itself, started by hand and by the main program, reading the settings
// the dialog saved.
#include "BarrageMainWnd.h"
#include "BarrageTestSupport.h"
#include "MsgCompose.h"
#include "SetWnd.h"
#include "X11Probe.h"

#include <QCheckBox>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSettings>
#include <QLabel>
#include <QSlider>
#include <QSystemTrayIcon>
#include <QTextBrowser>
#include <iostream>

namespace {

// Runs the overlay against a real X server, in two ways. Some tests build the window inside the
// test process, feed it composed lines and then look at pixels, the input shape or the tray
// balloon. The others start a copy of the built program and watch it from outside, by window title
// and process id. The fixture holds the window and the process, and its teardown ends both.
// Display settings are global and are loaded again for each test.
const char* const kOverlayTitle = "星澜TV弹幕助手";
const char* const kDialogTitle = "欢迎使用星澜TV弹幕助手";

class OverlayDisplayTest : public BarrageTest {
protected:
    void SetUp() override
    {
        // The check comes before TestApp("xcb") because Qt's xcb platform cannot start without an
        // X server. GTEST_SKIP returns from SetUp at once, so BarrageTest::SetUp does not run in
        // that case.
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test.sh starts Xvfb)";
        TestApp("xcb");
        BarrageTest::SetUp();
        LoadDisplaySettings(g_displaySettings);
    }
    void TearDown() override
    {
        // kill() only asks for the end of the process; the wait gives it up to five seconds to be
        // gone before the rest of the teardown goes on.
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
        delete m_pWnd;
        m_pWnd = nullptr;
        // GoogleTest calls TearDown even when SetUp skipped. The same condition as in SetUp keeps
        // the base class's teardown paired with its setup.
        if (!qEnvironmentVariableIsEmpty("DISPLAY"))
            BarrageTest::TearDown();
    }
    void Show(const Msg& msg)
    {
        // The slot is looked up by name and called at once in this thread. The call returns false,
        // and the test fails here, if no slot with this name and argument type exists.
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pWnd, "changeString", Qt::DirectConnection, Q_ARG(Msg, msg)));
        // Lines are shown at the window's next turn of the event loop.
        ASSERT_TRUE(WaitUntil([this] { return m_pWnd->pendingLines() == 0; }));
    }
    static QString ProgramPath()
    {
        // KAVRO_DIST names the folder of built programs; when it is unset or empty, the "dist"
        // folder beside the test program's own folder is used.
        QString dist = qEnvironmentVariable("KAVRO_DIST");
        if (dist.isEmpty())
            dist = QCoreApplication::applicationDirPath() + "/../dist";
        return dist + "/KavroTVBarrageTool/KavroTVBarrageTool";
    }
    void StartProgram(const QString& argumentInEnvironment)
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // The variable may be inherited from the shell that runs the tests. Removing it first
        // makes an empty argument mean a start without any, which is the stand-alone case.
        environment.remove(BARRAGE_ARG_ENV);
        if (!argumentInEnvironment.isEmpty())
            environment.insert(BARRAGE_ARG_ENV, argumentInEnvironment);
        m_process.setProcessEnvironment(environment);
        // A copy: a KavroTVPlus closing in another test ends the tools in its program folder.
        QString copy = Root() + "/install/KavroTVBarrageTool";
        ASSERT_TRUE(QDir().mkpath(Root() + "/install"));
        // QFile::copy does not overwrite and returns false for an existing target, so a copy that
        // is already there is accepted as it is.
        ASSERT_TRUE(QFile::exists(copy) || QFile::copy(ProgramPath(), copy)) << ProgramPath().toStdString();
        m_process.setProgram(copy);
        m_process.setArguments({});
        m_process.start();
        ASSERT_TRUE(m_process.waitForStarted(10000)) << copy.toStdString();
    }
    // Counts the pixels whose red, green and blue each lie within the tolerance. For (155, 137,
    // 255) and 40 that means red 115 to 195, green 97 to 177 and blue from 215 up. The margin
    // matters because smoothed text edges blend with what lies behind them.
    static int CountNear(const QImage& image, const QColor& colour, int tolerance)
    {
        int n = 0;
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x) {
                QColor pixel = image.pixelColor(x, y);
                if (qAbs(pixel.red() - colour.red()) <= tolerance && qAbs(pixel.green() - colour.green()) <= tolerance &&
                    qAbs(pixel.blue() - colour.blue()) <= tolerance)
                    ++n;
            }
        return n;
    }

    // Owned by the fixture. A test that deletes the window itself must set this back to null, or
    // TearDown deletes it a second time.
    BarrageMainWnd* m_pWnd = nullptr;
    QProcess m_process;
};

TEST_F(OverlayDisplayTest, ScreenshotShowsChineseLinesBadgesAndEmoticons)
{
    g_bStandAlone = true;
    m_pWnd = new BarrageMainWnd(nullptr);
    m_pWnd->setGeometry(40, 40, 420, 520);
    m_pWnd->show();
    stViewerInfo rich;
    rich.clientType = "2";
    rich.managerLevel = "2";
    rich.richLevel = "12";
    rich.json = "{\"level\":\"tuhao_gold\"}";
    stViewerInfo plain;
    plain.clientType = "1";
    plain.richLevel = "5";
    plain.json = "{}";
    QTime time(20, 30);
    Show(ComposeWelcome());
    Show(ComposeEnterNotice(rich, QString::fromUtf8("小明"), time));
    Show(ComposeChatLine(rich, QString::fromUtf8("小明"), QString::fromUtf8("大家好/狂笑 今晚比赛加油！/鼓掌"), time));
    Show(ComposeChatLine(plain, QString::fromUtf8("阿强"), QString::fromUtf8("主播好帅/赞/求包养"), time));
    Show(ComposeChatLine(plain, QString::fromUtf8("<b>路人</b>"), QString::fromUtf8("<i>这不是斜体</i>"), time));
    Show(ComposeAttention(QString::fromUtf8("小红关注了主播")));
    Show(ComposeGiftLine(QString::fromUtf8("阿强"), "0", "5", "", ""));
    Show(ComposeOnlineCount("1234"));
    // The chat lines above carry four emoticon codes, and the document must hold a picture under
    // each of these four names. The resources are asked for again on each poll until none is null,
    // so the shot is not taken before the pictures are in.
    ASSERT_TRUE(WaitUntil([this] {
        QTextDocument* document = m_pWnd->findChild<QTextBrowser*>("textBrowser_chat")->document();
        for (const char* name : {"0", "78", "81", "82"})
            if (document->resource(QTextDocument::ImageResource, QUrl(name)).value<QPixmap>().isNull())
                return false;
        return true;
    })) << "every emoticon has a frame";
    // Other tests may share the display: bring the window to the top before the shot.
    m_pWnd->raise();
    // Raising and repainting go through the X server and take effect later, so the event loop runs
    // for a while before the shot.
    Pump(400);
    // Window 0 is the whole screen, so this captures what the X server really shows in that
    // rectangle, including anything that covers the overlay.
    QImage shot = QGuiApplication::primaryScreen()
                      ->grabWindow(0, m_pWnd->x(), m_pWnd->y(), m_pWnd->width(), m_pWnd->height())
                      .toImage();
    ASSERT_FALSE(shot.isNull());
    // The picture is saved beside the test program before the colours are counted, so it can be
    // looked at even when a count fails.
    QString file = QCoreApplication::applicationDirPath() + "/barrage_overlay.png";
    ASSERT_TRUE(shot.save(file)) << file.toStdString();
    std::cout << "screenshot: " << file.toStdString() << std::endl;
    EXPECT_GT(CountNear(shot, QColor(155, 137, 255), 40), 40) << "the heads' lavender";
    EXPECT_GT(CountNear(shot, QColor(255, 255, 255), 30), 200) << "white text";
    EXPECT_GT(CountNear(shot, QColor(0, 255, 255), 40), 20) << "the cyan labels";
    EXPECT_GT(CountNear(shot, QColor(120, 200, 60), 30), 10) << "the android badge";
}

TEST_F(OverlayDisplayTest, ClickThroughEmptiesTheInputShapeAndRestoresIt)
{
    g_bStandAlone = true;
    m_pWnd = new BarrageMainWnd(nullptr);
    m_pWnd->setGeometry(700, 60, 300, 300);
    m_pWnd->show();
    // The id is kept for the whole test: Qt may recreate a native window when its flags change,
    // and the polls below would then ask about a window that is gone.
    unsigned long window = m_pWnd->winId();
    ASSERT_TRUE(WaitUntil([window] { return InputShapeRectangles(window) >= 1; })) << "takes input at first";
    m_pWnd->setClickThrough(true);
    ASSERT_TRUE(WaitUntil([window] { return InputShapeRectangles(window) == 0; })) << "the pointer passes through";
    EXPECT_TRUE(m_pWnd->isVisible());
    EXPECT_EQ(m_pWnd->winId(), window) << "the same native window";
    m_pWnd->setClickThrough(false);
    ASSERT_TRUE(WaitUntil([window] { return InputShapeRectangles(window) >= 1; })) << "input again";
}

// Stand-alone, with a tray on the desktop: the balloon shows once the window
// opens (a balloon asked for before the icon is visible would be dropped).
TEST_F(OverlayDisplayTest, TheTrayBalloonShowsWhenTheWindowOpens)
{
    // The tray must be there before the window is created. It is a local, so it disappears when
    // the test body ends, before TearDown runs; that is why the window is deleted by hand below.
    CFakeSystemTray tray;
    ASSERT_TRUE(tray.Owned());
    ASSERT_TRUE(WaitUntil([] { return QSystemTrayIcon::isSystemTrayAvailable(); }));
    g_bStandAlone = true;
    m_pWnd = new BarrageMainWnd(nullptr);
    m_pWnd->show();
    QWidget* balloon = nullptr;
    // The balloon's class is private to Qt, so it is found by its class name among the top-level
    // widgets.
    ASSERT_TRUE(WaitUntil([&balloon] {
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (qstrcmp(widget->metaObject()->className(), "QBalloonTip") == 0 && widget->isVisible())
                balloon = widget;
        return balloon != nullptr;
    })) << "no balloon";
    QStringList texts;
    for (QLabel* label : balloon->findChildren<QLabel*>())
        texts << label->text();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("托盘"))) << texts.join('|').toStdString();
    EXPECT_TRUE(texts.contains(QString::fromUtf8("托盘管理")));
    delete m_pWnd;   // with its tray icon, before the tray goes
    m_pWnd = nullptr;
}

TEST_F(OverlayDisplayTest, StandAloneProgramShowsItsLoginDialog)
{
    StartProgram(QString());
    ASSERT_TRUE(WaitUntil([this] { return FindTopLevelByTitle(kDialogTitle, m_process.processId()) != 0; }, 15000))
        << "the room login dialog appears";
    EXPECT_EQ(FindTopLevelByTitle(kOverlayTitle, m_process.processId()), 0ul);
}

TEST_F(OverlayDisplayTest, SavedSettingsAreReadByTheNextStart)
{
    {
        // The block destroys the window and its dialog before the program starts, so the started
        // program can know the choices only from the file.
        BarrageMainWnd parent;
        SetWnd* dialog = new SetWnd(&parent);
        dialog->show();
        dialog->findChild<QSlider*>("horizontalSlider_trans")->setValue(3);
        dialog->findChild<QRadioButton*>("radioButton_biggest")->click();
        dialog->findChild<QCheckBox*>("checkBox_normal")->click();
        dialog->findChildren<QPushButton*>().value(0)->click();
        ASSERT_TRUE(WaitUntil([dialog] { return !dialog->isVisible(); }));
    }
    CRawWsServer server;
    ASSERT_TRUE(server.Listen());
    // The port is handed on before the start, because the program connects on its own as soon as
    // it runs.
    UseChatPort(server.Port());
    StartProgram("http://127.0.0.1:8082|10001|tok-in-env");
    EXPECT_TRUE(m_process.arguments().isEmpty()) << "the token is not on the command line";
    // The frame shows where the argument's parts go: the second, 10001, becomes "roomid" and the
    // third becomes "username". The comparison is byte for byte, so the spaces around the last
    // colon count too.
    ASSERT_TRUE(WaitUntil([&] { return server.Last() != nullptr && !server.Last()->lstText.isEmpty(); }, 15000));
    EXPECT_EQ(server.Last()->lstText.first(),
              QByteArray("421[\"login\",{\"clienttype\":0,\"roomid\":\"10001\",\"username\" : \"tok-in-env\"}]"));
    server.SendEvent(server.Last(), "login success");
    unsigned long window = 0;
    ASSERT_TRUE(WaitUntil([&] { return (window = FindTopLevelByTitle(kOverlayTitle, m_process.processId())) != 0; }, 15000));
    // The X opacity property is a 32-bit number with 4294967295 as fully opaque, so the division
    // gives a fraction; the slider's 3 stands for 0.3.
    EXPECT_NEAR(WindowOpacityProperty(window) / 4294967295.0, 0.3, 0.005) << "the saved transparency 3";
    EXPECT_TRUE(WindowHasType(window, "_NET_WM_WINDOW_TYPE_UTILITY")) << "a tool window when started by the main program";
    EXPECT_EQ(FindTopLevelByTitle(kDialogTitle, m_process.processId()), 0ul) << "the login dialog is never shown in started mode";
    QSettings config(g_strDataDir + "/config.ini", QSettings::IniFormat);
    EXPECT_EQ(config.value("settings/fontsize").toString(), "20px") << "the start read the file and left it";
    // The default 1, for hidden visitors, plus the 2 that the click on "checkBox_normal" added.
    EXPECT_EQ(config.value("settings/shield").toString(), "3");
}

} // namespace
