/*
 * Lets the user change the display settings and applies each change to g_displaySettings at once.
 * The constructor loads the stored settings, sets the controls from them and connects most signals
 * only afterwards, so that filling in the controls changes nothing. From then on the slots write
 * to the global: the slider also sets the parent window's opacity, and a font size is announced
 * through onFontChanged. The close button stores the settings, fades the dialog out and closes it.
 */
#include "SetWnd.h"

#include "BarrageGlobals.h"
#include "TitleWidget.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPropertyAnimation>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTextEdit>

// The dialog's widgets, named as the form names them.
struct stSetForm {
    QGroupBox* groupBox = nullptr;
    QCheckBox* checkBox_visitor = nullptr;
    QCheckBox* checkBox_normal = nullptr;
    QGroupBox* groupBox_2 = nullptr;
    QLabel* label = nullptr;
    QSlider* horizontalSlider_trans = nullptr;
    QLabel* label_2 = nullptr;
    QTextEdit* textEdit_color_normal = nullptr;
    QLabel* label_3 = nullptr;
    QRadioButton* radioButton_default = nullptr;
    QRadioButton* radioButton_big = nullptr;
    QRadioButton* radioButton_bigger = nullptr;
    QRadioButton* radioButton_biggest = nullptr;

    void setupUi(QDialog* dialog);
};

namespace {

const char* const kBodyFamily = "微软雅黑";
const char* const kCloseButtonStyle = "QPushButton{border-image: url(:/res/normal.png);}"
                                      "QPushButton:hover{border-image: url(:/res/hover.png);}"
                                      "QPushButton:pressed{border-image: url(:/res/pressed.png);}";

const char* const kSettingsTitle = "星澜TV弹幕助手设置";

// Makes a widget owned by parent, with its position relative to that parent: the visitor box at
// (20, 20) in a group at (20, 220) appears at (40, 240) in the dialog.
template <typename T>
T* Child(QWidget* parent, const char* name, int x, int y, int w, int h)
{
    T* widget = new T(parent);
    widget->setObjectName(name);
    widget->setGeometry(x, y, w, h);
    return widget;
}

// Takes the font by value and changes just the family, so size and weight stay those of the
// widget.
QFont Family(QFont font)
{
    font.setFamily(QString::fromUtf8(kBodyFamily));
    return font;
}

} // namespace

