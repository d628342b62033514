// The notification rules that dialog code relies on, over a real skinned window.
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;

namespace {

class NotificationRules : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTestSkin(L"duilib_test_skin.zip"));
        wnd = new CRecordingWnd(L"ToolkitDialog.xml");
        ASSERT_TRUE(wnd->Create(nullptr, L"toolkit", WS_POPUP, 0));
        wnd->createReturned = true;
    }
    void TearDown() override
    {
        if (IsWindow(wnd->GetHWND())) DestroyWindow(wnd->GetHWND());
        delete wnd;
    }
    void ShowAndInit()
    {
        wnd->ShowWindow(true, false);
        ASSERT_TRUE(PumpUntil([&] { return wnd->Count(L"windowinit") == 1; }));
        wnd->seen.clear();
    }
    CRecordingWnd* wnd = nullptr;
};

} // namespace

TEST_F(NotificationRules, WindowInitArrivesAfterCreateReturnedAndOnlyAfterTheFirstShow)
{
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd->Count(L"windowinit"), 0);   // not shown yet
    wnd->ShowWindow(true, false);
    EXPECT_EQ(wnd->Count(L"windowinit"), 0);   // comes from the loop, not from inside ShowWindow
    ASSERT_TRUE(PumpUntil([&] { return wnd->Count(L"windowinit") == 1; }));
    EXPECT_FALSE(wnd->initBeforeCreateReturned);
    wnd->ShowWindow(false);
    wnd->ShowWindow(true);
    QCoreApplication::processEvents();
    EXPECT_EQ(wnd->Count(L"windowinit"), 1);
}

TEST_F(NotificationRules, MousePositionIsMinusOneUntilTheWindowHadMouseInput)
{
    ShowAndInit();
    static_cast<COptionUI*>(wnd->Find(L"opt_single"))->Selected(true);
    ASSERT_TRUE(wnd->Last(L"selectchanged"));
    EXPECT_EQ(wnd->Last(L"selectchanged")->ptMouse.x, -1);
    EXPECT_EQ(wnd->Last(L"selectchanged")->ptMouse.y, -1);
    SendMessageW(wnd->GetHWND(), WM_MOUSEMOVE, 0, MAKELPARAM(5, 7));
    static_cast<COptionUI*>(wnd->Find(L"opt_single"))->Selected(false);
    EXPECT_EQ(wnd->Last(L"selectchanged")->ptMouse.x, 5);
    EXPECT_EQ(wnd->Last(L"selectchanged")->ptMouse.y, 7);
}

TEST_F(NotificationRules, OptionsSendSelectChangedWhenSetFromCodeAndOnlyForTheNewOneOfAGroup)
{
    ShowAndInit();
    auto* a = static_cast<COptionUI*>(wnd->Find(L"opt_a"));
    auto* b = static_cast<COptionUI*>(wnd->Find(L"opt_b"));
    ASSERT_TRUE(a->IsSelected());
    b->Selected(true);
    EXPECT_FALSE(a->IsSelected());
    ASSERT_EQ(wnd->Count(L"selectchanged"), 1);
    EXPECT_EQ(wnd->Last(L"selectchanged")->sender, L"opt_b");
    b->Selected(true);   // no change, no notification
    EXPECT_EQ(wnd->Count(L"selectchanged"), 1);
    auto* single = static_cast<COptionUI*>(wnd->Find(L"opt_single"));
    single->Selected(true);
    single->Selected(false);
    EXPECT_EQ(wnd->Count(L"selectchanged"), 3);
    single->Selected(true, false);
    EXPECT_EQ(wnd->Count(L"selectchanged"), 3);
}

TEST_F(NotificationRules, AClickOnAnOptionArrivesBeforeItsStateChanges)
{
    ShowAndInit();
    auto* single = static_cast<COptionUI*>(wnd->Find(L"opt_single"));
    bool stateAtClick = true;
    struct CProbe : INotifyUI {
        COptionUI* option;
        bool* state;
        void Notify(TNotifyUI& msg) override
        {
            if (msg.sType == L"click" && msg.pSender == option) *state = option->IsSelected();
        }
    } probe{};
    probe.option = single;
    probe.state = &stateAtClick;
    wnd->GetPaintManager()->AddNotifier(&probe);
    wnd->Click(wnd->Centre(L"opt_single"));
    wnd->GetPaintManager()->RemoveNotifier(&probe);
    EXPECT_FALSE(stateAtClick);
    EXPECT_TRUE(single->IsSelected());
    ASSERT_GE(wnd->seen.size(), 2u);
    EXPECT_EQ(wnd->seen[wnd->seen.size() - 2].type, L"click");
    EXPECT_EQ(wnd->seen.back().type, L"selectchanged");
}

