/*
 * Carries a login from the first set-up to the open barrage window. The constructor builds the
 * widgets, sets the data folder and waits for the gift list before a chat client exists; then the
 * button, or the constructor itself, calls on_pushBtn_clicked, which replaces the client and sets
 * g_nLoginState to 1. The client answers with a Msg to on_login, which either shows the error and
 * stays, or sets the state to 2, opens the barrage window and hides the dialog. Gift names and
 * pictures go into global maps keyed by gift id.
 */
#include "LoginWnd.h"

#include "BarrageGlobals.h"
#include "BarrageMainWnd.h"
#include "ByteBuffer.h"
#include "HttpTransfer.h"
#include "JsonText.h"
#include "SiteUrl.h"
#include "SslEchoClient.h"
#include "ThirdCommon.h"
#include "TitleWidget.h"

#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>


// The dialog's own widgets, named as the form names them.
struct stLoginForm {
    QLineEdit* lineEdit = nullptr;
    QPushButton* pushButton = nullptr;
    QLabel* label = nullptr;
    QLabel* label_stat = nullptr;

    void setupUi(QDialog* dialog);
};

namespace {

const char* const kCloseButtonStyle = "QPushButton{border-image: url(:/res/normal.png);}"
                                      "QPushButton:hover{border-image: url(:/res/hover.png);}"
                                      "QPushButton:pressed{border-image: url(:/res/pressed.png);}";

// Lets ParseGiftList take list elements of any kind: one that is no object, such as a bare 5,
// gives empty text, because jsoncpp does not accept a key lookup on a number or a string.
std::string MemberText(const Json::Value& element, const char* key)
{
    if (!element.isObject())
        return std::string();
    return JsonValueText(element[key]);
}

void SetTextColour(QWidget* widget, const QColor& colour)
{
    // palette() gives the current values to copy, so only the text colour changes; the copy has no
    // effect until it is set back.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

} // namespace

void stLoginForm::setupUi(QDialog* dialog)
{
    dialog->setObjectName("Login");
    dialog->resize(295, 300);
    dialog->setStyleSheet(QString());

    // The dialog is the parent of these widgets and deletes them; this struct only points at them,
    // so deleting it frees none.
    lineEdit = new QLineEdit(dialog);
    lineEdit->setObjectName("lineEdit");
    lineEdit->setGeometry(50, 150, 191, 31);
    lineEdit->setFrame(true);
    lineEdit->setPlaceholderText(QString::fromUtf8("请输入房间号"));
    lineEdit->setToolTip("<html><head/><body><p><br/></p></body></html>");
    lineEdit->setStatusTip(QString::fromUtf8("请输入房间号"));
    lineEdit->setWhatsThis(QString::fromUtf8("<html><head/><body><p>请输入房间号</p></body></html>"));

    pushButton = new QPushButton(QString::fromUtf8("确定"), dialog);
    pushButton->setObjectName("pushButton");
    pushButton->setGeometry(80, 230, 141, 31);
    QFont buttonFont = pushButton->font();
    buttonFont.setFamily(QString::fromUtf8("微软雅黑"));
    pushButton->setFont(buttonFont);
    pushButton->setMouseTracking(true);

    label = new QLabel(dialog);
    label->setObjectName("label");
    label->setGeometry(50, 201, 54, 21);
    label_stat = new QLabel(dialog);
    label_stat->setObjectName("label_stat");
    label_stat->setGeometry(50, 190, 181, 21);
}

LoginWnd::LoginWnd(QWidget* parent)
    : QDialog(parent), m_pUi(new stLoginForm)
{
    m_pUi->setupUi(this);
    addDecorations();
    InitDataDir();
    FetchGiftList();
    m_bFirstLogin = true;
    // Comes last because the else branch logs in at once, with the host and room from the globals,
    // and by then the data folder and gift maps have been dealt with.
    if (g_bStandAlone)
        connect(m_pUi->pushButton, &QPushButton::clicked, this, &LoginWnd::on_pushBtn_clicked);
    else
        on_pushBtn_clicked();
}

LoginWnd::~LoginWnd()
{
    // Cleared before the deletes, so code they run finds null here and not a half-destroyed
    // dialog.
    if (g_pLoginWnd == this)
        g_pLoginWnd = nullptr;
    // Built without a parent, so Qt would not delete it along with the dialog.
    delete m_pBarrageWnd;
    delete m_pClient;
    delete m_pUi;
}

void LoginWnd::addDecorations()
{
    setWindowFlags(Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowMaximizeButtonHint);
    // Created before the labels and the close button: siblings stack in creation order, so those
    // lie on top of the bar and the button gets its clicks.
    m_pTitleBar = new TitleWidget(this);
    m_pTitleBar->setFixedHeight(30);
    m_pTitleBar->setFixedWidth(300);
    m_pTitleBar->move(0, 0);

    m_pLogoLabel = new QLabel("<img src=\":/res/logo.png\" height=\"16\" width=\"40\" />", this);
    m_pLogoLabel->move(10, 6);
    m_pTitleLabel = new QLabel(QString::fromUtf8("星澜TV弹幕助手"), this);
    m_pTitleLabel->setFont(QFont("Microsoft YaHei", 11, QFont::Bold));
    SetTextColour(m_pTitleLabel, Qt::white);
    m_pTitleLabel->move(25, 5);

    QPalette background = palette();
    QPixmap picture = QPixmap(":/res/loginBK.jpg").scaled(290, 300, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    background.setBrush(QPalette::All, backgroundRole(), QBrush(picture));
    setPalette(background);
    setAutoFillBackground(true);

    m_pCloseBtn = new QPushButton(this);
    m_pCloseBtn->setFixedSize(35, 30);
    m_pCloseBtn->move(260, 0);
    m_pCloseBtn->setStyleSheet(kCloseButtonStyle);
    // Push buttons in a QDialog are auto-default; without this, Enter could press the close
    // button.
    m_pCloseBtn->setAutoDefault(false);
    connect(m_pCloseBtn, &QPushButton::clicked, this, &LoginWnd::on_pushBtn_closeWidget);

    setWindowTitle(QString::fromUtf8("欢迎使用星澜TV弹幕助手"));
    setWindowIcon(QIcon(":/res/logo.ico"));
}

void LoginWnd::InitDataDir()
{
    g_strDataDir = ComputeDataDir();
    EnsureDir(g_strDataDir + "/giftres");
}

// ---------------------------------------------------------------- gift list

void LoginWnd::FetchGiftList()
{
    // Nobody is told when the fetch fails; the login goes ahead without gift names.
    CByteBuffer* buffer = new CByteBuffer;
    RequestGiftList(MakeSiteUrl("/app/gift/getList"), buffer);
    delete buffer;
}

bool LoginWnd::RequestGiftList(const std::string& url, CByteBuffer* buffer)
{
    stHttpTransfer transfer;
    transfer.strUrl = url;
    transfer.nConnectSeconds = 3;
    transfer.nTotalSeconds = 30;
    transfer.pReply = buffer;
    // The buffer is read right after this call, so the transfer has to be complete when it
    // returns; any result but 0 counts as failure.
    if (PerformHttpTransfer(transfer) != 0)
        return false;
    // Built with an explicit size, so the reply needs no terminator and may contain zero bytes.
    std::string reply(buffer->GetData(), (size_t)buffer->GetSize());
    return ParseGiftList(reply);
}

bool LoginWnd::ParseGiftList(const std::string& reply)
{
    Json::Value root;
    if (!ParseJsonText(reply, root))
        return false;
    // Members of anything but objects are absent, never an exception.
    if (!root.isObject() || !root["data"].isObject())
        return false;
    const Json::Value& list = root["data"]["list"];
    if (list.isNull())
        return false;
    // Reached only when "list" is present, so an unreadable reply leaves the earlier maps alone. A
    // list of the wrong type, such as a number, empties them and returns false.
    g_mapGiftPic.clear();
    g_mapGiftName.clear();
    if (!list.isArray() && !list.isObject())
        return false;
    // For a list that is an object this walks its values and ignores its keys. When two elements
    // share a gid, the later one wins.
    for (const Json::Value& element : list) {
        QString id = QString::fromStdString(MemberText(element, "gid"));
        g_mapGiftPic[id] = QString::fromStdString(MemberText(element, "gpic"));
        g_mapGiftName[id] = QString::fromStdString(MemberText(element, "gname"));
    }
    // Counts list elements, not map entries: two elements with gid 7 leave one entry and still
    // return true.
    return list.size() > 0;
}

// ---------------------------------------------------------------- login

void LoginWnd::on_pushBtn_clicked()
{
    g_nLoginState = 1;
    QUrl url = g_bStandAlone ? MakeChatUrl(DefaultChatHost()) : MakeChatUrl(g_strHost, g_nChatPort);
    QString roomText = g_bStandAlone ? m_pUi->lineEdit->text() : g_strRoom;
    // Text that is empty or no decimal number becomes room 0 and is passed on as such.
    int room = roomText.toInt(nullptr, 10);
    dropChatClient();
    m_pClient = new SslEchoClient(url, room, nullptr);
    // Connected by name, so a mismatch in the signature shows up at run time and not when
    // compiling.
    connect(m_pClient, SIGNAL(onLoginMsg(Msg)), this, SLOT(on_login(Msg)));
}

void LoginWnd::dropChatClient()
{
    // The client may be inside one of its own handlers (a nested download loop).
    if (m_pClient != nullptr)
        m_pClient->release();
    // With the pointer cleared, a second call does nothing and chatClient() returns null until the
    // next login.
    m_pClient = nullptr;
}

void LoginWnd::on_login(Msg msg)
{
    // The dialog stays as it is and the client is kept; g_nLoginState remains 1, so a later
    // success message is still handled below.
    if (msg.type == MSG_LOGIN_FAILED) {
        m_pUi->label_stat->setText(msg.body);
        SetTextColour(m_pUi->label_stat, Qt::red);
        return;
    }
    if (msg.type != MSG_LOGIN_OK)
        return;
    // Settings, state and g_pLoginWnd are all set before the barrage window is built, so its
    // constructor can already read them.
    LoadDisplaySettings(g_displaySettings);
    g_nLoginState = 2;
    m_pUi->label_stat->clear();
    g_pLoginWnd = this;
    // The window of an earlier login was hidden by its reconnect; let it go
    // rather than keep its animations running unseen.
    if (m_pBarrageWnd != nullptr)
        m_pBarrageWnd->deleteLater();
    m_pBarrageWnd = new BarrageMainWnd(nullptr);
    m_pBarrageWnd->show();
    m_bFirstLogin = false;
    hide();
}

bool LoginWnd::on_pushBtn_closeWidget()
{
    // Built on the first click and then reused, so close() is connected to the end of the fade
    // just once.
    if (m_pFadeAnim == nullptr) {
        m_pFadeAnim = new QPropertyAnimation(this, "windowOpacity", this);
        m_pFadeAnim->setDuration(1500);
        m_pFadeAnim->setStartValue(1);
        m_pFadeAnim->setEndValue(0);
        connect(m_pFadeAnim, &QPropertyAnimation::finished, this, &QDialog::close);
    }
    m_pFadeAnim->start();
    return true;
}

// ---------------------------------------------------------------- dragging

void LoginWnd::mousePressEvent(QMouseEvent* event)
{
    m_ptPressPos = pos();
    m_ptPressGlobal = event->globalPos();
    // The distance from the window's corner to the mouse. Window at (450, 380), press at (500,
    // 400): offset (50, 20); a move to (510, 405) then puts the window at (460, 385).
    m_ptPressOffset = m_ptPressGlobal - m_ptPressPos;
}

void LoginWnd::mouseMoveEvent(QMouseEvent* event)
{
    // The dialog does not turn on mouse tracking, so Qt sends moves only while a button is held,
    // after a press has set the offset.
    move(event->globalPos() - m_ptPressOffset);
}
