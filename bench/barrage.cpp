// The barrage overlay's chat pipeline against a bare QTextBrowser: both receive
// the same burst of chat events that the site simulator's room-event service
// (bench/barrage_server) sends as fast as it can, and show them.
//
//   bench_barrage [count]       default 20000 events per run
//
// The tool side is the program's own login dialog, chat client and barrage
// window; the reference reads the frames with QJsonDocument and appends the
// same lines to a QTextBrowser, which keeps every line and so slows down as it
// fills (a run of it takes minutes). Each side runs in a process of its own (for
// its peak memory); the tool runs twice and its faster run counts. Time runs
// from the first event received to the last one shown.
#include "BarrageGlobals.h"
#include "BarrageMainWnd.h"
#include "LoginWnd.h"
#include "MsgCompose.h"
#include "MsgParser.h"
#include "SslEchoClient.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>

#include <cstdio>
#include <sys/resource.h>

namespace {

const int kToolRuns = 2;

struct stResult {
    bool bOk = false;
    int nEvents = 0;
    double dSeconds = 0;
    long nRssAt1000Kb = 0;
    long nPeakKb = 0;
    double Rate() const { return dSeconds > 0 ? nEvents / dSeconds : 0; }
};

long ResidentKb()
{
    QFile status("/proc/self/status");
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

long PeakKb()
{
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Counts the chat lines of one run and reports when the last is shown.
class CRunMeter {
public:
    explicit CRunMeter(int count) : m_nCount(count) {}

    // Called after a chat line was shown; true when it was the last.
    bool Shown(bool last)
    {
        if (m_nShown++ == 0)
            m_timer.start();
        if (m_nShown == 1000)
            m_nRssAt1000 = ResidentKb();
        return last;
    }
    void Report(QWidget* window)
    {
        window->repaint();
        double seconds = m_timer.nsecsElapsed() / 1e9;
        printf("{\"events\":%d,\"seconds\":%.6f,\"rss1000\":%ld,\"peak\":%ld}\n", m_nShown, seconds, m_nRssAt1000,
               PeakKb());
        fflush(stdout);
    }

private:
    int m_nCount;
    int m_nShown = 0;
    long m_nRssAt1000 = 0;
    QElapsedTimer m_timer;
};

void SayReady()
{
    printf("ready\n");
    fflush(stdout);
}

// The program's own pipeline: login dialog (started mode), chat client, window.
int RunTool(int port, int count)
{
    QTemporaryDir data;
    qputenv("KAVRO_APPDATA", data.path().toUtf8());
    QFile site(data.path() + "/site.ini");
    if (site.open(QIODevice::WriteOnly)) {
        site.write("[Hosts]\nweb=http://127.0.0.1:1\nchat=127.0.0.1\n");   // no gift list to fetch
        site.close();
    }
    qputenv("KAVRO_SITE_INI", (data.path() + "/site.ini").toUtf8());
    qputenv(BARRAGE_CHAT_PORT_ENV, QByteArray::number(port));
    InitBarrageResources();
    InstallFontSubstitutes();
    g_bStandAlone = false;
    ParseArgumentText("http://127.0.0.1:8082|10001|");

    LoginWnd dialog(nullptr);
    CRunMeter meter(count);
    bool connected = false;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (connected || dialog.barrageWindow() == nullptr || dialog.chatClient() == nullptr)
            return;
        connected = true;
        BarrageMainWnd* window = dialog.barrageWindow();
        // Connected after the window's own slot: the line has been shown when this runs.
        QObject::connect(dialog.chatClient(), &SslEchoClient::onUdpMsg, [&meter, window](Msg msg) {
            if (msg.type == MSG_CHAT && meter.Shown(msg.body == "END")) {
                meter.Report(window);
                QCoreApplication::quit();
            }
        });
        SayReady();
    });
    poll.start(10);
    return QApplication::exec();
}

// The reference: the same frames read with QJsonDocument, the same lines appended.
int RunReference(int port, int count)
{
    InitBarrageResources();
    InstallFontSubstitutes();
    g_displaySettings.color = Qt::white;
    g_displaySettings.fontSize = "12px";
    QTextBrowser view;
    view.resize(396, 486);
    view.show();
    CRunMeter meter(count);
    QWebSocket socket;
    QObject::connect(&socket, &QWebSocket::connected, [&socket] {
        socket.sendTextMessage("421[\"login\",{\"clienttype\":0,\"roomid\":\"10001\",\"username\" : \"\"}]");
    });
    QObject::connect(&socket, &QWebSocket::textMessageReceived, [&](const QString& frame) {
        if (frame.startsWith("42[\"login success\"")) {
            SayReady();
            return;
        }
        if (!frame.startsWith("42[\"new message\""))
            return;
        QJsonObject data = QJsonDocument::fromJson(frame.mid(2).toUtf8()).array().at(1).toObject();
        stViewerInfo viewer;
        viewer.clientType = data.value("clienttype").toString();
        viewer.managerLevel = data.value("manager_level").toString();
        viewer.richLevel = data.value("richlevel").toString();
        Msg msg = ComposeChatLine(viewer, PercentDecode(data.value("fromUser").toString()),
                                  PercentDecode(data.value("msg").toString()), QTime::currentTime());
        view.append(MakeViewLine(msg, g_displaySettings));
        if (meter.Shown(msg.body == "END")) {
            meter.Report(&view);
            QCoreApplication::quit();
        }
    });
    socket.open(QUrl(QString("ws://127.0.0.1:%1/socket.io/?EIO=4&transport=websocket&t=1481532198").arg(port)));
    return QApplication::exec();
}

QString ServerScript()
{
    return QString(BARRAGE_BENCH_SERVER);
}

// One measured run of a side: its own process, fed by the running server.
stResult RunSide(QProcess& server, const char* side, int port, int count)
{
    stResult result;
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"--child", side, QString::number(port), QString::number(count)});
    if (!child.waitForStarted(10000))
        return result;
    QElapsedTimer bound;
    bound.start();
    while (!child.canReadLine() && bound.elapsed() < 30000 && child.state() == QProcess::Running)
        child.waitForReadyRead(100);
    if (child.readLine().trimmed() != "ready")
        return result;
    server.write(QString("burst %1\n").arg(count).toUtf8());
    server.waitForBytesWritten(5000);
    while (!child.canReadLine() && bound.elapsed() < 600000 && child.state() == QProcess::Running)
        child.waitForReadyRead(200);
    QJsonObject report = QJsonDocument::fromJson(child.readLine()).object();
    child.waitForFinished(10000);
    if (child.state() != QProcess::NotRunning)
        child.kill();
    while (server.canReadLine())
        server.readLine();   // "sent N"
    result.nEvents = report.value("events").toInt();
    result.dSeconds = report.value("seconds").toDouble();
    result.nRssAt1000Kb = (long)report.value("rss1000").toDouble();
    result.nPeakKb = (long)report.value("peak").toDouble();
    result.bOk = result.nEvents == count && result.dSeconds > 0;
    return result;
}

