// The barrage window without a display: its form, flags and menus, where each
// kind of line goes, the view limits, emoticon animations, dragging, resizing
// and the screen-edge pull.
#include "BarrageMainWnd.h"
#include "BarrageTestSupport.h"
#include "MsgCompose.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QMovie>
#include <QScreen>
#include <QSplitter>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextObject>
#include <QWindow>

namespace {

class BarrageWindowTest : public BarrageTest {
protected:
    void SetUp() override
    {
        BarrageTest::SetUp();
        g_displaySettings.transparent = 7;
        g_displaySettings.color = QColor(10, 20, 30);
        g_displaySettings.fontSize = "14px";
        g_displaySettings.shield = 1;
    }
    void TearDown() override
    {
        delete m_pWnd;
        m_pWnd = nullptr;
        BarrageTest::TearDown();
    }

    BarrageMainWnd* Make(bool standAlone)
    {
        g_bStandAlone = standAlone;
        m_pWnd = new BarrageMainWnd(nullptr);
        return m_pWnd;
    }
    void Show(const Msg& msg)
    {
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pWnd, "changeString", Qt::DirectConnection, Q_ARG(Msg, msg)));
        // Lines are shown at the window's next turn of the event loop.
        ASSERT_TRUE(WaitUntil([this] { return m_pWnd->pendingLines() == 0; }));
    }
    QTextBrowser* Chat() { return m_pWnd->findChild<QTextBrowser*>("textBrowser_chat"); }
    QTextBrowser* Gifts() { return m_pWnd->findChild<QTextBrowser*>("textBrowser_present"); }
    QLabel* Count() { return m_pWnd->findChild<QLabel*>("label__count"); }
    QStringList ActionTexts()
    {
        QStringList texts;
        for (QAction* action : m_pWnd->actions())
            texts << action->text();
        return texts;
    }
    // The character format of the first fragment holding the text.
    QTextCharFormat FormatOf(QTextBrowser* view, const QString& text)
    {
        for (QTextBlock block = view->document()->begin(); block.isValid(); block = block.next())
            for (auto it = block.begin(); !it.atEnd(); ++it)
                if (it.fragment().text().contains(text))
                    return it.fragment().charFormat();
        ADD_FAILURE() << "no fragment holds " << text.toStdString();
        return QTextCharFormat();
    }
    void SendMouse(QWidget* target, QEvent::Type type, const QPoint& local, Qt::MouseButton button,
                   Qt::MouseButtons buttons)
    {
        QMouseEvent event(type, local, target->mapToGlobal(local), button, buttons, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }

    BarrageMainWnd* m_pWnd = nullptr;
};