void stSetForm::setupUi(QDialog* dialog)
{
    dialog->setObjectName("SetWnd");
    dialog->resize(345, 312);
    // The task bar and window switchers show this title, so it names the window.
    dialog->setWindowTitle(QString::fromUtf8(kSettingsTitle));

    groupBox = Child<QGroupBox>(dialog, "groupBox", 20, 220, 301, 81);
    groupBox->setTitle(QString::fromUtf8("屏蔽进入直播间提醒"));
    // The check boxes set no font themselves; they inherit this one from the group box.
    groupBox->setFont(Family(groupBox->font()));
    checkBox_visitor = Child<QCheckBox>(groupBox, "checkBox_visitor", 20, 20, 71, 16);
    checkBox_visitor->setText(QString::fromUtf8("游客"));
    checkBox_normal = Child<QCheckBox>(groupBox, "checkBox_normal", 20, 50, 151, 16);
    checkBox_normal->setText(QString::fromUtf8("普通观众(无财富等级)"));

    groupBox_2 = Child<QGroupBox>(dialog, "groupBox_2", 20, 50, 301, 151);
    groupBox_2->setTitle(QString::fromUtf8("个性化设置"));
    groupBox_2->setFont(Family(groupBox_2->font()));
    label = Child<QLabel>(groupBox_2, "label", 31, 21, 60, 16);
    label->setText(QString::fromUtf8("背景透明："));
    label->setFont(Family(label->font()));
    horizontalSlider_trans = Child<QSlider>(groupBox_2, "horizontalSlider_trans", 97, 21, 171, 19);
    horizontalSlider_trans->setOrientation(Qt::Horizontal);
    label_2 = Child<QLabel>(groupBox_2, "label_2", 30, 60, 61, 16);
    label_2->setText(QString::fromUtf8("字体颜色："));
    QFont colourFont = Family(label_2->font());
    colourFont.setWeight(QFont::Normal);
    label_2->setFont(colourFont);
    // A read-only text edit without frame and scroll bars serves as the colour swatch; paintSwatch
    // fills it and eventFilter handles clicks on it.
    textEdit_color_normal = Child<QTextEdit>(groupBox_2, "textEdit_color_normal", 100, 50, 20, 20);
    textEdit_color_normal->setFixedSize(20, 20);
    textEdit_color_normal->setFrameShape(QFrame::NoFrame);
    textEdit_color_normal->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit_color_normal->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    textEdit_color_normal->setReadOnly(true);
    label_3 = Child<QLabel>(groupBox_2, "label_3", 30, 82, 61, 20);
    label_3->setText(QString::fromUtf8("字体大小："));
    label_3->setFont(Family(label_3->font()));
    // The four radio buttons share one parent, which makes them exclude each other without a
    // QButtonGroup.
    radioButton_default = Child<QRadioButton>(groupBox_2, "radioButton_default", 100, 80, 51, 16);
    radioButton_default->setText(QString::fromUtf8("默认"));
    radioButton_big = Child<QRadioButton>(groupBox_2, "radioButton_big", 200, 80, 61, 16);
    radioButton_big->setText(QString::fromUtf8("大号"));
    radioButton_bigger = Child<QRadioButton>(groupBox_2, "radioButton_bigger", 100, 110, 89, 16);
    radioButton_bigger->setText(QString::fromUtf8("特大号"));
    radioButton_biggest = Child<QRadioButton>(groupBox_2, "radioButton_biggest", 200, 110, 71, 16);
    radioButton_biggest->setText(QString::fromUtf8("超大号"));
}

SetWnd::SetWnd(QWidget* parent)
    : QDialog(parent), m_pUi(new stSetForm)
{
    m_pUi->setupUi(this);
    // clicked comes from the user and not from setChecked, so these two can be connected before
    // the boxes get their values.
    connect(m_pUi->checkBox_visitor, &QCheckBox::clicked, this, &SetWnd::on_checkBox_visitor_clicked);
    connect(m_pUi->checkBox_normal, &QCheckBox::clicked, this, &SetWnd::on_checkBox_normal_clicked);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    // Replaces what g_displaySettings held with the stored values, so it must run before the
    // controls below are set from it.
    LoadDisplaySettings(g_displaySettings);
    addDecorations();

    m_pUi->horizontalSlider_trans->setRange(2, 9);
    // The slider limits what it shows to 2 to 9. It is connected only after this, so opening the
    // dialog changes neither the stored value nor the parent's opacity.
    m_pUi->horizontalSlider_trans->setValue(g_displaySettings.transparent);
    connect(m_pUi->horizontalSlider_trans, &QSlider::valueChanged, this, &SetWnd::slider);

    QWidget* swatch = m_pUi->textEdit_color_normal->viewport();
    // Mouse events of a text edit arrive at its viewport, so the filter and the cursor go there
    // and not on the edit itself.
    swatch->installEventFilter(this);
    swatch->setCursor(Qt::ArrowCursor);
    paintSwatch(g_displaySettings.color);

    const QString& size = g_displaySettings.fontSize;
    // These four texts must match those passed by the font size slots; a stored size that equals
    // none of them leaves every button unchecked.
    m_pUi->radioButton_default->setChecked(size == "12px");
    m_pUi->radioButton_big->setChecked(size == "14px");
    m_pUi->radioButton_bigger->setChecked(size == "16px");
    m_pUi->radioButton_biggest->setChecked(size == "20px");
    connect(m_pUi->radioButton_default, &QRadioButton::clicked, this, &SetWnd::on_radioBtn_default_clicked);
    connect(m_pUi->radioButton_big, &QRadioButton::clicked, this, &SetWnd::on_radioBtn_big_clicked);
    connect(m_pUi->radioButton_bigger, &QRadioButton::clicked, this, &SetWnd::on_radioBtn_bigger_clicked);
    connect(m_pUi->radioButton_biggest, &QRadioButton::clicked, this, &SetWnd::on_radioBtn_biggest_clicked);

    // 1 stands for visitors, 2 for normal viewers and 3 for both, the sum that updateShield
    // builds.
    int shield = g_displaySettings.shield;
    m_pUi->checkBox_visitor->setChecked(shield == 1 || shield == 3);
    m_pUi->checkBox_normal->setChecked(shield == 2 || shield == 3);
    // Connected after both boxes are set: otherwise, with a stored 3, checking the first box would
    // write 1 to the global before the second was checked. A user's click now arrives through both
    // signals, which does no harm as updateShield only recomputes.
    connect(m_pUi->checkBox_visitor, &QCheckBox::stateChanged, this, &SetWnd::on_checkBox_visitor_clicked);
    connect(m_pUi->checkBox_normal, &QCheckBox::stateChanged, this, &SetWnd::on_checkBox_normal_clicked);
}

