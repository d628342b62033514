/*
 * Collects incoming room messages and shows them in batches in a chat view and a gift view, inside
 * a frameless window that does its own moving and resizing. Each message passes through
 * changeString() into m_lstPending, and a zero-interval timer hands the collected list to
 * showPendingLines(), which appends, trims and formats the lines. Trimming adds to a cut counter
 * per view, and noteLineCut() swaps in a fresh document once that counter is high enough. Pointer
 * input takes two ways: the event filter handles the two text views, and the window's own mouse
 * handlers deal with what reaches it elsewhere. The widgets must be built before initWindow(), and
 * the context actions before the tray icon, because each later step uses the objects of the
 * earlier one.
 */
#include "BarrageMainWnd.h"

#include "BarrageGlobals.h"
#include "LoginWnd.h"
#include "MsgCompose.h"
#include "SetWnd.h"
#include "SslEchoClient.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QFile>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMovie>
#include <QPainter>
#include <QPointer>
#include <QScreen>
#include <QSplitter>
#include <QSystemTrayIcon>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

// The window's widgets, named as the room tool's forms name them.
struct stBarrageMainForm {
    QWidget* centralwidget = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* label_status_flag = nullptr;
    QLabel* label_staus_count = nullptr;
    // The one label whose text changes after setup: showPendingLines() writes the count messages
    // here.
    QLabel* label__count = nullptr;
    QFrame* line_2 = nullptr;
    QSplitter* splitter = nullptr;
    QTextBrowser* textBrowser_chat = nullptr;
    QTextBrowser* textBrowser_present = nullptr;
    QMenuBar* menubar = nullptr;

    void setupUi(QMainWindow* window);
};

namespace {

// How often timerEvent() compares the window with the screen edges; a window dragged out snaps
// back within about this time.
const int kEdgeTimerMs = 300;
// Width in pixels of the border on each side that resizes the window instead of moving it, see
// zoneAt().
const int kEdgeBand = 20;
const int kChatLines = 300;          // lines the chat view keeps
const int kGiftLines = 301;          // lines the gift view keeps
// The QTextEdit selector matches the QTextBrowser views as well, since a type selector includes
// subclasses.
const char* const kViewStyle = "QTextEdit { background: black }";
// Qt's HTML import gives every picture of a line a text object of its own, and
// the object stays in the document after its line was cut. After this many cut
// lines a view moves to a clean copy of its document, which holds only the
// objects still shown; otherwise memory grows by about 2 KB a line for ever.
const int kLinesBetweenCompactions = 1000;

// Goes through the palette rather than a style sheet. WindowText is the role a QLabel draws its
// text with, and setting it for all colour groups keeps the colour when the window loses focus.
void SetTextColour(QWidget* widget, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, colour);
    widget->setPalette(palette);
}

QObject* NamedObject(QObject* object, const char* name)
{
    object->setObjectName(name);
    return object;
}

} // namespace

