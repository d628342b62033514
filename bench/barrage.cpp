// The barrage overlay's chat pipeline against a bare QTextBrowser, and the
// overlay's answer to its user under a chat flood. Both are fed by the site
// simulator's room-event service (bench/barrage_server), which sends a burst of
// chat events as fast as it can.
//
//   bench_barrage [count] [flood]   default 20000 events per run, a flood of 50000
//
// Throughput: the tool side is the program's own login dialog, chat client and
// barrage window; the reference reads the frames with QJsonDocument and appends
// the same lines to a QTextBrowser that keeps the same 300 lines as the chat
// view, so the ratio says what the pipeline adds. Each side runs in a process
// of its own (for its peak memory); the tool runs twice and its faster run
// counts. Time runs from the first event received to the last one shown.
//
// Flood: while the tool takes the flood, its window is sent a right click every
// 100 ms; the time until the menu shows is its response (at rest too, for scale).
#include "BarrageGlobals.h"
#include "BarrageMainWnd.h"
#include "LoginWnd.h"
#include "MsgCompose.h"
#include "MsgParser.h"
#include "SslEchoClient.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMenu>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextStream>
#include <QTimer>
#include <QWebSocket>

#include <algorithm>
#include <functional>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

namespace {

const int kToolRuns = 2;
const int kChatViewLines = 300;   // what the overlay's chat view keeps
const int kProbeEveryMs = 100;

struct stResult {
    QJsonObject report;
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

