// The display settings dialog: background transparency (previewed on the
// barrage window), text colour, font size and the entry-notice filter. It edits
// g_displaySettings directly; its close button also writes "config.ini".
#pragma once
#include <QDialog>
#include <QPoint>

class QLabel;
class QPropertyAnimation;
class QPushButton;
class TitleWidget;
struct stSetForm;

class SetWnd : public QDialog {
    Q_OBJECT
public:
    explicit SetWnd(QWidget* parent = nullptr);
    ~SetWnd() override;

signals:
    void onFontChanged(QString font);

private slots:
    bool on_pushBtn_closeWidget();
    void slider(int value);
    void on_checkBox_visitor_clicked();
    void on_checkBox_normal_clicked();
    void on_radioBtn_default_clicked();
    void on_radioBtn_big_clicked();
    void on_radioBtn_bigger_clicked();
    void on_radioBtn_biggest_clicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void addDecorations();
    void paintSwatch(const QColor& colour);
    void chooseFontSize(bool selected, const char* size);
    void updateShield();

    stSetForm* m_pUi = nullptr;
    TitleWidget* m_pTitleBar = nullptr;
    QPushButton* m_pCloseBtn = nullptr;
    QLabel* m_pTitleLabel = nullptr;
    QPoint m_ptPressPos;
    QPoint m_ptPressGlobal;
    bool m_bPressed = false;
    QPropertyAnimation* m_pFadeAnim = nullptr;
};
