// The barrage tool's connection to the room-event service: a plain WebSocket
// that sends one login frame after it opens, reads the room's events out of the
// frames that arrive, and is closed and reopened every 35 seconds (which also
// repeats the login). Events reach the login dialog through onLoginMsg and the
// barrage window through onUdpMsg.
#pragma once
#include "Msg.h"
#include "MsgParser.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QSslError>
#include <QTime>
#include <QUrl>

class CGiftPictureFetcher;
class QWebSocket;

class SslEchoClient : public QObject {
    Q_OBJECT
public:
    SslEchoClient(const QUrl& url, int room, QObject* parent = nullptr);
    ~SslEchoClient() override;

    // Stops the client and deletes it as soon as none of its frames is being
    // handled (a receiver of its signals may reconnect, which releases it).
    void release();

    // Tests: reopen after this many milliseconds instead of 35 s (0 restores it).
    static void SetReopenIntervalForTest(int milliseconds);

signals:
    void onLoginMsg(Msg msg);
    void onUdpMsg(Msg msg);

private slots:
    void onConnected();
    void onDisconnected();
    void onTextMessageReceived(QString message);
    void onSslErrors(const QList<QSslError>& errors);
    void onSocketError();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    QWebSocket* createSocket();
    void reopen();
    QString loginFrame() const;
    void handleFrame(const QString& message);

    QTime now();
    void handleLoginFailed();
    void handleLoginSuccess();
    void handleNewMessage(const QByteArray& json);
    void handleSendGift(const QByteArray& json, const QString& frame);
    void handleEnterChat(const QByteArray& json);
    void handleLeaveChat(const QByteArray& json);
    void handleAttentionMessage(const QByteArray& json);
    void handleOnlineCount(const QByteArray& json);

    // A gift line waiting for its picture, or for the lines before it.
    struct stGiftLine {
        QString fromUser, giftId, count, name;
        QString picture;        // the picture's name
        QString file;           // its cache file; empty: the line shows no picture
        bool bWaiting = false;  // its picture is still to be fetched
    };
    void queueGiftLine(stGiftLine line);
    void showReadyGiftLines();
    void onPictureFetched(const QString& name);

    QWebSocket* m_pWebSocket = nullptr;
    QUrl m_url;
    int m_nRoom = 0;
    int m_nTimerId = 0;
    bool m_bFirstLogin = true;
    MsgParser* m_pParser = nullptr;

    QTime m_timeRead;
    QElapsedTimer m_sinceTimeRead;
    int m_nBusy = 0;                     // frame handlers on the stack
    bool m_bReleased = false;
    QList<QWebSocket*> m_lstRetired;     // closed sockets awaiting deletion

    // Gift lines keep their order; one picture is fetched at a time.
    CGiftPictureFetcher* m_pPictures = nullptr;
    QList<stGiftLine> m_lstGiftLines;
};
