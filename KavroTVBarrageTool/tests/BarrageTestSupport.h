// Shared fixtures of the barrage tool's tests: the application object, a
// fresh data folder and site configuration per test, a raw WebSocket server
// that shows and sends exact frames, an HTTP server for the gift list and
// pictures, and the site simulator as a child process.
#pragma once
#include "BarrageGlobals.h"
#include "SiteUrl.h"
#include "win32/Application.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// Readable failure messages for Qt's strings.
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QByteArray& bytes, std::ostream* out)
{
    *out << '"' << bytes.toStdString() << '"';
}

// One application per test program. The platform is chosen by the first call:
// "offscreen" unless a test program asks for the real display.
inline QApplication* TestApp(const char* platform = "offscreen")
{
    static QApplication* app = nullptr;
    if (app == nullptr) {
        static int argc = 1;
        static char name[] = "barrage_test";
        static char* argv[] = {name, nullptr};
        app = EnsureQtApplication(&argc, argv, platform);
        app->setQuitOnLastWindowClosed(false);
        InitBarrageResources();
        InstallFontSubstitutes();
    }
    return app;
}

// Runs the event loop until the condition holds or the bound passes; returns the condition.
inline bool WaitUntil(const std::function<bool()>& condition, int boundMs = 10000)
{
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > boundMs)
            return condition();
        QCoreApplication::processEvents();   // what is ready now, without waiting
        if (condition())
            return true;
        // A running loop, as the program has, so deferred deletions happen too.
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

// Lets queued events run for a while (for "nothing happens" checks).
inline void Pump(int ms)
{
    WaitUntil([] { return false; }, ms);
}

// ---------------------------------------------------------------- raw WebSocket server

// A WebSocket server written out by hand, so a test sees the client's exact
// frames and close code and can send bytes no library would (invalid UTF-8).
class CRawWsServer : public QObject {
public:
    struct stPeer {
        QTcpSocket* pSocket = nullptr;
        QByteArray buffer;
        bool bUpgraded = false;
        QString strRequestTarget;
        QList<QByteArray> lstText;   // text frames from the client, unmasked
        int nCloseCode = -1;         // -1: no close frame
        bool bDisconnected = false;
    };

    CRawWsServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] { OnConnection(); });
    }
    ~CRawWsServer() override
    {
        // The sockets go first: their last signals must not reach a peer record.
        for (stPeer* peer : m_peers) {
            peer->pSocket->disconnect();
            peer->pSocket->abort();
            delete peer->pSocket;
            delete peer;
        }
    }

    bool Listen(quint16 port = 0) { return m_server.listen(QHostAddress::LocalHost, port); }
    quint16 Port() const { return m_server.serverPort(); }
    int PeerCount() const { return m_peers.size(); }
    stPeer* Peer(int index) { return index >= 0 && index < m_peers.size() ? m_peers[index] : nullptr; }
    stPeer* Last() { return m_peers.isEmpty() ? nullptr : m_peers.last(); }
    bool Accepting() const { return m_server.isListening(); }
    void Close() { m_server.close(); }

    // Sends raw bytes as one text frame (they need not be valid UTF-8).
    void SendText(stPeer* peer, const QByteArray& payload)
    {
        QByteArray frame;
        frame.append((char)0x81);
        quint64 n = (quint64)payload.size();
        if (n < 126) {
            frame.append((char)n);
        } else if (n < 65536) {
            frame.append((char)126);
            frame.append((char)(n >> 8));
            frame.append((char)(n & 0xFF));
        } else {
            frame.append((char)127);
            for (int shift = 56; shift >= 0; shift -= 8)
                frame.append((char)((n >> shift) & 0xFF));
        }
        frame.append(payload);
        peer->pSocket->write(frame);
        peer->pSocket->flush();
    }
    // A socket.io event frame: 42["name",{...}].
    void SendEvent(stPeer* peer, const QString& name, const QJsonObject& data)
    {
        QByteArray object = QJsonDocument(data).toJson(QJsonDocument::Compact);
        SendText(peer, "42[\"" + name.toUtf8() + "\"," + object + "]");
    }
    void SendEvent(stPeer* peer, const QString& name)
    {
        SendText(peer, "42[\"" + name.toUtf8() + "\"]");
    }

