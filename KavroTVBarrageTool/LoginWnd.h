// The room login dialog: the program's first object. While it is built it
// fetches the site's gift list and prepares the data folder; stand-alone it asks
// for a room number, started by the main program it logs in at once and is
// never shown. It owns the chat client and the barrage window.
#pragma once
#include "Msg.h"

#include <QDialog>
#include <QPoint>
#include <string>

class BarrageMainWnd;
class CByteBuffer;
class QLabel;
class QPropertyAnimation;
class QPushButton;
class SslEchoClient;
class TitleWidget;
struct stLoginForm;

class LoginWnd : public QDialog {
    Q_OBJECT
public:
    explicit LoginWnd(QWidget* parent = nullptr);
    ~LoginWnd() override;

    void InitDataDir();
    SslEchoClient* chatClient() const { return m_pClient; }
    // Ends the current login's client (the barrage window's reconnect).
    void dropChatClient();
    BarrageMainWnd* barrageWindow() const { return m_pBarrageWnd; }

    // The gift list reply: fills the gift maps; false when it holds no gift.
    static bool ParseGiftList(const std::string& reply);

private slots:
    void on_pushBtn_clicked();
    bool on_pushBtn_closeWidget();
    void on_login(Msg msg);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void addDecorations();
    void FetchGiftList();
    bool RequestGiftList(const std::string& url, CByteBuffer* buffer);

    SslEchoClient* m_pClient = nullptr;
    stLoginForm* m_pUi = nullptr;
    QPoint m_ptPressPos;
    QPoint m_ptPressGlobal;
    QPoint m_ptPressOffset;
    BarrageMainWnd* m_pBarrageWnd = nullptr;
    bool m_bFirstLogin = true;
    TitleWidget* m_pTitleBar = nullptr;
    QPushButton* m_pCloseBtn = nullptr;
    QLabel* m_pLogoLabel = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QPropertyAnimation* m_pFadeAnim = nullptr;
};