SetWnd::~SetWnd()
{
    // Goes through m_pUi, so it has to come before the delete. The widgets live on until the base
    // class destructor deletes the dialog's children.
    m_pUi->textEdit_color_normal->viewport()->removeEventFilter(this);
    delete m_pUi;
}

void SetWnd::addDecorations()
{
    // Created first so that the title and the close button, as later siblings, lie above it.
    m_pTitleBar = new TitleWidget(this);
    m_pTitleBar->setFixedHeight(30);
    m_pTitleBar->setFixedWidth(350);
    m_pTitleBar->move(0, 0);
    m_pTitleLabel = new QLabel(QString::fromUtf8(kSettingsTitle), this);
    m_pTitleLabel->setFont(QFont("Microsoft YaHei", 11, QFont::Bold));
    QPalette palette = m_pTitleLabel->palette();
    palette.setColor(QPalette::All, QPalette::WindowText, Qt::white);
    m_pTitleLabel->setPalette(palette);
    m_pTitleLabel->move(10, 5);
    m_pCloseBtn = new QPushButton(this);
    m_pCloseBtn->setFixedSize(35, 30);
    m_pCloseBtn->move(310, 0);
    m_pCloseBtn->setStyleSheet(kCloseButtonStyle);
    connect(m_pCloseBtn, &QPushButton::clicked, this, &SetWnd::on_pushBtn_closeWidget);
}

void SetWnd::paintSwatch(const QColor& colour)
{
    QPalette palette = m_pUi->textEdit_color_normal->palette();
    // Base is the role a text edit fills its background with. The palette also serves as the
    // swatch's memory: eventFilter reads the current colour back from it.
    palette.setColor(QPalette::All, QPalette::Base, colour);
    m_pUi->textEdit_color_normal->setPalette(palette);
}

// ---------------------------------------------------------------- controls

void SetWnd::slider(int value)
{
    // The value counts tenths of opacity, so 7 makes the parent 0.7 opaque and larger means less
    // see-through. Without a parent it is only stored.
    g_displaySettings.transparent = value;
    if (value >= 2 && value <= 9 && parentWidget() != nullptr)
        parentWidget()->setWindowOpacity(value / 10.0);
}

void SetWnd::updateShield()
{
    // Computed from both boxes each time, so it does not matter which one changed or how often
    // this runs; the result is 0 to 3.
    g_displaySettings.shield = (m_pUi->checkBox_visitor->isChecked() ? 1 : 0) +
                               (m_pUi->checkBox_normal->isChecked() ? 2 : 0);
}

void SetWnd::on_checkBox_visitor_clicked()
{
    updateShield();
}