TEST_F(BarrageWindowTest, FormHasTheNamedWidgets)
{
    Make(false);
    EXPECT_EQ(m_pWnd->objectName(), "BarrageMainWnd");
    EXPECT_EQ(m_pWnd->size(), QSize(396, 486));
    EXPECT_EQ(m_pWnd->minimumSize(), QSize(250, 250));
    for (const char* name : {"centralwidget", "label_status_flag", "label_staus_count", "label__count", "line_2",
                             "splitter", "textBrowser_chat", "textBrowser_present", "menubar"})
        EXPECT_NE(m_pWnd->findChild<QObject*>(name), nullptr) << name;
    EXPECT_EQ(m_pWnd->findChild<QLabel*>("label_status_flag")->text(), QString::fromUtf8("星澜TV"));
    EXPECT_EQ(m_pWnd->findChild<QLabel*>("label_staus_count")->text(), QString::fromUtf8("观众数:"));
    EXPECT_EQ(Count()->text(), "25");
    EXPECT_EQ(Chat()->styleSheet(), "QTextEdit { background: black }");
    EXPECT_EQ(Chat()->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_EQ(Chat()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(Gifts()->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(m_pWnd->windowTitle(), QString::fromUtf8("星澜TV弹幕助手"));
    EXPECT_FALSE(m_pWnd->windowIcon().isNull());
}

TEST_F(BarrageWindowTest, FlagsAndOpacityFollowTheModeAndSettings)
{
    Make(false);
    EXPECT_EQ((int)m_pWnd->windowFlags(), 0x4680b) << "started: a tool window, no taskbar button";
    EXPECT_TRUE(m_pWnd->testAttribute(Qt::WA_TranslucentBackground));
    EXPECT_NEAR(m_pWnd->windowOpacity(), 0.7, 0.01) << "kept in 8 bits";
    delete m_pWnd;
    m_pWnd = nullptr;

    g_displaySettings.transparent = 2;
    Make(true);
    EXPECT_EQ((int)m_pWnd->windowFlags(), 0x46801) << "stand-alone: a normal top-level window";
    EXPECT_NEAR(m_pWnd->windowOpacity(), 0.2, 0.01);
    for (int outside : {1, 10, 0, -3}) {
        delete m_pWnd;
        m_pWnd = nullptr;
        g_displaySettings.transparent = outside;
        Make(true);
        EXPECT_DOUBLE_EQ(m_pWnd->windowOpacity(), 1.0) << outside;
    }
}

TEST_F(BarrageWindowTest, MenusDependOnTheMode)
{
    Make(false);
    EXPECT_EQ(m_pWnd->contextMenuPolicy(), Qt::ActionsContextMenu);
    EXPECT_EQ(ActionTexts(), QStringList({QString::fromUtf8("清屏(&C)"), QString::fromUtf8("设置(&S)")}));
    delete m_pWnd;
    m_pWnd = nullptr;

    Make(true);
    EXPECT_EQ(ActionTexts(),
              QStringList({QString::fromUtf8("清屏(&C)"), QString::fromUtf8("隐藏(&H)"), QString::fromUtf8("显示(&W)"),
                           QString::fromUtf8("重新连接(&R)"), QString::fromUtf8("固定窗口"),
                           QString::fromUtf8("设置(&S)"), QString::fromUtf8("退出(&Q)")}));
    QAction* fixed = m_pWnd->actions().at(4);
    EXPECT_TRUE(fixed->isCheckable());
    EXPECT_FALSE(fixed->isEnabled()) << "without a tray, nothing could turn click-through off again";
}

TEST_F(BarrageWindowTest, EachKindOfLineGoesToItsView)
{
    Make(false);
    Show(ComposeWelcome());
    EXPECT_TRUE(Gifts()->toPlainText().contains(QString::fromUtf8("这里显示获得的礼物")));
    EXPECT_TRUE(Chat()->toPlainText().contains(QString::fromUtf8("弹幕服务器连接成功!")));

    stViewerInfo viewer;
    viewer.richLevel = "0";
    Show(ComposeChatLine(viewer, QString::fromUtf8("小明"), QString::fromUtf8("晚上好"), QTime(20, 15)));
    Show(ComposeGiftLine(QString::fromUtf8("阿强"), "0", "5", "", ""));
    Show(ComposeOnlineCount("888"));
    Show(ComposeLeaveNotice("3", "Bob"));
    Show(ComposeAttention("Ann followed"));
    QString chat = Chat()->toPlainText();
    QString gifts = Gifts()->toPlainText();
    EXPECT_TRUE(chat.contains(QString::fromUtf8("[20:15] 小明:晚上好")));
    EXPECT_TRUE(chat.contains(QString::fromUtf8("Bob 离开房间")));
    EXPECT_TRUE(chat.contains("Ann followed"));
    EXPECT_FALSE(chat.contains(QString::fromUtf8("阿强"))) << "gifts stay out of the chat view";
    EXPECT_TRUE(gifts.contains(QString::fromUtf8("阿强送出 5 个加油")));
    EXPECT_FALSE(chat.contains("888"));
    EXPECT_FALSE(gifts.contains("888"));
    EXPECT_EQ(Count()->text(), "888");
    EXPECT_EQ(Count()->palette().color(QPalette::WindowText), QColor(Qt::cyan));
    EXPECT_TRUE(Count()->font().bold());
}

TEST_F(BarrageWindowTest, LinesCarryTheirColoursAndSize)
{
    Make(false);
    stViewerInfo viewer;
    viewer.richLevel = "0";
    Show(ComposeChatLine(viewer, "Tom", "body-text", QTime(1, 2)));
    Show(ComposeEnterNotice(viewer, "Ann", QTime(1, 2)));
    QTextCharFormat head = FormatOf(Chat(), "Tom");
    QTextCharFormat body = FormatOf(Chat(), "body-text");
    EXPECT_EQ(head.foreground().color(), QColor(155, 137, 255));
    EXPECT_EQ(body.foreground().color(), QColor(10, 20, 30)) << "chat text in the configured colour";
    EXPECT_EQ(FormatOf(Chat(), QString::fromUtf8("进入房间")).foreground().color(), QColor(Qt::white))
        << "entry notices in white";
    EXPECT_EQ(body.property(QTextFormat::FontPixelSize).toInt(), 14);

    g_displaySettings.fontSize = "20px";
    Show(ComposeAttention("later-line"));
    EXPECT_EQ(FormatOf(Chat(), "later-line").property(QTextFormat::FontPixelSize).toInt(), 20);
    EXPECT_EQ(FormatOf(Chat(), "body-text").property(QTextFormat::FontPixelSize).toInt(), 14)
        << "lines already shown keep their size";
}

TEST_F(BarrageWindowTest, MarkupFromTheRoomShowsAsText)
{
    Make(false);
    stViewerInfo viewer;
    viewer.richLevel = "0";
    Show(ComposeChatLine(viewer, "<b>x</b>", "<img src=\"/etc/passwd\"><a href=\"http://x\">y</a>", QTime(1, 2)));
    Show(ComposeOnlineCount("<b>9</b>"));
    QString chat = Chat()->toPlainText();
    EXPECT_TRUE(chat.contains("<b>x</b>:")) << chat.toStdString();
    EXPECT_TRUE(chat.contains("<img src=\"/etc/passwd\"><a href=\"http://x\">y</a>"));
    EXPECT_FALSE(Chat()->toHtml().contains("/etc/passwd\"")) << "no image tag came of it";
    EXPECT_EQ(Count()->text(), "<b>9</b>");
    EXPECT_EQ(Count()->textFormat(), Qt::PlainText);
}

TEST_F(BarrageWindowTest, ChatViewKeepsThreeHundredSpacedLines)
{
    Make(false);
    for (int i = 1; i <= 305; ++i)
        Show(ComposeAttention(QString("line %1").arg(i)));
    QTextDocument* document = Chat()->document();
    EXPECT_EQ(document->blockCount(), 300);
    EXPECT_EQ(document->firstBlock().text(), "line 6");
    EXPECT_EQ(document->lastBlock().text(), "line 305");
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat format = block.blockFormat();
        ASSERT_EQ(format.topMargin(), 1);
        ASSERT_EQ(format.bottomMargin(), 1);
        ASSERT_EQ(format.lineHeightType(), (int)QTextBlockFormat::LineDistanceHeight);
        ASSERT_EQ(format.lineHeight(), 7);
    }
}

TEST_F(BarrageWindowTest, LongChatsDoNotPileUpPictureObjects)
{
    Make(false);
    stViewerInfo viewer;
    viewer.clientType = "2";
    viewer.managerLevel = "2";
    viewer.richLevel = "5";
    viewer.json = "{}";
    Show(ComposeChatLine(viewer, "first", QString::fromUtf8("/狂笑"), QTime(1, 2)));
    ASSERT_TRUE(WaitUntil([this] {
        return !Chat()->document()->resource(QTextDocument::ImageResource, QUrl("0")).value<QPixmap>().isNull();
    }));
    for (int i = 1; i <= 2500; ++i)
        Show(ComposeChatLine(viewer, "u", QString("line %1").arg(i), QTime(1, 2)));
    QTextDocument* document = Chat()->document();
    // Three badges a line: 900 pictures shown, and at most 1000 cut lines' worth waiting.
    EXPECT_LT(document->findChildren<QTextObject*>().size(), 4000) << "without the clean copy there would be 7500";
    EXPECT_EQ(document->blockCount(), 300);
    EXPECT_TRUE(document->firstBlock().text().endsWith("line 2201"));
    EXPECT_TRUE(document->lastBlock().text().endsWith("line 2500"));
    for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
        ASSERT_EQ(block.blockFormat().lineHeight(), 7) << "the spacing survives the copy";
    EXPECT_FALSE(document->resource(QTextDocument::ImageResource, QUrl("0")).value<QPixmap>().isNull())
        << "so do the emoticon frames";
    Show(ComposeChatLine(viewer, "last", QString::fromUtf8("/狂笑"), QTime(1, 2)));
    EXPECT_TRUE(Chat()->toPlainText().endsWith("last:" + QString(QChar::ObjectReplacementCharacter)));
}

TEST_F(BarrageWindowTest, GiftViewKeepsThreeHundredAndOneLines)
{
    Make(false);
    for (int i = 1; i <= 305; ++i)
        Show(ComposeGiftLine(QString("giver%1").arg(i), "0", "1", "", ""));
    QTextDocument* document = Gifts()->document();
    EXPECT_EQ(document->blockCount(), 301);
    EXPECT_TRUE(document->firstBlock().text().startsWith("giver5" + QString::fromUtf8("送出")));
    EXPECT_TRUE(Chat()->toPlainText().isEmpty());
}

// One socket read of a flood hands the window thousands of lines at once. They
// are shown at the next turn of the event loop as one edit of each view, and
// only the lines the views keep are put in: a flood costs the window at most a
// view's worth each turn, so it goes on answering its user.
TEST_F(BarrageWindowTest, ABurstIsShownInOrderAsOneEditOfEachView)
{
    Make(false);
    Show(ComposeWelcome());
    int chatEdits = 0, giftEdits = 0;
    QObject::connect(Chat()->document(), &QTextDocument::contentsChange, [&chatEdits] { ++chatEdits; });
    QObject::connect(Gifts()->document(), &QTextDocument::contentsChange, [&giftEdits] { ++giftEdits; });
    stViewerInfo viewer;
    viewer.richLevel = "0";
    for (int i = 1; i <= 5000; ++i) {
        QString text = QString("line %1").arg(i);
        // An emoticon on a line that is cut at once is still animated.
        if (i == 10)
            text += QString::fromUtf8(" /汗");
        QMetaObject::invokeMethod(m_pWnd, "changeString", Qt::DirectConnection,
                                  Q_ARG(Msg, ComposeChatLine(viewer, "u", text, QTime(1, 2))));
        if (i % 10 == 0)
            QMetaObject::invokeMethod(m_pWnd, "changeString", Qt::DirectConnection,
                                      Q_ARG(Msg, ComposeGiftLine(QString("giver%1").arg(i), "0", "1", "", "")));
        QMetaObject::invokeMethod(m_pWnd, "changeString", Qt::DirectConnection,
                                  Q_ARG(Msg, ComposeOnlineCount(QString::number(i))));
    }
    EXPECT_EQ(Count()->text(), "25") << "nothing is shown inside the burst";
    ASSERT_TRUE(WaitUntil([this] { return m_pWnd->pendingLines() == 0; }));

    QTextDocument* chat = Chat()->document();
    EXPECT_EQ(chat->blockCount(), 300);
    EXPECT_TRUE(chat->firstBlock().text().endsWith("line 4701"));
    EXPECT_TRUE(chat->lastBlock().text().endsWith("line 5000"));
    int expected = 4701;
    for (QTextBlock block = chat->begin(); block.isValid(); block = block.next(), ++expected)
        ASSERT_TRUE(block.text().endsWith(QString("line %1").arg(expected))) << "in order";
    QTextDocument* gifts = Gifts()->document();
    EXPECT_EQ(gifts->blockCount(), 301);
    EXPECT_TRUE(gifts->firstBlock().text().startsWith("giver2000")) << gifts->firstBlock().text().toStdString();
    EXPECT_TRUE(gifts->lastBlock().text().startsWith("giver5000"));
    EXPECT_EQ(Count()->text(), "5000") << "the last count";
    EXPECT_EQ(m_pWnd->findChildren<QMovie*>().size(), 1) << "the emoticon of a line cut at once is animated too";
    EXPECT_LE(chatEdits, 2) << "one edit of the chat view, not one a line";
    EXPECT_LE(giftEdits, 2);
}

TEST_F(BarrageWindowTest, EmoticonsAnimateOncePerNumberAndSurviveClearing)
{
    Make(false);
    stViewerInfo viewer;
    viewer.richLevel = "0";
    Show(ComposeChatLine(viewer, "a", QString::fromUtf8("/狂笑 /汗"), QTime(1, 2)));
    Show(ComposeChatLine(viewer, "b", QString::fromUtf8("/狂笑"), QTime(1, 2)));
    EXPECT_EQ(m_pWnd->findChildren<QMovie*>().size(), 2) << "one animation per emoticon number";
    ASSERT_TRUE(WaitUntil([this] {
        QVariant frame = Chat()->document()->resource(QTextDocument::ImageResource, QUrl("0"));
        return frame.canConvert<QPixmap>() && !frame.value<QPixmap>().isNull();
    })) << "the animation's frame is the picture of the resource named 0";
    QPixmap first = Chat()->document()->resource(QTextDocument::ImageResource, QUrl("10")).value<QPixmap>();
    EXPECT_EQ(first.size(), QSize(24, 24));

    Show(ComposeGiftLine("g", "0", "1", "", ""));
    ASSERT_TRUE(QMetaObject::invokeMethod(m_pWnd, "on_menuBtn_clearWindow"));
    EXPECT_TRUE(Chat()->toPlainText().isEmpty());
    EXPECT_FALSE(Gifts()->toPlainText().isEmpty()) << "clearing leaves the gift view";
    EXPECT_EQ(m_pWnd->findChildren<QMovie*>().size(), 2) << "animations keep running";
}

TEST_F(BarrageWindowTest, EdgeZonesAndCursors)
{
    Make(false);
    m_pWnd->resize(300, 300);
    struct {
        QPoint point;
        int zone;
        Qt::CursorShape cursor;
    } cases[] = {
        {{5, 5}, 11, Qt::SizeFDiagCursor},    {{150, 5}, 12, Qt::SizeVerCursor},
        {{295, 5}, 13, Qt::SizeBDiagCursor},  {{5, 150}, 21, Qt::SizeHorCursor},
        {{150, 150}, 22, Qt::ArrowCursor},    {{295, 150}, 23, Qt::SizeHorCursor},
        {{5, 295}, 31, Qt::SizeBDiagCursor},  {{150, 295}, 32, Qt::SizeVerCursor},
        {{295, 295}, 33, Qt::SizeFDiagCursor}, {{20, 20}, 22, Qt::ArrowCursor},
        {{280, 280}, 22, Qt::ArrowCursor},    {{281, 281}, 33, Qt::SizeFDiagCursor},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(m_pWnd->zoneAt(c.point), c.zone) << c.point.x() << "," << c.point.y();
        SendMouse(m_pWnd, QEvent::MouseMove, c.point, Qt::NoButton, Qt::NoButton);
        EXPECT_EQ(m_pWnd->cursor().shape(), c.cursor) << c.zone;
    }
}

TEST_F(BarrageWindowTest, DraggingACornerResizesAndTheMiddleMoves)
{
    Make(false);
    m_pWnd->setGeometry(200, 150, 300, 300);
    QPoint start = m_pWnd->mapToGlobal(QPoint(5, 5));
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), start, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &press);
    QMouseEvent move(QEvent::MouseMove, QPoint(5, 5), start + QPoint(-30, -20), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), start + QPoint(-30, -20), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &release);
    EXPECT_EQ(m_pWnd->geometry(), QRect(170, 130, 330, 320)) << "top-left corner: left and top edges follow";

    QPoint middle = m_pWnd->mapToGlobal(QPoint(150, 150));
    QMouseEvent press2(QEvent::MouseButtonPress, QPoint(150, 150), middle, Qt::LeftButton, Qt::LeftButton,
                       Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &press2);
    QMouseEvent move2(QEvent::MouseMove, QPoint(150, 150), middle + QPoint(40, 25), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &move2);
    EXPECT_EQ(m_pWnd->geometry(), QRect(210, 155, 330, 320)) << "the middle moves the window";
    QMouseEvent release2(QEvent::MouseButtonRelease, QPoint(150, 150), middle, Qt::LeftButton, Qt::NoButton,
                         Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &release2);
    QMouseEvent after(QEvent::MouseMove, QPoint(150, 150), middle + QPoint(90, 90), Qt::NoButton, Qt::NoButton,
                      Qt::NoModifier);
    QApplication::sendEvent(m_pWnd, &after);
    EXPECT_EQ(m_pWnd->pos(), QPoint(210, 155)) << "after the release nothing follows the pointer";
}

