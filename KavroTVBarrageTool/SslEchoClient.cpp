#include "SslEchoClient.h"

#include "BarrageGlobals.h"
#include "GiftPictureFetcher.h"
#include "MsgCompose.h"

#include <QThread>
#include <QTime>
#include <QTimerEvent>
#include <QWebSocket>

namespace {

const int kReopenMilliseconds = 35000;
const qint64 kFirstReadBuffer = 1048576;
// While a picture is fetched, later gift lines wait behind it. When this many
// wait, the fetch is cut short so that a silent site cannot pile them up.
const int kMaxWaitingGiftLines = 500;
int g_reopenForTest = 0;

} // namespace

SslEchoClient::SslEchoClient(const QUrl& url, int room, QObject* parent)
    : QObject(parent)
{
    qRegisterMetaType<QList<QSslError>>("QList<QSslError>");
    m_pWebSocket = createSocket();
    m_url = url;
    m_nRoom = room;
    m_bFirstLogin = true;
    m_pParser = new MsgParser;
    m_pPictures = new CGiftPictureFetcher(this);
    connect(m_pPictures, &CGiftPictureFetcher::fetched, this, &SslEchoClient::onPictureFetched);
    m_pWebSocket->setReadBufferSize(kFirstReadBuffer);
    m_pWebSocket->open(m_url);
    m_nTimerId = startTimer(g_reopenForTest > 0 ? g_reopenForTest : kReopenMilliseconds, Qt::CoarseTimer);
}

SslEchoClient::~SslEchoClient()
{
    m_lstRetired.append(m_pWebSocket);
    for (QWebSocket* socket : m_lstRetired) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
    delete m_pParser;
}

void SslEchoClient::release()
{
    if (m_bReleased)
        return;
    m_bReleased = true;
    disconnect();   // no receiver hears from a released client
    killTimer(m_nTimerId);
    m_pWebSocket->disconnect(this);
    if (m_nBusy == 0)
        deleteLater();
}

void SslEchoClient::SetReopenIntervalForTest(int milliseconds)
{
    g_reopenForTest = milliseconds;
}

QWebSocket* SslEchoClient::createSocket()
{
    QWebSocket* socket = new QWebSocket(QString(), QWebSocketProtocol::Version13, nullptr);
    connect(socket, &QWebSocket::connected, this, &SslEchoClient::onConnected);
    connect(socket, QOverload<const QList<QSslError>&>::of(&QWebSocket::sslErrors), this,
            &SslEchoClient::onSslErrors);
    connect(socket, QOverload<QAbstractSocket::SocketError>::of(&QWebSocket::error), this,
            &SslEchoClient::onSocketError);
    return socket;
}

void SslEchoClient::onConnected()
{
    connect(m_pWebSocket, &QWebSocket::textMessageReceived, this, &SslEchoClient::onTextMessageReceived,
            Qt::UniqueConnection);
    m_pWebSocket->sendTextMessage(loginFrame());
}

void SslEchoClient::onDisconnected()
{
    reopen();
}

void SslEchoClient::timerEvent(QTimerEvent* event)
{
    reopen();
}

// The old socket may be the one whose frame is being handled further up the
// stack (a receiver of a line may run an event loop): it is deleted only
// once no handler runs, after its close frame has been written out.
void SslEchoClient::reopen()
{
    QWebSocket* old = m_pWebSocket;
    old->disconnect(this);
    old->close(QWebSocketProtocol::CloseCodeNormal, QString());
    old->flush();
    if (m_nBusy == 0)
        old->deleteLater();
    else
        m_lstRetired.append(old);
    m_pWebSocket = createSocket();
    m_pWebSocket->open(m_url);
}

// Until the login is through, the host is told that the service cannot be reached,
// rather than left before a window that says nothing.
void SslEchoClient::onSocketError()
{
    if (auto* socket = qobject_cast<QWebSocket*>(sender()))
        qCWarning(lcBarrage) << "chat connection failed:" << socket->errorString();
    if (g_nLoginState != 2) emit onLoginMsg(ComposeConnectFailed());
}

// The service is plain ws; should a wss address be given, a certificate that
// does not verify ends the connection (it is not ignored).
void SslEchoClient::onSslErrors(const QList<QSslError>& errors)
{
    for (const QSslError& error : errors)
        qCWarning(lcBarrage) << "chat connection refused:" << error.errorString();
}

QString SslEchoClient::loginFrame() const
{
    // Byte for byte what the service expects; the token goes in unescaped.
    return QString("421[\"login\",{\"clienttype\":0,\"roomid\":\"") + QString::number(m_nRoom) +
           "\",\"username\" : \"" + g_strUser + "\"}]";
}

void SslEchoClient::onTextMessageReceived(QString message)
{
    ++m_nBusy;
    handleFrame(message);
    if (--m_nBusy > 0)
        return;
    for (QWebSocket* socket : m_lstRetired)
        socket->deleteLater();
    m_lstRetired.clear();
    if (m_bReleased)
        deleteLater();
}

void SslEchoClient::handleFrame(const QString& message)
{
    qCDebug(lcBarrage) << "Message received:" << message;
    QByteArray json = m_pParser->extractJson(message);
    if (m_pParser->contains(message, "login failed"))
        handleLoginFailed();
    if (m_pParser->contains(message, "login success"))
        handleLoginSuccess();
    if (m_pParser->contains(message, "new message"))
        handleNewMessage(json);
    if (m_pParser->contains(message, "send gift") || m_pParser->contains(message, "send gift big"))
        handleSendGift(json, message);
    if (m_pParser->contains(message, "enter chat"))
        handleEnterChat(json);
    if (m_pParser->contains(message, "leave chat"))
        handleLeaveChat(json);
    if (m_pParser->contains(message, "attention message"))
        handleAttentionMessage(json);
    if (m_pParser->contains(message, "onlinecount update"))
        handleOnlineCount(json);
}