TEST_F(NotificationRules, ItemSelectCarriesThePreviousIndexAndComesForSelectionsFromCode)
{
    ShowAndInit();
    auto* list = static_cast<CListUI*>(wnd->Find(L"list_rows"));
    ASSERT_TRUE(list->SelectItem(1));
    ASSERT_TRUE(wnd->Last(L"itemselect"));
    EXPECT_EQ(wnd->Last(L"itemselect")->wParam, 1u);
    EXPECT_EQ(wnd->Last(L"itemselect")->lParam, -1);
    list->SelectItem(0);
    EXPECT_EQ(wnd->Last(L"itemselect")->wParam, 0u);
    EXPECT_EQ(wnd->Last(L"itemselect")->lParam, 1);
    auto* combo = static_cast<CComboUI*>(wnd->Find(L"combo_size"));
    combo->SelectItem(2);
    EXPECT_EQ(wnd->Last(L"itemselect")->sender, L"combo_size");
    EXPECT_EQ(wnd->Last(L"itemselect")->lParam, -1);
    EXPECT_EQ(combo->GetText(), L"大");
    combo->SelectItem(1);
    EXPECT_EQ(wnd->Last(L"itemselect")->lParam, 2);
    EXPECT_EQ(wnd->Last(L"itemselect")->ptMouse.x, -1);
}

TEST_F(NotificationRules, ARightClickOnAMenuRowSelectsItThenAsksForTheMenu)
{
    ShowAndInit();
    wnd->Click(wnd->Centre(L"row_menu"), true);
    ASSERT_TRUE(wnd->Last(L"itemselect"));
    EXPECT_EQ(wnd->Last(L"itemselect")->wParam, 2u);
    EXPECT_GE(wnd->Last(L"itemselect")->ptMouse.x, 0);
    ASSERT_TRUE(wnd->Last(L"menu"));
    EXPECT_EQ(wnd->Last(L"menu")->sender, L"row_menu");
}

TEST_F(NotificationRules, TabSelectCarriesTheNewAndOldIndex)
{
    ShowAndInit();
    auto* tabs = static_cast<CTabLayoutUI*>(wnd->Find(L"tabs"));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    EXPECT_TRUE(tabs->SelectItem(0));
    EXPECT_EQ(wnd->Count(L"tabselect"), 0);
    tabs->SelectItem(1);
    ASSERT_TRUE(wnd->Last(L"tabselect"));
    EXPECT_EQ(wnd->Last(L"tabselect")->wParam, 1u);
    EXPECT_EQ(wnd->Last(L"tabselect")->lParam, 0);
    EXPECT_FALSE(wnd->Find(L"page0")->IsVisible());
    EXPECT_TRUE(wnd->Find(L"page1")->IsVisible());
}

TEST_F(NotificationRules, EscapeClosesAPlainWindowThroughTheDefaultKeyHandler)
{
    ShowAndInit();
    SendMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(wnd->GetHWND()); }));
}

TEST_F(NotificationRules, SwallowedEnterAndEscapeLeaveTheWindowOpenAndPressNoFocusedButton)
{
    wnd->swallowDefaultKeys = true;
    ShowAndInit();
    wnd->Click(wnd->Centre(L"btn_one"));
    ASSERT_EQ(wnd->Count(L"click"), 1);
    ASSERT_EQ(wnd->GetPaintManager()->GetFocus(), wnd->Find(L"btn_one"));
    SendMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_RETURN, 0);
    SendMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_ESCAPE, 0);
    QCoreApplication::processEvents();
    EXPECT_TRUE(IsWindow(wnd->GetHWND()));
    EXPECT_EQ(wnd->Count(L"click"), 1);
    SendMessageW(wnd->GetHWND(), WM_KEYDOWN, VK_SPACE, 0);   // other keys still reach the button
    EXPECT_EQ(wnd->Count(L"click"), 2);
}

TEST_F(NotificationRules, SliderSendsValueChangedWhenReleasedButNotWhenSetFromCode)
{
    ShowAndInit();
    auto* slider = static_cast<CSliderUI*>(wnd->Find(L"slider_vol"));
    EXPECT_EQ(slider->GetValue(), 40);
    slider->SetValue(70);
    EXPECT_EQ(wnd->Count(L"valuechanged"), 0);
    RECT rc = slider->GetPos();
    wnd->Click(POINT{rc.right - 1, (rc.top + rc.bottom) / 2});
    EXPECT_EQ(wnd->Count(L"valuechanged"), 1);
    EXPECT_EQ(slider->GetValue(), 100);
}