TEST_F(BarrageWindowTest, DraggingTheTextMovesTheWindowAndSelectsNothing)
{
    Make(false);
    m_pWnd->setGeometry(100, 100, 300, 300);
    m_pWnd->show();
    Show(ComposeAttention("some text to select"));
    QWidget* viewport = Chat()->viewport();
    QPoint local(20, 10);
    QPoint global = viewport->mapToGlobal(local);
    QMouseEvent press(QEvent::MouseButtonPress, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &press);
    QMouseEvent move(QEvent::MouseMove, local + QPoint(60, 5), global + QPoint(60, 5), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, local, global + QPoint(60, 5), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QApplication::sendEvent(viewport, &release);
    EXPECT_EQ(m_pWnd->pos(), QPoint(160, 105));
    EXPECT_FALSE(Chat()->textCursor().hasSelection());
    QMouseEvent twice(QEvent::MouseButtonDblClick, local, global, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &twice);
    EXPECT_FALSE(Chat()->textCursor().hasSelection()) << "a double click selects no word";
}

TEST_F(BarrageWindowTest, WindowPastTheLeftTopOrRightEdgeIsPulledBack)
{
    Make(false);
    m_pWnd->show();
    int screenWidth = QGuiApplication::primaryScreen()->geometry().width();
    m_pWnd->move(-50, 40);
    ASSERT_TRUE(WaitUntil([this] { return m_pWnd->x() == 0; }));
    EXPECT_EQ(m_pWnd->y(), 40);
    m_pWnd->move(30, -25);
    ASSERT_TRUE(WaitUntil([this] { return m_pWnd->y() == 0; }));
    EXPECT_EQ(m_pWnd->x(), 30);
    m_pWnd->move(screenWidth - 100, 60);
    ASSERT_TRUE(WaitUntil([&] { return m_pWnd->frameGeometry().right() + 1 == screenWidth; }));
    EXPECT_EQ(m_pWnd->y(), 60);
    m_pWnd->move(10, 5000);
    Pump(400);
    EXPECT_EQ(m_pWnd->y(), 5000) << "the bottom edge is not watched";
}

TEST_F(BarrageWindowTest, ClickThroughSwitchesTheNativeWindowInPlace)
{
    Make(true);
    m_pWnd->show();
    m_pWnd->setClickThrough(true);
    EXPECT_TRUE(m_pWnd->isClickThrough());
    EXPECT_TRUE(m_pWnd->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(m_pWnd->isVisible()) << "switching does not hide the window";
    m_pWnd->setClickThrough(false);
    EXPECT_FALSE(m_pWnd->windowHandle()->flags().testFlag(Qt::WindowTransparentForInput));
    EXPECT_TRUE(m_pWnd->windowHandle()->flags().testFlag(Qt::WindowStaysOnTopHint)) << "other flags stay";
}

TEST_F(BarrageWindowTest, HideAndShowFromTheMenu)
{
    Make(true);
    m_pWnd->show();
    m_pWnd->actions().at(1)->trigger();
    EXPECT_FALSE(m_pWnd->isVisible());
    m_pWnd->actions().at(2)->trigger();
    EXPECT_TRUE(m_pWnd->isVisible());
}

} // namespace