// The local time of day for a line. Reading the clock looks at the time-zone
// file each time, a third of a frame's work under a flood: one reading serves a
// second, moved on by the monotonic clock.
QTime SslEchoClient::now()
{
    if (!m_sinceTimeRead.isValid() || m_sinceTimeRead.elapsed() >= 1000) {
        m_timeRead = QTime::currentTime();
        m_sinceTimeRead.start();
        return m_timeRead;
    }
    return m_timeRead.addMSecs((int)m_sinceTimeRead.elapsed());
}

void SslEchoClient::handleLoginFailed()
{
    if (g_nLoginState == 1)
        emit onLoginMsg(ComposeLoginFailed());
}

void SslEchoClient::handleLoginSuccess()
{
    if (m_bFirstLogin && g_nLoginState == 1) {
        Msg accepted;
        accepted.type = MSG_LOGIN_OK;
        emit onLoginMsg(accepted);
        QThread::msleep(50);
    }
    if (m_bFirstLogin) {
        m_bFirstLogin = false;
        emit onUdpMsg(ComposeWelcome());
    }
}

void SslEchoClient::handleNewMessage(const QByteArray& json)
{
    stViewerInfo viewer;
    viewer.clientType = m_pParser->getValue(json, "clienttype");
    viewer.managerLevel = m_pParser->getValue(json, "manager_level");
    viewer.richLevel = m_pParser->getValue(json, "richlevel");
    viewer.json = json;
    QString fromUser = PercentDecode(m_pParser->getValue(json, "fromUser"));
    QString text = PercentDecode(m_pParser->getValue(json, "msg"));
    emit onUdpMsg(ComposeChatLine(viewer, fromUser, text, now()));
}

void SslEchoClient::handleSendGift(const QByteArray& json, const QString& frame)
{
    QString fromUser = PercentDecode(m_pParser->getValue(json, "fromUser"));
    QString giftId = m_pParser->getValue(json, "giftid");
    QString count = m_pParser->getValue(json, "giftcount");
    // Big gifts are announced to every room.
    if (m_pParser->contains(frame, "send gift big") && m_pParser->getValue(json, "roomid") != QString::number(m_nRoom))
        return;
    QString name = QString::fromUtf8("未知礼物");
    QString picture;
    if (g_mapGiftPic.contains(giftId)) {
        name = g_mapGiftName.value(giftId);
        picture = g_mapGiftPic.value(giftId);
    }
    if (giftId == "1000")
        return;
    stGiftLine line;
    line.fromUser = fromUser;
    line.giftId = giftId;
    line.count = count;
    line.name = name;
    line.picture = picture;
    queueGiftLine(line);
}

void SslEchoClient::queueGiftLine(stGiftLine line)
{
    line.file = CGiftPictureFetcher::PictureFile(line.picture);
    line.bWaiting = !line.file.isEmpty() && !IsFile(line.file);
    m_lstGiftLines.append(line);
    if (m_lstGiftLines.size() > kMaxWaitingGiftLines)
        m_pPictures->abort();
    showReadyGiftLines();
}

// Shows the gift lines from the front whose pictures are settled, and starts
// the fetch of the first one that waits.
void SslEchoClient::showReadyGiftLines()
{
    while (!m_lstGiftLines.isEmpty() && !m_bReleased) {
        if (m_lstGiftLines.first().bWaiting) {
            if (!m_pPictures->isBusy())
                m_pPictures->fetch(m_lstGiftLines.first().picture);
            return;
        }
        stGiftLine line = m_lstGiftLines.takeFirst();
        emit onUdpMsg(ComposeGiftLine(line.fromUser, line.giftId, line.count, line.name, line.file));
    }
}

// Every waiting line with this picture is settled by the one fetch; a picture
// that was not stored leaves its lines without it (the next gift tries again).
void SslEchoClient::onPictureFetched(const QString& name)
{
    for (stGiftLine& line : m_lstGiftLines) {
        if (!line.bWaiting || line.picture != name)
            continue;
        line.bWaiting = false;
        if (!IsFile(line.file))
            line.file.clear();
    }
    showReadyGiftLines();
}

void SslEchoClient::handleEnterChat(const QByteArray& json)
{
    stViewerInfo viewer;
    viewer.clientType = m_pParser->getValue(json, "clienttype");
    viewer.managerLevel = m_pParser->getValue(json, "manager_level");
    viewer.richLevel = m_pParser->getValue(json, "richlevel");
    viewer.json = json;
    QString userName = PercentDecode(m_pParser->getValue(json, "username"));
    Msg msg = ComposeEnterNotice(viewer, userName, now());
    int shield = g_displaySettings.shield;
    if (userName.isEmpty()) {
        if (shield == 1 || shield == 3)
            return;
    } else if (viewer.clientType != "4" && !HasWealthLevel(viewer.richLevel)) {
        if (shield == 2 || shield == 3)
            return;
    }
    emit onUdpMsg(msg);
}

void SslEchoClient::handleLeaveChat(const QByteArray& json)
{
    QString userName = PercentDecode(m_pParser->getValue(json, "username"));
    QString richLevel = m_pParser->getValue(json, "richlevel");
    if (HasWealthLevel(richLevel))
        emit onUdpMsg(ComposeLeaveNotice(richLevel, userName));
}

void SslEchoClient::handleAttentionMessage(const QByteArray& json)
{
    emit onUdpMsg(ComposeAttention(m_pParser->getValue(json, "msg")));
}

void SslEchoClient::handleOnlineCount(const QByteArray& json)
{
    emit onUdpMsg(ComposeOnlineCount(m_pParser->getValue(json, "count")));
}