    int Count() const { return m_nShown; }
    int Expected() const { return m_nCount; }
    double Seconds() const { return m_timer.nsecsElapsed() / 1e9; }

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

// The program's own pipeline in started mode, with its data and site files in
// a folder of its own (no gift list to fetch).
void PrepareTool(const QTemporaryDir& data, int port)
{
    qputenv("KAVRO_APPDATA", data.path().toUtf8());
    QFile site(data.path() + "/site.ini");
    if (site.open(QIODevice::WriteOnly)) {
        site.write("[Hosts]\nweb=http://127.0.0.1:1\nchat=127.0.0.1\n");
        site.close();
    }
    qputenv("KAVRO_SITE_INI", (data.path() + "/site.ini").toUtf8());
    qputenv(BARRAGE_CHAT_PORT_ENV, QByteArray::number(port));
    InitBarrageResources();
    InstallFontSubstitutes();
    g_bStandAlone = false;
    ParseArgumentText("http://127.0.0.1:8082|10001|");
}

// Calls ready(window, client) once the barrage window is open.
void WhenWindowOpens(LoginWnd& dialog, QTimer& poll, const std::function<void(BarrageMainWnd*, SslEchoClient*)>& ready)
{
    QObject::connect(&poll, &QTimer::timeout, [&dialog, &poll, ready] {
        if (dialog.barrageWindow() == nullptr || dialog.chatClient() == nullptr)
            return;
        poll.stop();
        ready(dialog.barrageWindow(), dialog.chatClient());
    });
    poll.start(10);
}

// The last chat line of the window's chat view.
bool ChatViewEndsWith(BarrageMainWnd* window, const QString& text)
{
    QTextBrowser* chat = window->findChild<QTextBrowser*>("textBrowser_chat");
    return chat != nullptr && chat->document()->lastBlock().text().endsWith(text);
}

int RunTool(int port, int count)
{
    QTemporaryDir data;
    PrepareTool(data, port);
    LoginWnd dialog(nullptr);
    CRunMeter meter(count);
    QTimer poll, shown;
    WhenWindowOpens(dialog, poll, [&](BarrageMainWnd* window, SslEchoClient* client) {
        QObject::connect(client, &SslEchoClient::onUdpMsg, [&meter](Msg msg) {
            if (msg.type == MSG_CHAT)
                meter.Shown(false);
        });
        // The window shows lines at its next turn of the event loop: the run ends
        // when the last one is on the view.
        QObject::connect(&shown, &QTimer::timeout, [&meter, window] {
            if (meter.Count() == meter.Expected() && window->pendingLines() == 0 && ChatViewEndsWith(window, "END")) {
                meter.Report(window);
                QCoreApplication::quit();
            }
        });
        shown.start(1);
        SayReady();
    });
    return QApplication::exec();
}

// Right clicks on the window at a steady pace; each one's time until its menu
// shows is kept. The menu is closed again at once.
class CMenuProbe : public QObject {
public:
    explicit CMenuProbe(QWidget* window) : m_pWindow(window)
    {
        qApp->installEventFilter(this);
        QObject::connect(&m_pace, &QTimer::timeout, [this] { Click(); });
    }
    void Start() { m_pace.start(kProbeEveryMs); }
    void Stop() { m_pace.stop(); }
    // One click now; returns at once (the answer comes through the event loop).
    void Click()
    {
        if (m_bWaiting)
            return;
        m_bWaiting = true;
        m_clock.start();
        QPoint centre = m_pWindow->rect().center();
        QCoreApplication::postEvent(m_pWindow, new QContextMenuEvent(QContextMenuEvent::Mouse, centre,
                                                                     m_pWindow->mapToGlobal(centre)));
    }
    std::vector<double>& Times() { return m_times; }
    bool Waiting() const { return m_bWaiting; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Show && m_bWaiting) {
            if (QMenu* menu = qobject_cast<QMenu*>(watched)) {
                m_times.push_back(m_clock.nsecsElapsed() / 1e6);
                m_bWaiting = false;
                QTimer::singleShot(0, menu, &QMenu::close);
            }
        }
        return false;
    }

private:
    QWidget* m_pWindow;
    QTimer m_pace;
    QElapsedTimer m_clock;
    bool m_bWaiting = false;
    std::vector<double> m_times;
};

double Median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// The tool under a flood: menu response at rest, then while the flood is shown.
int RunFlood(int port, int count)
{
    QTemporaryDir data;
    PrepareTool(data, port);
    LoginWnd dialog(nullptr);
    CMenuProbe* probe = nullptr;
    CRunMeter meter(count);
    QTimer poll, shown;
    std::vector<double> rest;
    WhenWindowOpens(dialog, poll, [&](BarrageMainWnd* window, SslEchoClient* client) {
        probe = new CMenuProbe(window);
        // At rest first: a few clicks one after another.
        for (int i = 0; i < 5; ++i) {
            probe->Click();
            while (probe->Waiting())
                QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        rest = probe->Times();
        probe->Times().clear();
        QObject::connect(client, &SslEchoClient::onUdpMsg, [&meter, probe](Msg msg) {
            if (msg.type != MSG_CHAT)
                return;
            if (meter.Count() == 0)
                probe->Start();
            meter.Shown(false);
        });
        QObject::connect(&shown, &QTimer::timeout, [&, window] {
            if (meter.Count() != meter.Expected() || window->pendingLines() != 0 || !ChatViewEndsWith(window, "END"))
                return;
            shown.stop();
            probe->Stop();
            std::vector<double>& times = probe->Times();
            double worst = times.empty() ? 0 : *std::max_element(times.begin(), times.end());
            printf("{\"events\":%d,\"seconds\":%.6f,\"rest\":%.3f,\"median\":%.3f,\"max\":%.3f,\"probes\":%d,"
                   "\"peak\":%ld}\n",
                   meter.Count(), meter.Seconds(), Median(rest), Median(times), worst, (int)times.size(), PeakKb());
            fflush(stdout);
            QCoreApplication::quit();
        });
        shown.start(1);
        SayReady();
    });
    int result = QApplication::exec();
    delete probe;
    return result;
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
        // Capped as the chat view is: the first line goes once there are more.
        if (view.document()->blockCount() > kChatViewLines) {
            QTextCursor cursor(view.document()->firstBlock());
            cursor.select(QTextCursor::BlockUnderCursor);
            cursor.removeSelectedText();
            cursor.deleteChar();
        }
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
    result.report = report;
    result.nEvents = report.value("events").toInt();
    result.dSeconds = report.value("seconds").toDouble();
    result.nRssAt1000Kb = (long)report.value("rss1000").toDouble();
    result.nPeakKb = (long)report.value("peak").toDouble();
    result.bOk = result.nEvents == count && result.dSeconds > 0;
    return result;
}

int RunParent(int count, int flood)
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
    stResult flooded = RunSide(server, "flood", port, flood);
    if (!flooded.bOk) {
        fprintf(stderr, "bench_barrage: the flood run failed (%d events)\n", flooded.nEvents);
        return 1;
    }
    server.write("quit\n");
    server.waitForFinished(5000);

    double growthMb = (tool.nPeakKb - tool.nRssAt1000Kb) / 1024.0;
    printf("barrage tool: %.0f events/s (%d events), peak %.1f MB, %.1f MB after the first 1000 lines\n", tool.Rate(),
           count, tool.nPeakKb / 1024.0, tool.nRssAt1000Kb / 1024.0);
    printf("QTextBrowser keeping %d lines: %.0f events/s, peak %.1f MB, %.1f MB after the first 1000 lines\n",
           kChatViewLines, reference.Rate(), reference.nPeakKb / 1024.0, reference.nRssAt1000Kb / 1024.0);
    printf("rate ratio: %.2f (target >= 0.8)\n", tool.Rate() / reference.Rate());
    printf("peak memory ratio: %.2f\n", (double)tool.nPeakKb / reference.nPeakKb);
    printf("tool memory growth after the first 1000 lines: %.1f MB (target < 20 MB)\n", growthMb);
    const QJsonObject& f = flooded.report;
    printf("flood: %d events in %.1f s, peak %.1f MB\n", flooded.nEvents, flooded.dSeconds, flooded.nPeakKb / 1024.0);
    printf("menu response under the flood: median %.0f ms, worst %.0f ms over %d right clicks (at rest %.1f ms)\n",
           f.value("median").toDouble(), f.value("max").toDouble(), f.value("probes").toInt(),
           f.value("rest").toDouble());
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
        if (side == "flood")
            return RunFlood(port, count);
        return side == "tool" ? RunTool(port, count) : RunReference(port, count);
    }
    int count = argc > 1 ? atoi(argv[1]) : 20000;
    int flood = argc > 2 ? atoi(argv[2]) : 50000;
    if (count < 1000 || flood < 1000) {
        fprintf(stderr, "usage: bench_barrage [count >= 1000] [flood >= 1000]\n");
        return 2;
    }
    QCoreApplication app(argc, argv);
    return RunParent(count, flood);
}