// Creates the widget tree and stores the pointers. Every widget gets a Qt parent, which owns it,
// so this struct frees nothing itself.
void stBarrageMainForm::setupUi(QMainWindow* window)
{
    window->setObjectName("BarrageMainWnd");
    window->resize(396, 486);
    window->setMinimumSize(250, 250);
    window->setStyleSheet(QString());

    centralwidget = new QWidget(window);
    NamedObject(centralwidget, "centralwidget");
    verticalLayout = new QVBoxLayout(centralwidget);
    NamedObject(verticalLayout, "verticalLayout");

    horizontalLayout = new QHBoxLayout();
    NamedObject(horizontalLayout, "horizontalLayout");
    label_status_flag = new QLabel(QString::fromUtf8("星澜TV"), centralwidget);
    NamedObject(label_status_flag, "label_status_flag");
    label_staus_count = new QLabel(QString::fromUtf8("观众数:"), centralwidget);
    NamedObject(label_staus_count, "label_staus_count");
    label__count = new QLabel("25", centralwidget);
    NamedObject(label__count, "label__count");
    label__count->setMinimumSize(80, 17);
    // The count comes from the room: never read it as markup.
    label__count->setTextFormat(Qt::PlainText);
    horizontalLayout->addWidget(label_status_flag);
    horizontalLayout->addWidget(label_staus_count);
    horizontalLayout->addWidget(label__count);
    // The expanding spacer takes the spare width of the row, which keeps the three labels together
    // at the left.
    horizontalLayout->addItem(new QSpacerItem(198, 17, QSizePolicy::Expanding, QSizePolicy::Minimum));
    verticalLayout->addLayout(horizontalLayout);

    line_2 = new QFrame(centralwidget);
    NamedObject(line_2, "line_2");
    line_2->setFrameShape(QFrame::HLine);
    line_2->setFrameShadow(QFrame::Sunken);
    verticalLayout->addWidget(line_2);

    splitter = new QSplitter(Qt::Vertical, centralwidget);
    NamedObject(splitter, "splitter");
    textBrowser_chat = new QTextBrowser(splitter);
    NamedObject(textBrowser_chat, "textBrowser_chat");
    textBrowser_chat->setMinimumHeight(80);
    textBrowser_chat->setFrameShape(QFrame::NoFrame);
    // Without a scroll bar the view is positioned by the wheel and by the jumps to the end of the
    // text that follow each batch.
    textBrowser_chat->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textBrowser_chat->setMouseTracking(true);
    textBrowser_present = new QTextBrowser(splitter);
    NamedObject(textBrowser_present, "textBrowser_present");
    textBrowser_present->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    textBrowser_present->setMinimumHeight(80);
    QFont giftFont = textBrowser_present->font();
    giftFont.setFamily("Aharoni");
    textBrowser_present->setFont(giftFont);
    textBrowser_present->setFrameShape(QFrame::NoFrame);
    textBrowser_present->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textBrowser_present->setReadOnly(true);
    // The views already joined the splitter when they were created as its children; adding them
    // again fixes the order, chat above gifts.
    splitter->addWidget(textBrowser_chat);
    splitter->addWidget(textBrowser_present);
    verticalLayout->addWidget(splitter);
    window->setCentralWidget(centralwidget);

    menubar = new QMenuBar(window);
    NamedObject(menubar, "menubar");
    menubar->setGeometry(0, 0, 396, 23);
    window->setMenuBar(menubar);
}

// Sets up the widgets, then the window's look and actions, and connects the message source last,
// so that no message can arrive before the views and the timer are ready.
BarrageMainWnd::BarrageMainWnd(QWidget* parent)
    : QMainWindow(parent), m_pUi(new stBarrageMainForm)
{
    m_pUi->setupUi(this);
    setMinimumSize(250, 250);
    // Without tracking, moves are reported only while a button is down, and the cursor would not
    // change shape over the edges. The central widget covers most of the window, so it needs
    // tracking too: it ignores its moves, and they pass up to mouseMoveEvent().
    m_pUi->centralwidget->setMouseTracking(true);
    setMouseTracking(true);
    initWindow();
    // A scroll area receives its mouse events on the viewport, so a filter on the QTextBrowser
    // itself would not see them.
    m_pUi->textBrowser_chat->viewport()->installEventFilter(this);
    m_pUi->textBrowser_present->viewport()->installEventFilter(this);
    m_showTimer.setSingleShot(true);
    // A zero interval fires once the event loop has dealt with what is already waiting, so
    // messages that arrive close together end up in one batch.
    m_showTimer.setInterval(0);
    connect(&m_showTimer, &QTimer::timeout, this, &BarrageMainWnd::showPendingLines);
    // The chat client must exist by now: the connection is tried only here, and without it
    // changeString() gets nothing from that client.
    if (g_pLoginWnd != nullptr && g_pLoginWnd->chatClient() != nullptr)
        connect(g_pLoginWnd->chatClient(), SIGNAL(onUdpMsg(Msg)), this, SLOT(changeString(Msg)));
}

BarrageMainWnd::~BarrageMainWnd()
{
    if (m_nEdgeTimerId != 0)
        killTimer(m_nEdgeTimerId);
    // May run while on_menuBtn_set() is still inside the dialog's exec(); that method holds
    // guarded pointers for this case. The tray icon goes before the menu it refers to.
    delete m_pSetWnd;
    delete m_pTrayIcon;
    delete m_pTrayMenu;
    // The views outlive this body; their events must not reach the filter any more.
    m_pUi->textBrowser_chat->viewport()->removeEventFilter(this);
    m_pUi->textBrowser_present->viewport()->removeEventFilter(this);
    // Frees only the struct of pointers. The widgets are children of this window and are destroyed
    // later by the base class.
    delete m_pUi;
}

