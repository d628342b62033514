// Running a dialog of the main window modally from a test: a script acts on it from
// the event loop once it shows, and the modal result comes back; and a picture of a
// dialog as the X server shows it, taken with ffmpeg's x11grab.
#pragma once
#include "StartupTestSupport.h"
#include "WndBase.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLineEdit>
#include <QPixmap>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <unistd.h>

#include <functional>
#include <string>

namespace dialog_test {

// Makes the dialog's window (owner, title and styles as its opener gives them),
// centres it and runs it modally; the script runs once from the loop, after the
// dialog filled itself, and must end the dialog. A dialog still open closeAfterMs
// later (20 s unless told: a script that waits out a decoder's bounds needs more) is
// closed, so a failing script ends too. -1 when the window could not be made.
inline int RunModal(CWndBase* dialog, HWND owner, const wchar_t* title, DWORD style, DWORD exStyle,
                    const std::function<void(CWndBase*)>& script, int closeAfterMs = 20000)
{
    if (!dialog->CreateWnd(owner, title, style, exStyle)) {
        delete dialog;
        return -1;
    }
    HWND window = dialog->GetHWND();
    // The script starts once the dialog has filled itself ("windowinit").
    QTimer start;
    start.setInterval(5);
    QObject::connect(&start, &QTimer::timeout, [&start, dialog, window, script] {
        if (!IsWindow(window)) return start.stop();
        if (!dialog->GetPaintManager()->IsWindowInitSent()) return;
        start.stop();
        script(dialog);
    });
    start.start();
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [window] {
        if (IsWindow(window)) ::PostMessageW(window, WM_CLOSE, 0, 0);
    });
    guard.start(closeAfterMs);
    dialog->CenterWindow();
    return (int)dialog->ShowModal();
}

// Whether a control's background shows a picture: its image string names a file
// that the toolkit reads as a picture.
inline bool ShowsPicture(DuiLib::CControlUI* control)
{
    if (!control || !control->GetManager() || !*control->GetBkImage()) return false;
    RECT area = {0, 0, 16, 16};
    return DuiLib::CRenderEngine::DrawImageString(nullptr, control->GetManager(), area, area, control->GetBkImage());
}

// Whether the window sets the program's icon (skin picture "ICON_109.png") as its own,
// not only shows its owner's, compared by its pixels at one size.
inline bool ShowsProgramIcon(DuiLib::WindowImplBase* dialog)
{
    QWidget* widget = WidgetFromHandle(dialog->GetHWND());
    DuiLib::SharedPicture picture = dialog->GetPaintManager()->GetImageEx(L"ICON_109.png");
    if (!widget || !picture || !widget->testAttribute(Qt::WA_SetWindowIcon)) return false;
    QImage expected = QIcon(QPixmap::fromImage(*picture)).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
    return widget->windowIcon().pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32) == expected;
}

inline DuiLib::CControlUI* ControlOf(CWndBase* dialog, const wchar_t* name)
{
    return dialog->GetPaintManager()->FindControl(name);
}

template <class T>
T* In(DuiLib::WindowImplBase* dialog, const wchar_t* name)
{
    return dynamic_cast<T*>(dialog->GetPaintManager()->FindControl(name));
}

inline void Notify(DuiLib::WindowImplBase* dialog, const wchar_t* name, const wchar_t* type)
{
    DuiLib::CPaintManagerUI* manager = dialog->GetPaintManager();
    manager->SendNotify(manager->FindControl(name), type);
}

inline void Click(DuiLib::WindowImplBase* dialog, const wchar_t* name) { Notify(dialog, name, L"click"); }

// A click with the mouse, through the window's own mouse messages: the toolkit then
// knows where the pointer is, as after a host's click.
inline void MouseClick(CWndBase* dialog, DuiLib::CControlUI* control)
{
    RECT rc = control->GetPos();
    LPARAM at = MAKELPARAM((rc.left + rc.right) / 2, (rc.top + rc.bottom) / 2);
    ::SendMessageW(dialog->GetHWND(), WM_MOUSEMOVE, 0, at);
    ::SendMessageW(dialog->GetHWND(), WM_LBUTTONDOWN, MK_LBUTTON, at);
    ::SendMessageW(dialog->GetHWND(), WM_LBUTTONUP, 0, at);
}

// Lets posted messages run; true when the window is still there after them (a
// dialog's Close only posts its end).
inline bool StaysOpen(HWND window)
{
    startup_test::PumpUntil([] { return false; }, 100);
    return IsWindow(window);
}

// The dialog's window as the X server shows it, written to path (PNG) by ffmpeg and
// read back; a null picture when there is no display or ffmpeg failed.
inline QImage ShootWindow(HWND window, const std::string& path)
{
    const char* display = getenv("DISPLAY");
    QWidget* widget = WidgetFromHandle(window);
    if (!display || !widget) return QImage();
    if (!startup_test::PumpUntil([&] { return widget->windowHandle() && widget->windowHandle()->isExposed(); }))
        return QImage();
    for (int i = 0; i < 20; ++i) startup_test::PumpUntil([] { return false; }, 10);   // let the paints land
    RECT rc{};
    GetWindowRect(window, &rc);
    std::string size = std::to_string(rc.right - rc.left) + "x" + std::to_string(rc.bottom - rc.top);
    std::string input = std::string(display) + "+" + std::to_string(rc.left) + "," + std::to_string(rc.top);
    unlink(path.c_str());
    startup_test::CChild ffmpeg;
    if (!ffmpeg.Start("/usr/bin/ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size", size, "-i",
                                          input, "-frames:v", "1", path}))
        return QImage();
    int code = ffmpeg.Wait(20000);
    return code == 0 ? QImage(QString::fromStdString(path)) : QImage();
}