private:
    void OnConnection()
    {
        while (QTcpSocket* socket = m_server.nextPendingConnection()) {
            stPeer* peer = new stPeer;
            peer->pSocket = socket;
            m_peers.append(peer);
            connect(socket, &QTcpSocket::readyRead, this, [this, peer] { OnData(peer); });
            connect(socket, &QTcpSocket::disconnected, this, [peer] { peer->bDisconnected = true; });
        }
    }

    void OnData(stPeer* peer)
    {
        peer->buffer.append(peer->pSocket->readAll());
        if (!peer->bUpgraded) {
            int end = peer->buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            QByteArray head = peer->buffer.left(end);
            peer->buffer.remove(0, end + 4);
            QList<QByteArray> lines = head.split('\n');
            peer->strRequestTarget = QString::fromLatin1(lines.value(0).split(' ').value(1));
            QByteArray key;
            for (const QByteArray& line : lines)
                if (line.toLower().startsWith("sec-websocket-key:"))
                    key = line.mid(18).trimmed();
            QByteArray accept = QCryptographicHash::hash(key + "258EAFA5-E914-47DA-95CA-C5AB0DC85B11",
                                                         QCryptographicHash::Sha1).toBase64();
            peer->pSocket->write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n"
                                 "Connection: Upgrade\r\nSec-WebSocket-Accept: " + accept + "\r\n\r\n");
            peer->bUpgraded = true;
        }
        ReadFrames(peer);
    }

    void ReadFrames(stPeer* peer)
    {
        for (;;) {
            QByteArray& b = peer->buffer;
            if (b.size() < 2)
                return;
            int opcode = (unsigned char)b[0] & 0x0F;
            bool masked = ((unsigned char)b[1] & 0x80) != 0;
            quint64 length = (unsigned char)b[1] & 0x7F;
            int offset = 2;
            if (length == 126) {
                if (b.size() < 4)
                    return;
                length = ((quint64)(unsigned char)b[2] << 8) | (unsigned char)b[3];
                offset = 4;
            } else if (length == 127) {
                if (b.size() < 10)
                    return;
                length = 0;
                for (int i = 0; i < 8; ++i)
                    length = (length << 8) | (unsigned char)b[2 + i];
                offset = 10;
            }
            int maskOffset = offset;
            if (masked)
                offset += 4;
            if ((quint64)b.size() < offset + length)
                return;
            QByteArray payload = b.mid(offset, (int)length);
            if (masked)
                for (int i = 0; i < payload.size(); ++i)
                    payload[i] = (char)(payload[i] ^ b[maskOffset + (i % 4)]);
            b.remove(0, offset + (int)length);
            if (opcode == 1)
                peer->lstText.append(payload);
            else if (opcode == 8)
                peer->nCloseCode = payload.size() >= 2
                                       ? (((unsigned char)payload[0] << 8) | (unsigned char)payload[1])
                                       : 0;
        }
    }

    QTcpServer m_server;
    QList<stPeer*> m_peers;
};

// ---------------------------------------------------------------- HTTP fixture

// A PNG of a few dozen kilobytes that decodes to side x side pixels (one bit
// each, all black): the kind of picture that holds a gigabyte once shown.
inline QByteArray MakeHugePng(int side)
{
    auto crc = [](const QByteArray& bytes) {
        quint32 c = 0xFFFFFFFFu;
        for (char byte : bytes) {
            c ^= (quint8)byte;
            for (int k = 0; k < 8; ++k)
                c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
        }
        return c ^ 0xFFFFFFFFu;
    };
    auto be32 = [](quint32 value) {
        QByteArray bytes(4, 0);
        for (int i = 0; i < 4; ++i)
            bytes[i] = (char)(value >> (24 - 8 * i));
        return bytes;
    };
    auto chunk = [&](const char* type, const QByteArray& data) {
        QByteArray body = QByteArray(type) + data;
        return be32(data.size()) + body + be32(crc(body));
    };
    QByteArray header = be32(side) + be32(side);
    header.append((char)1).append((char)0).append((char)0).append((char)0).append((char)0);   // 1-bit grey
    QByteArray rows((qsizetype)side * (1 + (side + 7) / 8), 0);   // filter byte 0, then zeros
    QByteArray deflated = qCompress(rows, 9).mid(4);            // the zlib stream without Qt's length
    return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) + chunk("IDAT", deflated) +
           chunk("IEND", QByteArray());
}

// The site's web host for the gift list and gift pictures, on a loopback port.
// Besides good pictures it has three hostile ones: "endless" is a reply with no
// end (it stops after 256 MB), "huge" a small PNG of 16384 x 16384 pixels,
// "silent" a request that is not answered for 20 s. It keeps
// the order of what it served, with notes from the test between.
class CGiftSite {
public:
    static constexpr size_t kEndlessCap = 256u << 20;