// Runs once, from the constructor, after setupUi() and before the window is shown. Changing window
// flags hides a visible window, so they are set here at the start.
void BarrageMainWnd::initWindow()
{
    setCursor(Qt::ArrowCursor);
    setContextMenuPolicy(Qt::ActionsContextMenu);
    // A tool window normally gets no taskbar entry of its own; the stand-alone program uses an
    // ordinary window, which does.
    Qt::WindowFlags type = g_bStandAlone ? Qt::Window : Qt::Tool;
    setWindowFlags(type | Qt::FramelessWindowHint | Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowStaysOnTopHint);
    setAttribute(Qt::WA_TranslucentBackground);
    // Tenths of full opacity: 7 gives 0.7. Values outside 2 to 9 leave the window at its default,
    // fully opaque, so a setting of 0 or 1 cannot make it nearly invisible.
    int transparent = g_displaySettings.transparent;
    if (transparent >= 2 && transparent <= 9)
        setWindowOpacity(transparent / 10.0);

    m_pUi->textBrowser_chat->setStyleSheet(kViewStyle);
    m_pUi->textBrowser_present->setStyleSheet(kViewStyle);
    SetTextColour(m_pUi->label_status_flag, Qt::cyan);
    m_pUi->label_status_flag->setFont(QFont("Microsoft YaHei", 11, QFont::Bold));
    SetTextColour(m_pUi->label_staus_count, Qt::white);
    m_pUi->label_staus_count->setFont(QFont("Microsoft YaHei", 10, QFont::Light));

    // The id is kept so that timerEvent() can recognise this timer, and so that it can be killed
    // on reconnect or destruction. Zero means that no timer runs.
    m_nEdgeTimerId = startTimer(kEdgeTimerMs, Qt::CoarseTimer);
    setWindowTitle(QString::fromUtf8("星澜TV弹幕助手"));
    setWindowIcon(QIcon(":/res//logo.ico"));
    // Must come before createTrayIcon(), which enables and connects m_pFixedAction and would
    // otherwise use a null pointer.
    createContextActions();
    if (g_bStandAlone)
        createTrayIcon();
    m_pUi->textBrowser_chat->setMouseTracking(true);
    // With this policy a view passes the right-click on to its parents, so the window's own action
    // menu opens over the text too.
    m_pUi->textBrowser_chat->setContextMenuPolicy(Qt::NoContextMenu);
    m_pUi->textBrowser_present->setContextMenuPolicy(Qt::NoContextMenu);
}

// Fills the right-click menu. With Qt::ActionsContextMenu the menu is made of the window's actions
// in the order of the addAction() calls, so the order below is what the user sees.
void BarrageMainWnd::createContextActions()
{
    m_pClearAction = new QAction(QString::fromUtf8("清屏(&C)"), this);
    connect(m_pClearAction, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_clearWindow);
    addAction(m_pClearAction);
    // Hide, show, reconnect, fix and quit exist only in stand-alone mode. Otherwise their pointers
    // stay null, and code that uses them must check, as on_menuBtn_fixedWindow() does.
    if (g_bStandAlone) {
        m_pHideAction = new QAction(QString::fromUtf8("隐藏(&H)"), this);
        connect(m_pHideAction, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_hideWindow);
        m_pShowAction = new QAction(QString::fromUtf8("显示(&W)"), this);
        connect(m_pShowAction, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_showWindow);
        m_pReconnectAction = new QAction(QString::fromUtf8("重新连接(&R)"), this);
        connect(m_pReconnectAction, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_reConnect);
        // Connected once a tray exists to switch click-through back off.
        m_pFixedAction = new QAction(QString::fromUtf8("固定窗口"), this);
        m_pFixedAction->setCheckable(true);
        m_pFixedAction->setEnabled(false);
        addAction(m_pHideAction);
        addAction(m_pShowAction);
        addAction(m_pReconnectAction);
        addAction(m_pFixedAction);
    }
    m_pSetAction = new QAction(QString::fromUtf8("设置(&S)"), this);
    connect(m_pSetAction, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_set);
    addAction(m_pSetAction);
    if (g_bStandAlone) {
        m_pQuitAction = new QAction(QString::fromUtf8("退出(&Q)"), this);
        connect(m_pQuitAction, &QAction::triggered, qApp, &QCoreApplication::quit);
        addAction(m_pQuitAction);
    }
}

