// The display settings dialog: what it shows, what each control changes, the
// colour chooser, and when "config.ini" is written.
#include "BarrageMainWnd.h"
#include "BarrageTestSupport.h"
#include "SetWnd.h"

#include <QCheckBox>
#include <QColorDialog>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSlider>
#include <QTest>
#include <QTextEdit>
#include <QTimer>

namespace {

// Drives the settings dialog as a user would and compares three places: the controls, the global
// g_displaySettings and "config.ini". A control changes the global at once, and the slider also
// changes the parent window; the file is written when the close button is clicked, not on Escape.
// Each test gets a new parent window with the dialog as its child. Widgets are found by object
// name, so renaming one in the form breaks these tests.
class SetWndTest : public BarrageTest {
protected:
    void SetUp() override
    {
        BarrageTest::SetUp();
        // g_displaySettings is global and outlives a test, so it is loaded again after the base
        // setup and before the widgets are built from it.
        LoadDisplaySettings(g_displaySettings);   // the first start's defaults
        m_pParent = new BarrageMainWnd(nullptr);
        m_pDialog = new SetWnd(m_pParent);
    }
    void TearDown() override
    {
        delete m_pParent;   // owns the dialog
        BarrageTest::TearDown();
    }
    template <typename T>
    T* Get(const char* name)
    {
        // A missing widget is reported under its name here, before the caller uses the null
        // pointer.
        T* widget = m_pDialog->findChild<T*>(name);
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // The swatch is a text edit whose background, the palette's Base colour, shows the chosen text
    // colour.
    QColor Swatch() { return Get<QTextEdit>("textEdit_color_normal")->palette().color(QPalette::Base); }
    void PressSwatch()
    {
        // A text edit receives its mouse events on its viewport, not on itself. sendEvent delivers
        // the press directly, so this call returns only after a modal chooser opened by the press
        // has closed.
        QWidget* viewport = Get<QTextEdit>("textEdit_color_normal")->viewport();
        QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), viewport->mapToGlobal(QPoint(5, 5)), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
    }
    QString ConfigValue(const char* key)
    {
        // Reads the stored value, not the one in memory; the tests rely on the two being able to
        // differ.
        return QSettings(g_strDataDir + "/config.ini", QSettings::IniFormat).value(key).toString();
    }

    BarrageMainWnd* m_pParent = nullptr;
    SetWnd* m_pDialog = nullptr;
};

TEST_F(SetWndTest, AfterAFirstStartShowsTheDefaults)
{
    EXPECT_EQ(m_pDialog->objectName(), "SetWnd");
    EXPECT_EQ(m_pDialog->windowTitle(), QString::fromUtf8("星澜TV弹幕助手设置"));
    EXPECT_TRUE(m_pDialog->windowFlags().testFlag(Qt::FramelessWindowHint));
    QSlider* slider = Get<QSlider>("horizontalSlider_trans");
    // The slider counts tenths of opacity, so the window can be set from 0.2 to 0.9 and starts at
    // 0.7.
    EXPECT_EQ(slider->minimum(), 2);
    EXPECT_EQ(slider->maximum(), 9);
    EXPECT_EQ(slider->value(), 7);
    EXPECT_EQ(Swatch(), QColor(Qt::white));
    EXPECT_TRUE(Get<QRadioButton>("radioButton_default")->isChecked());
    EXPECT_FALSE(Get<QRadioButton>("radioButton_biggest")->isChecked());
    EXPECT_TRUE(Get<QCheckBox>("checkBox_visitor")->isChecked());
    EXPECT_FALSE(Get<QCheckBox>("checkBox_normal")->isChecked());
    EXPECT_EQ(Get<QCheckBox>("checkBox_normal")->text(), QString::fromUtf8("普通观众(无财富等级)"));
}

TEST_F(SetWndTest, SliderPreviewsTheOpacityOnTheWindow)
{
    Get<QSlider>("horizontalSlider_trans")->setValue(3);
    EXPECT_EQ(g_displaySettings.transparent, 3);
    // Qt keeps the opacity in steps of 1/255, so 0.3 reads back as about 0.298; hence the
    // tolerance.
    EXPECT_NEAR(m_pParent->windowOpacity(), 0.3, 0.01);
}

TEST_F(SetWndTest, FontSizeButtonsSetTheSizeOfLaterLines)
{
    QSignalSpy changed(m_pDialog, SIGNAL(onFontChanged(QString)));
    Get<QRadioButton>("radioButton_biggest")->click();
    EXPECT_EQ(g_displaySettings.fontSize, "20px");
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed[0][0].toString(), "20px");
    Get<QRadioButton>("radioButton_big")->click();
    EXPECT_EQ(g_displaySettings.fontSize, "14px");
    Get<QRadioButton>("radioButton_bigger")->click();
    EXPECT_EQ(g_displaySettings.fontSize, "16px");
    Get<QRadioButton>("radioButton_default")->click();
    EXPECT_EQ(g_displaySettings.fontSize, "12px");
    // Four clicks give exactly four signals: the button that loses its check mark when another is
    // clicked sends none.
    EXPECT_EQ(changed.size(), 4);
}

TEST_F(SetWndTest, CheckBoxesMakeTheShieldBits)
{
    // "checkBox_visitor" is bit 1 and "checkBox_normal" bit 2. Starting from the default 1, the
    // four clicks give 1+2=3, then 3-1=2, then 0, then 1 again.
    Get<QCheckBox>("checkBox_normal")->click();
    EXPECT_EQ(g_displaySettings.shield, 3) << "both ticked";
    Get<QCheckBox>("checkBox_visitor")->click();
    EXPECT_EQ(g_displaySettings.shield, 2) << "only ordinary viewers";
    Get<QCheckBox>("checkBox_normal")->click();
    EXPECT_EQ(g_displaySettings.shield, 0);
    Get<QCheckBox>("checkBox_visitor")->click();
    EXPECT_EQ(g_displaySettings.shield, 1);
}