// The whole screen as the X server shows it (every program's windows, as stacked),
// written to path (PNG) by ffmpeg; false without a display or when ffmpeg failed.
inline bool ShootScreen(const std::string& path)
{
    const char* display = getenv("DISPLAY");
    QWidget* any = QApplication::topLevelWidgets().isEmpty() ? nullptr : QApplication::topLevelWidgets().first();
    QScreen* screen = any ? any->screen() : QGuiApplication::primaryScreen();
    if (!display || !screen) return false;
    QSize size = screen->size();
    unlink(path.c_str());
    startup_test::CChild ffmpeg;
    if (!ffmpeg.Start("/usr/bin/ffmpeg", {"-loglevel", "error", "-y", "-f", "x11grab", "-video_size",
                                          std::to_string(size.width()) + "x" + std::to_string(size.height()), "-i",
                                          std::string(display) + "+0,0", "-frames:v", "1", path}))
        return false;
    return ffmpeg.Wait(20000) == 0;
}

// Opens a combo's drop-down as a click on it does and waits until it shows; the list
// or null. Esc or a press outside closes it.
inline QListWidget* OpenDropDown(DuiLib::CComboUI* combo)
{
    if (!combo || !combo->Activate()) return nullptr;
    QWidget* shown = combo->GetDropDown();
    if (!startup_test::PumpUntil([&] { return shown->windowHandle() && shown->windowHandle()->isExposed(); }))
        return nullptr;
    return qobject_cast<QListWidget*>(shown);
}

// The pixels of a drop-down below its last row: 0 when it is as tall as its rows,
// less than 0 when the last row is cut.
inline int BlankUnderRows(QListWidget* list)
{
    int used = list->count() ? list->visualItemRect(list->item(list->count() - 1)).bottom() + 1 : 0;
    return list->viewport()->height() - used;
}

// The build folder (the test programs' folder's parent), where pictures for a
// person to look at are kept.
inline std::string BuildFolder()
{
    std::string bin = QCoreApplication::applicationDirPath().toStdString();
    return bin.substr(0, bin.rfind('/')) + "/";
}

// The toolkit's own file or folder dialog while it shows on the screen; null when none.
inline QFileDialog* ShownFileDialog()
{
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(widget);
        if (dialog && dialog->isVisible() && dialog->windowHandle() && dialog->windowHandle()->isExposed()) return dialog;
    }
    return nullptr;
}

// A host's click at the middle of the widget's area, through the X server (XTest): a
// window that a modal one blocks does not get it.
inline bool ClickOnScreen(QWidget* widget, QRect area = QRect())
{
    if (!widget) return false;
    QPoint middle = widget->mapToGlobal((area.isNull() ? widget->rect() : area).center());
    return startup_test::ClickAt(middle.x(), middle.y());
}

// Clicks the entry of that name in the file dialog's listing; false while it is not
// listed (the listing loads on its own thread).
inline bool ClickDialogEntry(QFileDialog* dialog, const QString& name)
{
    for (QAbstractItemView* view : dialog->findChildren<QAbstractItemView*>()) {
        if (!view->isVisible() || !view->model() || view->model()->columnCount(view->rootIndex()) < 1) continue;
        QAbstractItemModel* model = view->model();
        for (int row = 0; row < model->rowCount(view->rootIndex()); ++row) {
            QModelIndex index = model->index(row, 0, view->rootIndex());
            if (index.data().toString() != name) continue;
            QRect area = view->visualRect(index);
            return !area.isEmpty() && ClickOnScreen(view->viewport(), area);
        }
    }
    return false;
}

// The dialog's accept button ("Open", or "Choose" for a folder).
inline QPushButton* AcceptButtonOf(QFileDialog* dialog)
{
    auto* box = dialog->findChild<QDialogButtonBox*>();
    return box ? box->button(QDialogButtonBox::Open) : nullptr;
}

// Picks a folder listed in the toolkit's folder browser as a host does, with the mouse
// through the X server, once the browser shows: first what "meanwhile" does (true once
// it is through; the browser stays open), then the folder's entry, then the accept
// button. It runs from the event loop, the browser's own included, while it lives.
class CFolderPick {
public:
    explicit CFolderPick(const QString& name, std::function<bool(QFileDialog*)> meanwhile = nullptr)
        : m_name(name), m_meanwhile(std::move(meanwhile))
    {
        m_timer.setInterval(30);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Step(); });
        m_timer.start();
    }
    // The accept button was clicked after the entry showed as chosen.
    bool Accepted() const { return m_step == kAccepted; }
    // Where the browser showed, side by side with the window that opened it.
    static QRect Place() { return QRect(700, 40, 560, 460); }

private:
    void Step()
    {
        QFileDialog* browser = ShownFileDialog();
        if (!browser) return;
        switch (m_step) {
        case kShown:
            browser->setGeometry(Place());
            m_step = kMeanwhile;
            return;
        case kMeanwhile:
            if (!m_meanwhile || m_meanwhile(browser)) m_step = kEntry;
            return;
        case kEntry:
            if (ClickDialogEntry(browser, m_name)) m_step = kChosen;
            return;
        case kChosen:
            if (auto* edit = browser->findChild<QLineEdit*>("fileNameEdit"); !edit || edit->text() != m_name) return;
            if (ClickOnScreen(AcceptButtonOf(browser))) m_step = kAccepted;
            return;
        case kAccepted: return;
        }
    }

    enum eStep { kShown, kMeanwhile, kEntry, kChosen, kAccepted } m_step = kShown;
    QString m_name;
    std::function<bool(QFileDialog*)> m_meanwhile;
    QTimer m_timer;
};

} // namespace dialog_test
