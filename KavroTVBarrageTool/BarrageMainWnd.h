// The barrage window: a small frameless, top-most, half-transparent window with
// the audience count, the chat view and the gift view. It moves by dragging,
// resizes from its edges, keeps within the screen's left, top and right edges,
// and offers its actions in a right-click menu and (stand-alone) a tray icon.
#pragma once
#include "Msg.h"

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QPoint>
#include <QTimer>
#include <QUrl>

class QAction;
class QMenu;
class QMovie;
class QSystemTrayIcon;
class QTextBrowser;
class SetWnd;
struct stBarrageMainForm;

class BarrageMainWnd : public QMainWindow {
    Q_OBJECT
public:
    explicit BarrageMainWnd(QWidget* parent = nullptr);
    ~BarrageMainWnd() override;

    // Click-through ("fixed") mode: the pointer goes to the windows below.
    void setClickThrough(bool enabled);
    bool isClickThrough() const { return m_bClickThrough; }
    // Edge zone of a point in window coordinates: row 10/20/30 + column 1/2/3.
    int zoneAt(const QPoint& point) const;

    void addAnimation(const QUrl& name, const QString& filePath);
    // Lines received but not shown yet; they are shown at the next turn of the event loop.
    int pendingLines() const { return m_lstPending.size(); }

private slots:
    void on_menuBtn_clearWindow();
    void on_menuBtn_hideWindow();
    void on_menuBtn_showWindow();
    void on_menuBtn_set();
    void on_menuBtn_fixedWindow();
    void on_menuBtn_reConnect();
    void changeString(Msg msg);
    void changeFont(QString font);
    void animate(int frame);
    void autoScroll();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void initWindow();
    void createContextActions();
    void createTrayIcon();
    void updateCursorShape(int zone);
    void showPendingLines();
    void limitChatView();
    void keepLastLines(QTextBrowser* view, int lines, int& linesCut);
    void noteLineCut(QTextBrowser* view, int& linesCut);

    stBarrageMainForm* m_pUi = nullptr;
    SetWnd* m_pSetWnd = nullptr;
    bool m_bPressed = false;
    bool m_bDragging = false;
    QPoint m_ptDragOffset;
    int m_nZone = 22;
    QPoint m_ptLastGlobal;
    int m_nEdgeTimerId = 0;
    bool m_bClickThrough = false;
    int m_nChatLinesCut = 0;
    int m_nGiftLinesCut = 0;
    // A flood of lines is shown in batches, one per turn of the event loop, so
    // that the window keeps answering its user meanwhile.
    struct stPendingLine {
        Msg msg;
        QString strLine;   // styled with the settings of the moment it came in
    };
    QList<stPendingLine> m_lstPending;
    QTimer m_showTimer;

    QSystemTrayIcon* m_pTrayIcon = nullptr;
    QMenu* m_pTrayMenu = nullptr;
    QAction* m_pTrayShow = nullptr;
    QAction* m_pTrayHide = nullptr;
    QAction* m_pTrayReconnect = nullptr;
    QAction* m_pTrayFixed = nullptr;
    QAction* m_pTraySet = nullptr;
    QAction* m_pTrayQuit = nullptr;

    QAction* m_pClearAction = nullptr;
    QAction* m_pShowAction = nullptr;
    QAction* m_pHideAction = nullptr;
    QAction* m_pReconnectAction = nullptr;
    QAction* m_pFixedAction = nullptr;
    QAction* m_pSetAction = nullptr;
    QAction* m_pQuitAction = nullptr;

    QList<QUrl> m_lstAnimUrls;
    QList<QMovie*> m_lstMovies;
    QHash<QMovie*, QUrl> m_hashMovieUrl;
};