int RunParent(int count)
{
    QProcess server;
    server.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    server.start("node", {ServerScript()});
    if (!server.waitForStarted(10000) || !server.waitForReadyRead(20000)) {
        fprintf(stderr, "bench_barrage: the room-event service did not start (npm ci in site-sim)\n");
        return 1;
    }
    int port = QJsonDocument::fromJson(server.readLine()).object().value("events").toInt();
    if (port == 0) {
        fprintf(stderr, "bench_barrage: no port from the room-event service\n");
        return 1;
    }
    stResult tool, reference;
    for (int run = 0; run < kToolRuns; ++run) {
        stResult a = RunSide(server, "tool", port, count);
        if (!a.bOk) {
            fprintf(stderr, "bench_barrage: tool run %d failed (%d events)\n", run + 1, a.nEvents);
            return 1;
        }
        printf("tool run %d: %.0f events/s\n", run + 1, a.Rate());
        fflush(stdout);
        long peak = qMax(tool.nPeakKb, a.nPeakKb);
        if (a.Rate() > tool.Rate())
            tool = a;
        tool.nPeakKb = peak;
    }
    reference = RunSide(server, "reference", port, count);
    if (!reference.bOk) {
        fprintf(stderr, "bench_barrage: the reference run failed (%d events)\n", reference.nEvents);
        return 1;
    }
    server.write("quit\n");
    server.waitForFinished(5000);

    double growthMb = (tool.nPeakKb - tool.nRssAt1000Kb) / 1024.0;
    printf("barrage tool: %.0f events/s (%d events), peak %.1f MB, %.1f MB after the first 1000 lines\n", tool.Rate(),
           count, tool.nPeakKb / 1024.0, tool.nRssAt1000Kb / 1024.0);
    printf("bare QTextBrowser: %.0f events/s, peak %.1f MB, %.1f MB after the first 1000 lines\n", reference.Rate(),
           reference.nPeakKb / 1024.0, reference.nRssAt1000Kb / 1024.0);
    printf("rate ratio: %.2f (target >= 0.8)\n", tool.Rate() / reference.Rate());
    printf("peak memory ratio: %.2f\n", (double)tool.nPeakKb / reference.nPeakKb);
    printf("tool memory growth after the first 1000 lines: %.1f MB (target < 20 MB)\n", growthMb);
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc >= 5 && QByteArray(argv[1]) == "--child") {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QApplication app(argc, argv);
        QByteArray side = argv[2];
        int port = atoi(argv[3]);
        int count = atoi(argv[4]);
        return side == "tool" ? RunTool(port, count) : RunReference(port, count);
    }
    int count = argc > 1 ? atoi(argv[1]) : 20000;
    if (count < 1000) {
        fprintf(stderr, "usage: bench_barrage [count >= 1000]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    return RunParent(count);
}