// Called in stand-alone mode only. The actions are separate objects from those of the right-click
// menu but lead to the same slots; only the two checkable "fixed" items need to be kept in step.
void BarrageMainWnd::createTrayIcon()
{
    m_pTrayHide = new QAction(QString::fromUtf8("隐藏(&H)"), this);
    connect(m_pTrayHide, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_hideWindow);
    m_pTrayShow = new QAction(QString::fromUtf8("显示(&W)"), this);
    connect(m_pTrayShow, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_showWindow);
    m_pTrayReconnect = new QAction(QString::fromUtf8("重新连接(&R)"), this);
    connect(m_pTrayReconnect, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_reConnect);
    m_pTrayFixed = new QAction(QString::fromUtf8("固定窗口(&F)"), this);
    m_pTrayFixed->setCheckable(true);
    connect(m_pTrayFixed, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_fixedWindow);
    m_pTraySet = new QAction(QString::fromUtf8("设置(&S)"), this);
    connect(m_pTraySet, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_set);
    m_pTrayQuit = new QAction(QString::fromUtf8("退出(&Q)"), this);
    connect(m_pTrayQuit, &QAction::triggered, qApp, &QCoreApplication::quit);

    // Has no parent, and setContextMenu() does not take ownership, so the destructor deletes it.
    m_pTrayMenu = new QMenu(nullptr);
    m_pTrayMenu->addAction(m_pTrayHide);
    m_pTrayMenu->addAction(m_pTrayShow);
    m_pTrayMenu->addAction(m_pTrayReconnect);
    m_pTrayMenu->addAction(m_pTrayFixed);
    m_pTrayMenu->addAction(m_pTraySet);
    m_pTrayMenu->addSeparator();
    m_pTrayMenu->addAction(m_pTrayQuit);
    // Without a tray the method ends here: m_pTrayIcon stays null and the window's own "fixed"
    // item stays disabled, because a click-through window could not be reached with the pointer to
    // undo it.
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return;

    // With a tray to turn it off again, the window's own item may fix the window too.
    m_pFixedAction->setEnabled(true);
    connect(m_pFixedAction, &QAction::triggered, this, &BarrageMainWnd::on_menuBtn_fixedWindow);
    m_pTrayIcon = new QSystemTrayIcon(this);
    m_pTrayIcon->setIcon(QIcon(QPixmap(":/res/logo")));
    m_pTrayIcon->setToolTip(QString::fromUtf8("星澜TV弹幕助手"));
    m_pTrayIcon->setContextMenu(m_pTrayMenu);
    m_pTrayIcon->setVisible(true);
    // A balloon asked for before the icon is visible is dropped without a word.
    m_pTrayIcon->showMessage(QString::fromUtf8("托盘"), QString::fromUtf8("托盘管理"), QSystemTrayIcon::Information,
                             10000);
}

// ---------------------------------------------------------------- pointer

bool BarrageMainWnd::eventFilter(QObject* watched, QEvent* event)
{
    // Handles dragging the window by its text. A view's press starts the drag, its moves carry the
    // window along, and its release ends it. Events of other objects go to the base class.
    if (watched != m_pUi->textBrowser_chat->viewport() && watched != m_pUi->textBrowser_present->viewport())
        return QMainWindow::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        QMouseEvent* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton) {
            m_bDragging = true;
            // Distance from the window's corner to the pointer, constant during the drag. A press
            // at (500, 300) on a window at (400, 250) gives (100, 50); when the pointer reaches
            // (520, 310) the window moves to (420, 260).
            m_ptDragOffset = mouse->globalPos() - pos();
        }
        qCDebug(lcBarrage) << "pos()" << pos() << "globalPos()" << mouse->globalPos() << mouse->pos();
        // False lets the view handle the press as well; only moves and double clicks are held
        // back.
        return false;
    }
    case QEvent::MouseButtonRelease:
        // The release of any button ends the drag, not just the left one.
        m_bDragging = false;
        return false;
    case QEvent::MouseMove:
        // The views never see pointer moves, so text is never selected by dragging.
        if (m_bDragging)
            move(static_cast<QMouseEvent*>(event)->globalPos() - m_ptDragOffset);
        return true;
    case QEvent::MouseButtonDblClick:
        // Swallowed so that a double click does not select a word in the view.
        return true;
    default:
        return false;
    }
}