TEST_F(SetWndTest, ColourChooserSetsOrKeepsTheColour)
{
    // The timer has to be set before the press, because PressSwatch blocks while the chooser is
    // open; the lambda runs inside the chooser's own event loop and closes it. Without it the test
    // would hang.
    QTimer::singleShot(200, [] {
        QColorDialog* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        chooser->reject();
    });
    PressSwatch();
    EXPECT_EQ(g_displaySettings.color, QColor(Qt::white)) << "a cancelled chooser changes nothing";
    EXPECT_EQ(Swatch(), QColor(Qt::white));

    QTimer::singleShot(200, [] {
        QColorDialog* chooser = qobject_cast<QColorDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(chooser, nullptr);
        EXPECT_EQ(chooser->currentColor(), QColor(Qt::white)) << "it starts from the swatch";
        chooser->setCurrentColor(QColor(250, 100, 0));
        chooser->accept();
    });
    PressSwatch();
    EXPECT_EQ(g_displaySettings.color, QColor(250, 100, 0));
    EXPECT_EQ(Swatch(), QColor(250, 100, 0));
}

TEST_F(SetWndTest, CloseButtonWritesTheSettingsAndFadesOut)
{
    m_pDialog->show();
    Get<QSlider>("horizontalSlider_trans")->setValue(4);
    Get<QRadioButton>("radioButton_bigger")->click();
    Get<QCheckBox>("checkBox_normal")->click();
    // Set past the chooser, straight in the global, to show that the close button saves what the
    // global holds.
    g_displaySettings.color = QColor(1, 2, 3);
    // The close button is found as the dialog's first push button; the geometry check below
    // confirms that it is the one in the title corner.
    QPushButton* close = m_pDialog->findChildren<QPushButton*>().value(0);
    ASSERT_NE(close, nullptr);
    EXPECT_EQ(close->geometry(), QRect(310, 0, 35, 30));
    close->click();
    // Read right after the click, without a wait: the file is written at once, while the fade-out
    // still runs.
    EXPECT_EQ(ConfigValue("settings/transparent"), "4");
    EXPECT_EQ(ConfigValue("settings/fontsize"), "16px");
    EXPECT_EQ(ConfigValue("settings/shield"), "3");
    // The fourth number is alpha, 255 for an opaque colour. The text must come back as one string:
    // QSettings reads an unquoted comma list as a string list, for which toString() would be
    // empty.
    EXPECT_EQ(ConfigValue("settings/color"), "1,2,3,255");
    ASSERT_TRUE(WaitUntil([this] { return !m_pDialog->isVisible(); }, 3000));
    EXPECT_EQ(m_pDialog->parent(), m_pParent) << "it stays a child of the window";
}

TEST_F(SetWndTest, EscapeKeepsTheChangesInMemoryOnly)
{
    m_pDialog->show();
    Get<QRadioButton>("radioButton_biggest")->click();
    QTest::keyClick(m_pDialog, Qt::Key_Escape);
    // Escape hides the dialog without the fade-out, so no wait is needed here.
    EXPECT_FALSE(m_pDialog->isVisible());
    EXPECT_EQ(g_displaySettings.fontSize, "20px");
    EXPECT_EQ(ConfigValue("settings/fontsize"), "12px") << "config.ini still holds the defaults";
}

// Each opening is a new modal dialog, and a closed one does not stay behind:
// opening the settings again and again leaves no pile of hidden dialogs.
TEST_F(SetWndTest, TheWindowMenuOpensANewModalDialogEachTimeAndLetsTheClosedOneGo)
{
    // The fixture's own dialog is already among the children, so the count has to return to this
    // number, not to zero.
    int before = m_pParent->findChildren<SetWnd*>().size();
    // A QPointer becomes null when its object is destroyed, which is how the end of the test tells
    // a deleted dialog from a hidden one.
    QList<QPointer<SetWnd>> opened;
    for (int round = 0; round < 3; ++round) {
        // Set before the menu slot is called, since that call returns only when the modal dialog
        // has closed.
        QTimer::singleShot(100, [&opened, round] {
            SetWnd* open = qobject_cast<SetWnd*>(QApplication::activeModalWidget());
            ASSERT_NE(open, nullptr);
            for (const QPointer<SetWnd>& earlier : opened)
                EXPECT_NE(earlier.data(), open) << "a new dialog in round " << round;
            opened.append(open);
            // Two rounds end by reject() and the last by the close button, so both ways of closing
            // must let the dialog go.
            if (round == 2)
                open->findChildren<QPushButton*>().value(0)->click();   // the close button's fade-out
            else
                open->reject();
        });
        ASSERT_TRUE(QMetaObject::invokeMethod(m_pParent, "on_menuBtn_set"));
    }
    ASSERT_EQ(opened.size(), 3);
    // The deletion may come in a later turn of the event loop, so the count is polled.
    ASSERT_TRUE(WaitUntil([&] { return m_pParent->findChildren<SetWnd*>().size() == before; }))
        << m_pParent->findChildren<SetWnd*>().size() - before << " closed dialogs stayed";
    for (const QPointer<SetWnd>& dialog : opened)
        EXPECT_TRUE(dialog.isNull());
}

} // namespace