TEST_F(NotificationRules, TheCloseButtonClosesThroughOnClick)
{
    ShowAndInit();
    wnd->Click(wnd->Centre(L"closebtn"));
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(wnd->GetHWND()); }));
    EXPECT_EQ(wnd->finalMessages, 1);
}

// A combo shows a text of its own (a value that is none of its rows) until a row is
// selected again; setting it clears the selection and notifies nothing.
TEST_F(NotificationRules, ComboTextSetFromCodeClearsTheSelectionUntilARowIsChosen)
{
    ShowAndInit();
    auto* combo = static_cast<CComboUI*>(wnd->Find(L"combo_size"));
    combo->SelectItem(2);
    wnd->seen.clear();
    combo->SetText(L"1234");
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetText(), L"1234");
    EXPECT_EQ(wnd->Last(L"itemselect"), nullptr);
    combo->SelectItem(2);
    EXPECT_EQ(combo->GetText(), L"大") << "the row's text again";
    EXPECT_EQ(wnd->Last(L"itemselect")->lParam, -1);
}

namespace {

// A notifier and message filter that counts its calls and may act on each.
class CListener : public INotifyUI, public IMessageFilterUI {
public:
    explicit CListener(int& calls) : m_calls(calls) {}
    std::function<void()> onCall;
    void Notify(TNotifyUI&) override { Called(); }
    LRESULT MessageHandler(UINT, WPARAM, LPARAM, bool&) override
    {
        Called();
        return 0;
    }

private:
    void Called()
    {
        ++m_calls;
        if (onCall) onCall();
    }
    int& m_calls;
};

} // namespace

// A listener may remove (and delete) another while a notification or message goes
// round: the removed one is not called any more, the rest still are.
TEST_F(NotificationRules, AListenerRemovedByAnotherMeanwhileIsNotCalled)
{
    ShowAndInit();
    CPaintManagerUI* manager = wnd->GetPaintManager();
    const UINT kAnyMessage = WM_USER + 77;
    struct {
        const char* way;
        bool (CPaintManagerUI::*add)(INotifyUI*);
        bool (CPaintManagerUI::*addFilter)(IMessageFilterUI*);
        bool (CPaintManagerUI::*removeFilter)(IMessageFilterUI*);
        std::function<void()> send;
    } ways[] = {
        {"a notification", &CPaintManagerUI::AddNotifier, nullptr, nullptr,
         [&] { manager->SendNotify(manager->GetRoot(), L"custom"); }},
        {"a posted notification", &CPaintManagerUI::AddNotifier, nullptr, nullptr,
         [&] { manager->SendNotify(manager->GetRoot(), L"custom", 0, 0, true); }},
        {"a message before the window's", nullptr, &CPaintManagerUI::AddPreMessageFilter,
         &CPaintManagerUI::RemovePreMessageFilter, [&] {
             LRESULT r = 0;
             manager->PreMessageHandler(kAnyMessage, 0, 0, r);
         }},
        {"a message", nullptr, &CPaintManagerUI::AddMessageFilter, &CPaintManagerUI::RemoveMessageFilter, [&] {
             LRESULT r = 0;
             manager->MessageHandler(kAnyMessage, 0, 0, r);
         }},
    };
    for (const auto& w : ways) {
        for (bool removesItself : {false, true}) {
            int firstCalls = 0, secondCalls = 0;
            auto first = std::make_unique<CListener>(firstCalls);
            auto second = std::make_unique<CListener>(secondCalls);
            auto add = [&](CListener* l) { return w.add ? (manager->*w.add)(l) : (manager->*w.addFilter)(l); };
            auto remove = [&](CListener* l) {
                return w.add ? manager->RemoveNotifier(l) : (manager->*w.removeFilter)(l);
            };
            ASSERT_TRUE(add(first.get()) && add(second.get())) << w.way;
            CListener* gone = removesItself ? first.get() : second.get();
            first->onCall = [&] {
                remove(gone);
                if (!removesItself) second.reset();
            };
            w.send();
            ASSERT_TRUE(PumpUntil([&] { return firstCalls > 0; })) << w.way;
            EXPECT_EQ(firstCalls, 1) << w.way;
            EXPECT_EQ(secondCalls, removesItself ? 1 : 0) << w.way << (removesItself ? ": the other still called" : "");
            if (removesItself) remove(second.get());
            else remove(first.get());
        }
    }
}