// Tens give the row and units the column, so one number names all nine zones and the callers split
// it with / 10 and % 10. In a 396 x 486 window the point (10, 470) has x below 20, so column 1,
// and y above 466, so row 30: zone 31, the bottom left corner. Points exactly on 20 or on 376
// count as the middle.
int BarrageMainWnd::zoneAt(const QPoint& point) const
{
    int column = point.x() < kEdgeBand ? 1 : (point.x() > width() - kEdgeBand ? 3 : 2);
    int row = point.y() < kEdgeBand ? 10 : (point.y() > height() - kEdgeBand ? 30 : 20);
    return row + column;
}

// Opposite corners share a diagonal: 11 and 33 run from top left to bottom right, 13 and 31 the
// other way. Zone 22, the middle, falls to the default arrow.
void BarrageMainWnd::updateCursorShape(int zone)
{
    switch (zone) {
    case 11:
    case 33:
        setCursor(Qt::SizeFDiagCursor);
        break;
    case 13:
    case 31:
        setCursor(Qt::SizeBDiagCursor);
        break;
    case 12:
    case 32:
        setCursor(Qt::SizeVerCursor);
        break;
    case 21:
    case 23:
        setCursor(Qt::SizeHorCursor);
        break;
    default:
        setCursor(Qt::ArrowCursor);
        break;
    }
}

void BarrageMainWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_bPressed = true;
        m_ptLastGlobal = event->globalPos();
        // The zone is fixed at the press. Working it out again on each move would change the
        // action halfway, as soon as the pointer left the border band.
        m_nZone = zoneAt(event->pos());
    }
    event->ignore();
}

void BarrageMainWnd::mouseMoveEvent(QMouseEvent* event)
{
    // The shape follows the pointer's present zone, whereas the action below follows the zone of
    // the press.
    updateCursorShape(zoneAt(event->pos()));
    if (m_bPressed) {
        // The step since the last move, not since the press; this is why m_ptLastGlobal is renewed
        // below. Global coordinates are needed because the window itself shifts under the pointer.
        QPoint delta = event->globalPos() - m_ptLastGlobal;
        if (m_nZone == 22) {
            move(pos() + delta);
        } else {
            QRect frame = geometry();
            // Column and row are tested separately, so a corner changes two edges: zone 31 gives
            // column 1 and row 3 and moves the left and bottom edges. Zone 12 has column 2 and
            // moves only the top edge.
            int column = m_nZone % 10, row = m_nZone / 10;
            if (column == 1)
                frame.setLeft(frame.left() + delta.x());
            if (column == 3)
                frame.setRight(frame.right() + delta.x());
            if (row == 1)
                frame.setTop(frame.top() + delta.y());
            if (row == 3)
                frame.setBottom(frame.bottom() + delta.y());
            setGeometry(frame);
        }
        m_ptLastGlobal = event->globalPos();
    }
    event->ignore();
}

void BarrageMainWnd::mouseReleaseEvent(QMouseEvent* event)
{
    m_bPressed = false;
    event->ignore();
}

void BarrageMainWnd::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton)
        setWindowState(Qt::WindowNoState);
    event->ignore();
}

void BarrageMainWnd::paintEvent(QPaintEvent* event)
{
    // WA_TranslucentBackground leaves the window's background unpainted, so without this fill the
    // desktop would show through between the widgets. The overall transparency comes from the
    // window opacity instead.
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0, 0, 0, 255));
}

// Pulls a window dragged past the left, top or right screen edge back in.
void BarrageMainWnd::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != m_nEdgeTimerId)
        return;
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr)
        return;
    int screenWidth = screen->geometry().width();
    // Read once before any move, so each test below works with the position at the start of this
    // tick. A window at (-5, -5) goes to (-5, 0) in this tick and to (0, 0) in the next.
    QRect frame = frameGeometry();
    if (frame.left() < 0)
        move(0, frame.top());
    if (frame.top() < 0)
        move(frame.left(), 0);
    if (frame.left() + frame.width() > screenWidth)
        move(screenWidth - frame.width(), frame.top());
}

