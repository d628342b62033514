// The tree-list base: the wheel glide and the node-owned rows.
#include "BaseList.h"
#include "tests/ToolkitTestWindow.h"

#include <gtest/gtest.h>

using namespace DuiLib;

namespace {

class BaseList : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTestSkin(L"common_ui_test_skin.zip"));
        wnd = new CRecordingWnd(L"TestGifAnim.xml");
        wnd->factory = [](LPCTSTR cls) -> CControlUI* {
            if (CDuiString(cls).CompareNoCase(L"ListScene") == 0) return new CBaseList;
            return nullptr;
        };
        ASSERT_TRUE(wnd->Create(nullptr, L"list", WS_POPUP, 0));
        list = static_cast<CBaseList*>(wnd->Find(L"ID_TEST_LIST"));
        ASSERT_TRUE(list);
    }
    void TearDown() override
    {
        DestroyWindow(wnd->GetHWND());
        delete wnd;
    }
    // Plain rows of 20 pixels in the 60-pixel list.
    void AddRows(int count)
    {
        for (int i = 0; i < count; ++i) {
            auto* row = new CListContainerElementUI;
            row->SetFixedHeight(20);
            list->Add(row);
        }
        wnd->GetPaintManager()->UpdateLayout();
    }
    CListContainerElementUI* AddNodeRow(CListNode* parent)
    {
        auto* row = new CListContainerElementUI;
        row->SetFixedHeight(20);
        auto* node = new CListNode;
        node->GetData().row = row;
        row->SetTag((UINT_PTR)node);
        parent->InsertChild(node, -1);
        list->Add(row);
        return row;
    }
    void Wheel(WORD direction)
    {
        TEventUI event;
        event.Type = UIEVENT_SCROLLWHEEL;
        event.wParam = MAKEWPARAM(direction, 0);
        list->DoEvent(event);
    }
    // One glide step; the pixels it scrolled down.
    int Step()
    {
        int before = list->GetScrollPos().cy;
        TEventUI event;
        event.Type = UIEVENT_TIMER;
        event.wParam = 10;
        list->DoEvent(event);
        return list->GetScrollPos().cy - before;
    }
    bool GlideTimerRuns() { return wnd->GetPaintManager()->KillTimer(list, 10); }
    void ScrollTo(int y) { list->SetScrollPos(SIZE{0, y}); }

    CRecordingWnd* wnd = nullptr;
    CBaseList* list = nullptr;
};

} // namespace

TEST_F(BaseList, OneNotchDownFromRestGlidesSixFiveThreeTwoTwoOneThenStops)
{
    AddRows(30);
    ScrollTo(200);
    Wheel(SB_LINEDOWN);
    EXPECT_EQ(list->GetWheelSpeed(), -8);
    EXPECT_EQ(list->GetWheelSteps(), 10u);
    std::vector<int> moves;
    for (int i = 0; i < 6; ++i) moves.push_back(Step());
    EXPECT_EQ(moves, (std::vector<int>{6, 5, 3, 2, 2, 1}));
    EXPECT_EQ(list->GetScrollPos().cy, 219);
    EXPECT_EQ(Step(), 0);   // the seventh step truncates to 0 and ends the glide
    EXPECT_EQ(list->GetWheelSpeed(), 0);
    EXPECT_EQ(list->GetWheelStepsLeft(), 0u);
    EXPECT_FALSE(GlideTimerRuns());
}

TEST_F(BaseList, ANotchAgainstTheGlideSlowsOrTurnsItByWhatIsLeft)
{
    AddRows(60);
    struct stRow {
        const char* what;
        int notchesDown;
        int stepsRun;
        int speedAfterUp;
    } rows[] = {
        {"remaining -20: slows to -8, same direction", 4, 5, -8},
        {"remaining -5: turns to +7", 1, 2, 7},
    };
    for (const stRow& row : rows) {
        ScrollTo(500);
        for (int i = 0; i < row.notchesDown; ++i) Wheel(SB_LINEDOWN);
        for (int i = 0; i < row.stepsRun; ++i) Step();
        Wheel(SB_LINEUP);
        EXPECT_EQ(list->GetWheelSpeed(), row.speedAfterUp) << row.what;
        while (list->GetWheelSteps() != 0) Step();
    }
}

TEST_F(BaseList, NotchesBeyondAHundredGlideFiftyStepsFrom96To1596PixelsInAll)
{
    AddRows(200);
    ScrollTo(0);
    for (int i = 0; i < 20; ++i) Wheel(SB_LINEDOWN);
    EXPECT_EQ(list->GetWheelSpeed(), -100);
    EXPECT_EQ(list->GetWheelSteps(), 50u);
    EXPECT_EQ(Step(), 96);
    while (list->GetWheelSteps() != 0) Step();
    EXPECT_EQ(list->GetScrollPos().cy, 1596);
}

