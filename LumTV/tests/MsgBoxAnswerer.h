// Answers the program's message boxes and closes its dialogs as a host would, from
// the test's own event loop (a QTimer), while the window under test waits in its
// modal loop.
#pragma once
#include "WndMsgBoxUI.h"

#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <QTimer>

#include <functional>
#include <string>
#include <vector>

// Answers every message box that opens: the chooser gets its text and gives the
// button to click (0 first, 1 second; -1 leaves the box to answer itself). The
// texts are kept in order.
class CBoxAnswerer {
public:
    explicit CBoxAnswerer(std::function<int(const std::wstring&)> chooser = nullptr) : m_chooser(std::move(chooser))
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Answer(); });
        m_timer.start();
    }
    std::vector<std::wstring> texts;

private:
    void Answer()
    {
        HWND box = FindWindowW(L"WndBase", L"星澜提示框");
        auto* window = box ? dynamic_cast<CWndMsgBoxUI*>(WindowProcOf(box)) : nullptr;
        if (!window || box == m_last) return;
        m_last = box;
        DuiLib::CControlUI* text = window->GetPaintManager()->FindControl(L"ID_MESSAGE_BOX_TEXT_PORMPT_INFO_UI");
        texts.push_back(text ? text->GetText().GetData() : L"");
        int which = m_chooser ? m_chooser(texts.back()) : 0;
        if (which < 0) return;
        const wchar_t* names[] = {L"ID_MESSAGE_BOX_BUTTON_ONE_UI", L"ID_MESSAGE_BOX_BUTTON_TWO_UI"};
        DuiLib::CControlUI* button = window->GetPaintManager()->FindControl(names[which]);
        if (button) window->GetPaintManager()->SendNotify(button, L"click");
    }
    std::function<int(const std::wstring&)> m_chooser;
    QTimer m_timer;
    HWND m_last = nullptr;
};

// Clicks a button (the close button unless told) of every dialog of that title once
// it has filled itself ("windowinit"); onOpen runs first, while the dialog is still open.
class CDialogCloser {
public:
    CDialogCloser(const wchar_t* title, std::function<void()> onOpen = nullptr, const wchar_t* button = L"closebtn")
        : m_title(title), m_onOpen(std::move(onOpen)), m_button(button)
    {
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { Close(); });
        m_timer.start();
    }
    int opened = 0;

private:
    void Close()
    {
        HWND window = FindWindowW(nullptr, m_title.c_str());
        auto* dialog = window ? dynamic_cast<DuiLib::WindowImplBase*>(WindowProcOf(window)) : nullptr;
        if (!dialog || window == m_last || !dialog->GetPaintManager()->IsWindowInitSent()) return;
        m_last = window;
        ++opened;
        if (m_onOpen) m_onOpen();
        DuiLib::CPaintManagerUI* manager = dialog->GetPaintManager();
        manager->SendNotify(manager->FindControl(m_button.c_str()), L"click");
    }
    std::wstring m_title;
    std::function<void()> m_onOpen;
    std::wstring m_button;
    QTimer m_timer;
    HWND m_last = nullptr;
};