// ---------------------------------------------------------------- menus

void BarrageMainWnd::on_menuBtn_clearWindow()
{
    showPendingLines();   // what came in before the click goes too
    // Only the chat view is emptied; the gift view keeps its lines, including those the flush
    // above has just added.
    m_pUi->textBrowser_chat->clear();
}

void BarrageMainWnd::on_menuBtn_hideWindow()
{
    hide();
}

void BarrageMainWnd::on_menuBtn_showWindow()
{
    show();
}

// Every opening makes a new dialog; a closed one is let go, so that opening it
// again and again does not keep a hidden dialog for each time.
void BarrageMainWnd::on_menuBtn_set()
{
    // exec() runs an event loop of its own, in which this window or the dialog can be destroyed.
    // Both are held by QPointer, which turns null then, and are tested before they are used again.
    QPointer<BarrageMainWnd> self(this);
    QPointer<SetWnd> dialog = new SetWnd(this);
    // Remembered while the dialog is open, so that on_menuBtn_reConnect() can close it and the
    // destructor can delete it. The comparison after exec() clears the member only if it still
    // refers to this dialog.
    m_pSetWnd = dialog;
    connect(dialog, SIGNAL(onFontChanged(QString)), this, SLOT(changeFont(QString)));
    dialog->exec();
    if (dialog)
        dialog->deleteLater();
    if (self && m_pSetWnd == dialog)
        m_pSetWnd = nullptr;
}

// Both "fixed" items show the same state: the one chosen decides it.
void BarrageMainWnd::on_menuBtn_fixedWindow()
{
    QAction* chosen = qobject_cast<QAction*>(sender());
    // Qt has already switched the chosen item's check mark when the slot runs, so that is the new
    // state. When no action sent the signal, the tray item's state decides.
    bool fixed = chosen != nullptr ? chosen->isChecked() : (m_pTrayFixed != nullptr && m_pTrayFixed->isChecked());
    // setChecked() emits toggled() but not triggered(), and only triggered() is connected, so
    // bringing the items into step does not call this slot again.
    if (m_pTrayFixed != nullptr)
        m_pTrayFixed->setChecked(fixed);
    if (m_pFixedAction != nullptr)
        m_pFixedAction->setChecked(fixed);
    setClickThrough(fixed);
}

void BarrageMainWnd::setClickThrough(bool enabled)
{
    m_bClickThrough = enabled;
    winId();   // the native window must exist to take the input shape
    QWindow* window = windowHandle();
    if (window == nullptr)
        return;
    // Starts from the present flags and changes one bit, so that frameless, stay-on-top and the
    // rest are kept.
    Qt::WindowFlags flags = windowFlags();
    flags.setFlag(Qt::WindowTransparentForInput, enabled);
    // Switch it on the native window in place; the widget only records it.
    window->setFlags(flags);
    // Stores the flags without acting on the native window. setWindowFlags() would hide the
    // window, and it would have to be shown again.
    overrideWindowFlags(flags);
}

// Returns to the login window. The edge timer stops first, then the chat client is dropped, and
// the login window is shown before this one closes, so that a visible window remains and Qt does
// not take this for the last one closing.
void BarrageMainWnd::on_menuBtn_reConnect()
{
    if (m_nEdgeTimerId != 0) {
        killTimer(m_nEdgeTimerId);
        m_nEdgeTimerId = 0;
    }
    if (g_pLoginWnd != nullptr) {
        g_pLoginWnd->dropChatClient();
        g_pLoginWnd->show();
    }
    delete m_pTrayIcon;
    // Set to null because the destructor deletes this pointer too.
    m_pTrayIcon = nullptr;
    if (m_pSetWnd != nullptr)
        m_pSetWnd->close();
    close();
}

void BarrageMainWnd::changeFont(QString font)
{
}

void BarrageMainWnd::autoScroll()
{
    m_pUi->textBrowser_chat->moveCursor(QTextCursor::End);
}