    CGiftSite()
    {
        QImage picture(8, 8, QImage::Format_ARGB32);
        picture.fill(QColor(200, 30, 30));
        QBuffer bytes;
        bytes.open(QIODevice::WriteOnly);
        picture.save(&bytes, "PNG");
        m_png = bytes.data().toStdString();
        m_server.Get("/app/gift/getList", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request.path);
            std::lock_guard<std::mutex> guard(m_lock);
            response.set_content(m_giftList, "application/json");
        });
        m_server.Get("/images/gift/endless.png", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request.path);
            response.set_chunked_content_provider("image/png", [this](size_t offset, httplib::DataSink& sink) {
                if (offset >= kEndlessCap || m_bStopping) {
                    sink.done();
                    return true;
                }
                static const std::string block(64 * 1024, '\x5a');
                m_nEndlessSent = offset + block.size();
                return sink.write(block.data(), block.size());
            });
        });
        m_server.Get("/images/gift/huge.png", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request.path);
            static const std::string huge = MakeHugePng(16384).toStdString();
            response.set_content(huge, "image/png");
        });
        m_server.Get(R"(/images/gift/silent.*)", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request.path);
            // Twenty seconds is "never" to the program; a program that waits
            // for ever still gets to fail its test rather than hang it.
            std::unique_lock<std::mutex> guard(m_lock);
            m_stopped.wait_for(guard, std::chrono::seconds(20), [this] { return m_bStopping.load(); });
            response.status = 404;
        });
        m_server.Get(R"(/images/gift/.*)", [this](const httplib::Request& request, httplib::Response& response) {
            Record(request.path);
            int delay = m_nDelayMs;
            if (delay > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(delay));
            std::lock_guard<std::mutex> guard(m_lock);
            if (m_notPictures.count(request.path) != 0) {
                response.status = 404;
                response.set_content("<html>missing</html>", "text/html");
                return;
            }
            auto own = m_pictures.find(request.path);
            response.set_content(own != m_pictures.end() ? own->second : m_png, "image/png");
        });
        m_nPort = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }
    ~CGiftSite()
    {
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_bStopping = true;
        }
        m_stopped.notify_all();
        m_server.stop();
        m_thread.join();
    }

    int Port() const { return m_nPort; }
    void SetGiftList(const std::string& json)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_giftList = json;
    }
    void SetPictureDelayMs(int delay) { m_nDelayMs = delay; }
    // The bytes served at path (a picture of the test's own).
    void ServePicture(const std::string& path, const std::string& bytes)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_pictures[path] = bytes;
    }
    void AnswerNotFound(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_notPictures[path] = true;
    }
    int Requests(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_requests.count(path) ? m_requests[path] : 0;
    }
    int AllRequests()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        int n = 0;
        for (auto& entry : m_requests)
            n += entry.second;
        return n;
    }
    size_t EndlessBytesSent() const { return m_nEndlessSent; }
    // Adds a line of the test's own to the order of requests.
    void Note(const std::string& text)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_order.push_back(text);
    }
    // Request paths and notes, oldest first.
    std::vector<std::string> Order()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_order;
    }

private:
    void Record(const std::string& path)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        ++m_requests[path];
        m_order.push_back(path);
    }

    httplib::Server m_server;
    std::thread m_thread;
    int m_nPort = 0;
    std::atomic<int> m_nDelayMs{0};
    std::atomic<bool> m_bStopping{false};
    std::atomic<size_t> m_nEndlessSent{0};
    std::condition_variable m_stopped;
    std::mutex m_lock;
    std::string m_giftList = R"({"status":200,"data":{"list":[]}})";
    std::string m_png;
    std::map<std::string, int> m_requests;
    std::map<std::string, bool> m_notPictures;
    std::map<std::string, std::string> m_pictures;   // guarded by m_lock
    std::vector<std::string> m_order;
};

// ---------------------------------------------------------------- per-test state

