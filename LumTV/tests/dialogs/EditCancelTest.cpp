// Cancel in every dialog that edits a source, when the source could not be read at
// open (gone from the engine meanwhile): the dialog holds only its add-mode defaults
// and must write nothing over the source.
#include "DialogTestSupport.h"
#include "EditCancel.h"
#include "FakeEngineWindowTestSupport.h"
#include "LumTVWnd.h"
#include "dialogs/WndSelectCame.h"
#include "dialogs/WndSelectFont.h"
#include "dialogs/WndSelectImg.h"
#include "dialogs/WndSelectLogo.h"
#include "dialogs/WndSelectTextBack.h"
#include "dialogs/WndSelectTimer.h"
#include "dialogs/WndSelectVideo.h"
#include "dialogs/WndSelectVideoStream.h"
#include "dialogs/WndSelectWnd.h"

#include <gtest/gtest.h>

#include <functional>

using namespace DuiLib;
using namespace dialog_test;

namespace {

// Checks what Cancel does to the engine, in two ways. A table first puts the decision function
// CancelStepFor through five combinations of edit, read and made, with no window involved. The
// fixture test then opens nine source dialogs in turn on a name the test never gave to the engine,
// clicks Cancel inside the modal loop, and scans the fake engine's recorded calls for writes. The
// main window and its engine are shared by the nine runs.
const wchar_t* const kRoom = L"10001";
const wchar_t* const kScene = L"场景一";

TEST(EditCancelRule, OnlyWhatWasReadIsRestoredAndOnlyWhatWasMadeIsDeleted)
{
    // The edit flag outranks the made flag: {edit, not read, made} gives None, while the same made
    // flag in add mode gives DeleteMade.
    struct {
        bool edit, read, made;
        ECancelStep step;
        const char* why;
    } cases[] = {
        {true, true, false, ECancelStep::RestoreOpened, "an edit read at open gets its values back"},
        {true, false, false, ECancelStep::None, "an edit whose read failed holds only defaults"},
        {true, false, true, ECancelStep::None, "an edited source is never deleted"},
        {false, false, true, ECancelStep::DeleteMade, "a source made in add mode goes again"},
        {false, false, false, ECancelStep::None, "add mode that made nothing"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.step, CancelStepFor(c.edit, c.read, c.made)) << c.why;
}

class EditCancel : public CFakeEngineWindowTest {
protected:
    EditCancel() : CFakeEngineWindowTest(kRoom, kScene) {}
};

// Each dialog, opened on a source the engine cannot read, then cancelled: no write
// reaches the engine.
TEST_F(EditCancel, AFailedReadAtOpenLeavesTheSourceAlone)
{
    ASSERT_TRUE(Open());
    const CDuiString missing = L"已不在的源";
    struct {
        const char* dialog;
        // A factory, so that a dialog is constructed when its turn comes and not while the
        // previous ones are still to run.
        std::function<CWndBase*()> make;
    } dialogs[] = {
        {"text", [&] { return new CWndSelectFont(L"select_font.xml", L"skin", m_pWnd, missing); }},
        {"timer", [&] { return new CWndSelectTimer(L"select_timer.xml", L"skin", m_pWnd, missing); }},
        {"text strip", [&] { return new CWndSelectTextBack(L"select_text_back.xml", L"skin", m_pWnd, missing); }},
        {"camera", [&] { return new CWndSelectCame(L"select_came.xml", L"skin", m_pWnd, missing); }},
        {"video", [&] { return new CWndSelectVideo(L"select_Video.xml", L"skin", m_pWnd, missing); }},
        {"stream", [&] { return new CWndSelectVideoStream(L"select_Video_Stream.xml", L"skin", m_pWnd, missing); }},
        {"picture", [&] { return new CWndSelectImg(L"select_image.xml", L"skin", m_pWnd, missing); }},
        {"logo", [&] { return new CWndSelectLogo(L"select_logo.xml", L"skin", m_pWnd, missing); }},
        {"window", [&] { return new CWndSelectWnd(L"select_windows.xml", L"skin", m_pWnd, missing); }},
    };
    for (const auto& d : dialogs) {
        bool cancelled = false;
        int result = RunModal(d.make(), m_pWnd->GetHWND(), L"星澜", WS_VISIBLE | WS_POPUP, WS_EX_TOOLWINDOW,
                              [&](CWndBase* dialog) {
                                  // Opening a dialog may call the engine too; clearing here leaves
                                  // in the record what the click and the closing cause.
                                  m_engine.ClearCalls();
                                  Click(dialog, L"ID_Lum_Button_Cancel_UI");
                                  cancelled = true;
                              });
        // Without this check a dialog whose callback never ran would pass, its call list holding
        // no Cancel at all.
        ASSERT_TRUE(cancelled) << d.dialog;
        EXPECT_EQ(2, result) << d.dialog;
        for (const stFakeCall& call : m_engine.GetCalls()) {
            // rfind with position 0 can match at the start alone, so this is a prefix test:
            // UpdateMediaSource counts as a write, SelectSource does not. An engine call that
            // writes under another verb has to be added here.
            bool writes = call.op.rfind("Update", 0) == 0 || call.op.rfind("Set", 0) == 0 ||
                          call.op.rfind("Add", 0) == 0 || call.op.rfind("Remove", 0) == 0;
            EXPECT_FALSE(writes) << d.dialog << " wrote " << call.op;
        }
    }
}

} // namespace