// ---------------------------------------------------------------- content

void BarrageMainWnd::changeString(Msg msg)
{
    // Only styles and queues the message; the documents are not touched here, so a burst of
    // messages stays cheap until the timer fires. A count message gets no styled line, as it goes
    // to a label.
    stPendingLine pending;
    pending.msg = msg;
    if (msg.type != MSG_ONLINE_COUNT)
        pending.strLine = MakeViewLine(msg, g_displaySettings);
    m_lstPending.append(pending);
    // One shot serves all the messages queued before it fires, so a timer already waiting is left
    // alone.
    if (!m_showTimer.isActive())
        m_showTimer.start();
}

// Shows the lines that came in since the last turn of the event loop, in order.
// Of a batch longer than a view keeps, the earlier lines would be cut again at
// once: they are not put in, so a flood costs at most a view's worth a turn.
void BarrageMainWnd::showPendingLines()
{
    // Swapping empties the member list at once. When the clear action calls this method directly,
    // the timer may still fire afterwards; it then finds an empty batch and adds nothing.
    QList<stPendingLine> batch;
    batch.swap(m_lstPending);
    int chatLines = 0, giftLines = 0;
    for (const stPendingLine& pending : batch) {
        int type = pending.msg.type;
        // A login message counts for both views: it puts the first line into the gift view and its
        // own line into the chat view. Both counts must match the conditions of the loop below, or
        // the wrong lines would be skipped.
        if (type == MSG_LOGIN_OK || type == MSG_GIFT)
            ++giftLines;
        if (type != MSG_GIFT && type != MSG_ONLINE_COUNT)
            ++chatLines;
    }
    // How many of the earliest lines to leave out. With 350 chat lines this is 50: the counter is
    // above zero for the first 50, which are dropped, and the last 300 are appended.
    int chatSkip = qMax(0, chatLines - kChatLines);
    int giftSkip = qMax(0, giftLines - kGiftLines);

    QTextBrowser* chat = m_pUi->textBrowser_chat;
    QTextBrowser* gifts = m_pUi->textBrowser_present;
    bool chatAdded = false, giftAdded = false;
    chat->moveCursor(QTextCursor::End);
    // One edit of each document for the whole batch: the views are laid out
    // once, not once a line.
    QTextCursor chatEdit(chat->document()), giftEdit(gifts->document());
    chatEdit.beginEditBlock();
    giftEdit.beginEditBlock();
    for (const stPendingLine& pending : batch) {
        const Msg& msg = pending.msg;
        if (msg.type == MSG_ONLINE_COUNT) {
            // Later counts in the batch overwrite earlier ones, so the last one stays. Counts are
            // not part of either skip counter.
            m_pUi->label__count->setText(msg.body);
            m_pUi->label__count->setFont(QFont("Microsoft YaHei", 11, QFont::Bold));
            SetTextColour(m_pUi->label__count, Qt::cyan);
            continue;
        }
        if (msg.type == MSG_LOGIN_OK && giftSkip-- <= 0)
            gifts->append(MakeGiftViewFirstLine(g_displaySettings));
        if (msg.type == MSG_GIFT) {
            if (giftSkip-- > 0)
                continue;
            gifts->append(pending.strLine);
            giftAdded = true;
            continue;
        }
        // A login message gets here too, after its gift view line; gift and count messages have
        // left the loop body by now.
        if (chatSkip-- <= 0) {
            chat->append(pending.strLine);
            chatAdded = true;
        }
        // Registered for every line, shown or not: one animation serves them all.
        for (auto it = msg.emoticons.constBegin(); it != msg.emoticons.constEnd(); ++it)
            addAnimation(QUrl(it.key()), it.value());
    }
    // Only a gift line cuts the gift view: its first line stays until gifts come.
    if (giftAdded)
        keepLastLines(gifts, kGiftLines, m_nGiftLinesCut);
    if (chatAdded)
        limitChatView();
    giftEdit.endEditBlock();
    chatEdit.endEditBlock();
    // Must wait until both edit blocks have ended, because a compaction replaces and deletes the
    // very document that the edit cursors work on.
    noteLineCut(gifts, m_nGiftLinesCut);
    noteLineCut(chat, m_nChatLinesCut);
    // Brings the newest line into view, and does so after a possible change of document.
    chat->moveCursor(QTextCursor::End);
}