// A fresh data folder and site configuration, and the program-wide state as at start.
class BarrageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestApp();
        ASSERT_TRUE(m_dir.isValid());
        qputenv("KAVRO_APPDATA", m_dir.path().toUtf8());
        qunsetenv(BARRAGE_ARG_ENV);
        qunsetenv(BARRAGE_CHAT_PORT_ENV);
        WriteSiteIni(1);   // nothing listens on port 1: the site is away
        g_displaySettings = DisplaySettings();
        g_strHost.clear();
        g_strRoom.clear();
        g_strUser.clear();
        g_bStandAlone = false;
        g_nLoginState = 0;
        g_pLoginWnd = nullptr;
        g_mapGiftPic.clear();
        g_mapGiftName.clear();
        g_strDataDir = ComputeDataDir();
        EnsureDir(g_strDataDir + "/giftres");
    }

    void TearDown() override
    {
        qunsetenv("KAVRO_SITE_INI");
        qunsetenv(BARRAGE_CHAT_PORT_ENV);
        ReloadSiteConfig();
    }

    void WriteSiteIni(int webPort)
    {
        QString path = m_dir.path() + "/site.ini";
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QString("[Hosts]\nweb=http://127.0.0.1:%1\nchat=127.0.0.1\n").arg(webPort).toUtf8());
        file.close();
        qputenv("KAVRO_SITE_INI", path.toUtf8());
        ReloadSiteConfig();
    }

    // The chat server port the client dials instead of 8082.
    void UseChatPort(int port) { qputenv(BARRAGE_CHAT_PORT_ENV, QByteArray::number(port)); }

    QString Root() const { return m_dir.path(); }

    // Every file under the temporary root, relative to it.
    QStringList FilesUnderRoot() const
    {
        QStringList files;
        QDir root(m_dir.path());
        std::function<void(const QString&)> walk = [&](const QString& folder) {
            for (const QFileInfo& info : QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot |
                                                                    QDir::Hidden | QDir::System)) {
                if (info.isDir() && !info.isSymLink())
                    walk(info.filePath());
                else
                    files << root.relativeFilePath(info.filePath());
            }
        };
        walk(m_dir.path());
        return files;
    }

    QTemporaryDir m_dir;
};

// ---------------------------------------------------------------- site simulator

// The site simulator as a child process on free ports, with its control API.
class CSiteSim {
public:
    ~CSiteSim() { Stop(); }

    // Empty when it started; else why it could not.
    QString Start()
    {
        QString node = QStandardPaths::findExecutable("node");
        QString folder = QString(KAVRO_SOURCE_DIR) + "/site-sim";
        if (node.isEmpty())
            return "node is not installed";
        if (!QFileInfo::exists(folder + "/main.js") || !QFileInfo::exists(folder + "/node_modules/socket.io"))
            return "the site simulator or its packages are missing";
        m_process.setProgram(node);
        m_process.setArguments({folder + "/main.js", "--http", "0", "--events", "0", "--remote", "0", "--control",
                                "0", "--rtmp", "0"});
        m_process.setProcessChannelMode(QProcess::SeparateChannels);
        m_process.start();
        if (!m_process.waitForStarted(10000))
            return "the site simulator did not start";
        QElapsedTimer timer;
        timer.start();
        while (!m_process.canReadLine() && timer.elapsed() < 20000)
            m_process.waitForReadyRead(200);
        QJsonObject ports = QJsonDocument::fromJson(m_process.readLine()).object();
        m_nHttp = ports.value("http").toInt();
        m_nEvents = ports.value("events").toInt();
        m_nControl = ports.value("control").toInt();
        if (m_nHttp == 0 || m_nEvents == 0 || m_nControl == 0)
            return "the site simulator printed no ports: " + QString::fromUtf8(m_process.readAllStandardError());
        return QString();
    }

    void Stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(5000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }

    int HttpPort() const { return m_nHttp; }
    int EventsPort() const { return m_nEvents; }

    QJsonObject Post(const std::string& path, const QJsonObject& body)
    {
        httplib::Client client("127.0.0.1", m_nControl);
        auto reply = client.Post(path.c_str(), QJsonDocument(body).toJson(QJsonDocument::Compact).toStdString(),
                                 "application/json");
        if (!reply)
            return QJsonObject();
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    }
    QJsonObject Get(const std::string& pathAndQuery)
    {
        httplib::Client client("127.0.0.1", m_nControl);
        auto reply = client.Get(pathAndQuery.c_str());
        if (!reply)
            return QJsonObject();
        return QJsonDocument::fromJson(QByteArray::fromStdString(reply->body)).object();
    }
    int Inject(const QString& name, const QJsonObject& data)
    {
        QJsonObject body{{"name", name}, {"data", data}};
        return Post("/inject/event", body).value("delivered").toInt();
    }
    // Raw text frames the events service received, oldest first.
    QStringList FramesIn()
    {
        QStringList frames;
        for (const QJsonValue& event : Get("/events?service=events&type=frame&dir=in").value("events").toArray())
            frames << event.toObject().value("data").toString();
        return frames;
    }
    int Count(const std::string& query)
    {
        return Get("/events?service=events&" + query).value("events").toArray().size();
    }
    int RequestCount(const std::string& path)
    {
        return Get("/requests?path=" + path).value("requests").toArray().size();
    }

private:
    QProcess m_process;
    int m_nHttp = 0;
    int m_nEvents = 0;
    int m_nControl = 0;
};