void SetWnd::on_checkBox_normal_clicked()
{
    updateShield();
}

void SetWnd::chooseFontSize(bool selected, const char* size)
{
    // Clicking a button that is already checked still emits clicked, so the same size can be
    // stored and announced again.
    if (!selected)
        return;
    // Stored before the signal goes out, so a receiver that reads g_displaySettings finds the new
    // size.
    g_displaySettings.fontSize = size;
    emit onFontChanged(g_displaySettings.fontSize);
}

void SetWnd::on_radioBtn_default_clicked()
{
    chooseFontSize(m_pUi->radioButton_default->isChecked(), "12px");
}

void SetWnd::on_radioBtn_big_clicked()
{
    chooseFontSize(m_pUi->radioButton_big->isChecked(), "14px");
}

void SetWnd::on_radioBtn_bigger_clicked()
{
    chooseFontSize(m_pUi->radioButton_bigger->isChecked(), "16px");
}

void SetWnd::on_radioBtn_biggest_clicked()
{
    chooseFontSize(m_pUi->radioButton_biggest->isChecked(), "20px");
}

// Runs for each event of the swatch's viewport; a left press there opens the colour dialog.
bool SetWnd::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_pUi->textEdit_color_normal->viewport() && event->type() == QEvent::MouseButtonPress) {
        // The type test above makes this cast valid, as a button press is delivered as a
        // QMouseEvent.
        QMouseEvent* mouse = static_cast<QMouseEvent*>(event);
        qCDebug(lcBarrage) << pos() << mouse->globalPos() << mouse->pos();
        if (mouse->button() == Qt::LeftButton) {
            QColor initial = m_pUi->textEdit_color_normal->palette().color(QPalette::Base);
            // Blocks in its own event loop until the user decides. Cancelling returns an invalid
            // colour, and then swatch and setting stay as they were.
            QColor chosen = QColorDialog::getColor(initial, this, QString(), QColorDialog::ColorDialogOptions());
            if (chosen.isValid()) {
                paintSwatch(chosen);
                g_displaySettings.color = chosen;
            }
        }
    }
    // Also reached after the colour dialog, so the press is passed on to the base class and not
    // swallowed here.
    return QDialog::eventFilter(watched, event);
}

// ---------------------------------------------------------------- closing and dragging

bool SetWnd::on_pushBtn_closeWidget()
{
    // The slots change only the copy in memory; this is where the dialog stores them, before the
    // fade starts and not when it ends.
    SaveDisplaySettings(g_displaySettings);
    // One animation is kept for reuse, so finished is connected to close() just once.
    if (m_pFadeAnim == nullptr) {
        m_pFadeAnim = new QPropertyAnimation(this, "windowOpacity", this);
        m_pFadeAnim->setDuration(150);
        m_pFadeAnim->setStartValue(1);
        m_pFadeAnim->setEndValue(0);
        connect(m_pFadeAnim, &QPropertyAnimation::finished, this, &QDialog::close);
    }
    m_pFadeAnim->start();
    return true;
}

void SetWnd::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        m_ptPressPos = pos();
        m_ptPressGlobal = event->globalPos();
        // Only a left press starts a drag. The move handler needs this flag because Qt also sends
        // moves while another button is held.
        m_bPressed = true;
        setFocus();
    }
}

void SetWnd::mouseMoveEvent(QMouseEvent* event)
{
    if (isMaximized())
        return;
    if (m_bPressed) {
        // Measured from the press and not from the last move, so rounding or lost moves cannot add
        // up: window at (100, 100), press at (150, 110), mouse now at (170, 115) gives (120, 105).
        move(m_ptPressPos + event->globalPos() - m_ptPressGlobal);
        event->accept();
    }
}

void SetWnd::mouseReleaseEvent(QMouseEvent* event)
{
    update();
    // Releasing another button during a left drag leaves the flag set, so the drag goes on.
    if (event->button() == Qt::LeftButton)
        m_bPressed = false;
}