// Trims before it formats, so no work goes into lines that are about to be cut. Runs inside the
// edit block of showPendingLines(), which keeps this to a single layout.
void BarrageMainWnd::limitChatView()
{
    QTextBrowser* chat = m_pUi->textBrowser_chat;
    if (chat->document()->blockCount() > kChatLines) {
        chat->clearHistory();
        keepLastLines(chat, kChatLines, m_nChatLinesCut);
    }
    QTextDocument* document = chat->document();
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        // Margins of 1 and 1 mark a block that is already formatted, so in effect only new lines
        // are changed. If the margins set below are altered, this test must change with them, or
        // every block would be formatted again for each batch.
        if (format.topMargin() == 1 && format.bottomMargin() == 1)
            continue;
        format.setTopMargin(1);
        format.setBottomMargin(1);
        // LineDistanceHeight adds the given number of pixels between lines, instead of fixing the
        // height of the lines.
        format.setLineHeight(7, QTextBlockFormat::LineDistanceHeight);
        QTextCursor(block).setBlockFormat(format);
    }
}

// Removes the first lines with their line breaks, so that the view holds the last ones.
void BarrageMainWnd::keepLastLines(QTextBrowser* view, int lines, int& linesCut)
{
    QTextDocument* document = view->document();
    // With 305 blocks and 300 to keep, the excess is 5. The selection runs from the start of the
    // first block to the start of the sixth, so it takes five line breaks along and leaves no
    // empty line at the top.
    int excess = document->blockCount() - lines;
    if (excess <= 0)
        return;
    QTextCursor cursor(document->firstBlock());
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, excess);
    cursor.removeSelectedText();
    // The caller's counter for this view; noteLineCut() reads it later to decide on a compaction.
    linesCut += excess;
}

void BarrageMainWnd::noteLineCut(QTextBrowser* view, int& linesCut)
{
    // A batch can cut many lines at once, so the counter may pass the limit without ever equalling
    // it: 980 and 50 more give 1030. It then starts again from 0.
    if (linesCut < kLinesBetweenCompactions)
        return;
    linesCut = 0;
    // The copy keeps the lines, their formats and the registered emoticon frames.
    QPointer<QTextDocument> old = view->document();
    // The view becomes the parent of the copy and so owns it. The old document is deleted only
    // after the view has moved to the new one.
    QTextDocument* copy = old->clone(view);
    view->setDocument(copy);
    if (old)   // the view deletes only the document it made itself
        delete old.data();
    view->moveCursor(QTextCursor::End);
}

void BarrageMainWnd::addAnimation(const QUrl& name, const QString& filePath)
{
    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly))
        qCDebug(lcBarrage) << " open err";
    file.close();
    // One movie per name: a later call with the same name changes nothing, even with another file
    // path. Without this, each repeated emoticon would start one more animation.
    if (m_lstAnimUrls.contains(name))
        return;
    m_lstAnimUrls.append(name);
    QMovie* movie = new QMovie(this);
    movie->setFileName(filePath);
    // Frames are decoded again as they play instead of being kept, which trades some processor
    // time for memory.
    movie->setCacheMode(QMovie::CacheNone);
    m_lstMovies.append(movie);
    m_hashMovieUrl.insert(movie, name);
    // Connected before start(), so that the first frame is delivered as well.
    connect(movie, &QMovie::frameChanged, this, &BarrageMainWnd::animate);
    movie->start();
}

void BarrageMainWnd::animate(int frame)
{
    QMovie* movie = qobject_cast<QMovie*>(sender());
    if (movie == nullptr || !m_hashMovieUrl.contains(movie))
        return;
    QTextBrowser* chat = m_pUi->textBrowser_chat;
    // Registers the frame under the address that the lines' pictures refer to, replacing the one
    // before. All pictures with that address therefore show the same frame, however many lines
    // contain them.
    chat->document()->addResource(QTextDocument::ImageResource, m_hashMovieUrl.value(movie), movie->currentPixmap());
    // Setting the wrap width lays the document out again with the new frame.
    chat->setLineWrapColumnOrWidth(chat->lineWrapColumnOrWidth());
}