TEST_F(BaseList, ScrollingUpAtTheTopStopsAtTheFirstStepAndKillsTheTimer)
{
    AddRows(30);
    ScrollTo(0);
    Wheel(SB_LINEUP);
    EXPECT_EQ(list->GetWheelSpeed(), 8);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(list->GetWheelSteps(), 0u);
    EXPECT_FALSE(GlideTimerRuns());
}

TEST_F(BaseList, ScrollingDownAtTheEndStopsTheGlide)
{
    AddRows(30);
    ScrollTo(100000);
    Wheel(SB_LINEDOWN);
    EXPECT_EQ(Step(), 0);
    EXPECT_EQ(list->GetWheelSpeed(), 0);
}

TEST(BaseListMouse, AMouseEventWhileMouseInputIsOffReachesTheParent)
{
    EnsureUiTestApp();
    struct CParent : CContainerUI {
        int events = 0;
        void DoEvent(TEventUI& event) override { ++events; }
    } parent;
    auto* list = new CBaseList;
    parent.Add(list);
    list->SetMouseEnabled(false);
    TEventUI event;
    event.Type = UIEVENT_BUTTONDOWN;
    list->DoEvent(event);
    EXPECT_EQ(parent.events, 1);
    list->SetMouseEnabled(true);
    event.Type = UIEVENT_SCROLLWHEEL;
    list->DoEvent(event);   // taken by the glide
    EXPECT_EQ(parent.events, 1);
}

TEST_F(BaseList, RemovingANodeRowRemovesItsSubRowsAndPlainRowsGoAlone)
{
    CListNode* root = list->GetRootNode();
    CListContainerElementUI* a = AddNodeRow(root);
    AddNodeRow(reinterpret_cast<CListNode*>(a->GetTag()));   // a sub-row of a
    CListContainerElementUI* b = AddNodeRow(root);
    auto* plain = new CListContainerElementUI;
    list->Add(plain);
    ASSERT_EQ(list->GetCount(), 4);
    EXPECT_TRUE(list->Remove(a));
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_EQ(root->GetChildCount(), 1);
    EXPECT_EQ(list->GetItemAt(0), b);
    EXPECT_TRUE(list->Remove(plain));
    EXPECT_EQ(list->GetCount(), 1);
    auto* label = new CListLabelElementUI;
    list->Add(label);
    EXPECT_FALSE(list->Remove(label));   // not a container row: nothing removed
    EXPECT_EQ(list->GetCount(), 2);
    EXPECT_FALSE(list->RemoveAt(9));
}

TEST_F(BaseList, RemoveAllLeavesAFreshRootAndTheRootCannotBeRemoved)
{
    CListNode* root = list->GetRootNode();
    AddNodeRow(root);
    AddNodeRow(root);
    EXPECT_FALSE(list->RemoveNode(root));
    EXPECT_FALSE(list->RemoveNode(nullptr));
    list->RemoveAll();
    EXPECT_EQ(list->GetCount(), 0);
    CListNode* fresh = list->GetRootNode();
    EXPECT_EQ(fresh->GetChildCount(), 0);
    EXPECT_EQ(fresh->GetData().level, -1);
    EXPECT_TRUE(fresh->GetData().expanded);
    EXPECT_TRUE(fresh->GetData().rootFlag);
    EXPECT_EQ(list->GetListMode(), 2);
}

TEST(ListNode, InsertAndMoveChildrenByIndex)
{
    CListNode parent;
    CListNode* nodes[3];
    for (auto& n : nodes) {
        n = new CListNode;
        parent.InsertChild(n, 99);   // past the end: appended
    }
    EXPECT_EQ(parent.GetChild(2), nodes[2]);
    EXPECT_EQ(nodes[1]->GetParent(), &parent);
    EXPECT_TRUE(parent.MoveChild(0, 2));
    EXPECT_EQ(parent.GetChild(0), nodes[2]);
    EXPECT_EQ(parent.GetChild(1), nodes[0]);
    EXPECT_TRUE(parent.MoveChild(3, 0));   // to the end
    EXPECT_EQ(parent.GetChild(2), nodes[2]);
    EXPECT_FALSE(parent.MoveChild(4, 0));
    EXPECT_FALSE(parent.MoveChild(0, 3));
    parent.RemoveChild(nodes[1]);
    EXPECT_EQ(parent.GetChildCount(), 2);
    delete nodes[1];
    CListNode empty;
    EXPECT_FALSE(empty.MoveChild(0, 0));
}
