// Skins fail loudly: a skin that does not parse, an unknown control or attribute,
// and a window whose skin gives nothing each leave a log line naming the file, the
// line and the name.
#include "tests/ToolkitTestWindow.h"
#include "win32/LogSink.h"

#include <gtest/gtest.h>

namespace {

std::vector<std::wstring> g_lines;

void Collect(const wchar_t*, int, int, const wchar_t* format, va_list args)
{
    wchar_t text[1024];
    if (vswprintf(text, 1024, format, args) >= 0) g_lines.push_back(text);
}

bool Logged(const std::wstring& text)
{
    for (const std::wstring& line : g_lines)
        if (line.find(text) != std::wstring::npos) return true;
    return false;
}

class SkinErrors : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(OpenTestSkin(L"duilib_test_skin.zip"));
        g_lines.clear();
        SetLogSink(&Collect);
    }
    void TearDown() override { SetLogSink(nullptr); }
};

TEST_F(SkinErrors, UnknownControlsAndAttributesAreNamedWithTheirLine)
{
    DuiLib::CDialogBuilder builder;
    DuiLib::CControlUI* root = builder.Create(L"<Window>\n"
                                              L"  <VerticalLayout>\n"
                                              L"    <Buton name=\"ok\"/>\n"
                                              L"    <Label name=\"title\" txet=\"misspelt\" text=\"shown\"/>\n"
                                              L"  </VerticalLayout>\n"
                                              L"</Window>\n",
                                              nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, root) << "the rest of the skin still builds";
    EXPECT_TRUE(Logged(L"skin inline skin line 3: unknown control <Buton>"));
    EXPECT_TRUE(Logged(L"skin inline skin line 4: <Label> has no attribute \"txet\""));
    EXPECT_FALSE(Logged(L"\"text\"")) << "known attributes are not reported";
    EXPECT_FALSE(Logged(L"\"name\""));
    delete root;
}

TEST_F(SkinErrors, ASkinThatDoesNotParseIsNamedWithTheLine)
{
    DuiLib::CDialogBuilder builder;
    EXPECT_EQ(nullptr, builder.Create(L"<Window>\n<Label text=\"a\">\n</Window>\n", nullptr, nullptr, nullptr));
    EXPECT_TRUE(Logged(L"skin inline skin line 3 does not parse"));
}

TEST_F(SkinErrors, AWindowWhoseSkinIsMissingSaysWhy)
{
    CRecordingWnd wnd(L"no_such_window.xml");
    EXPECT_EQ(nullptr, wnd.Create(nullptr, L"missing", WS_POPUP, 0));
    EXPECT_TRUE(Logged(L"skin no_such_window.xml not found"));
    EXPECT_TRUE(Logged(L"window RecordingWnd not made: its skin no_such_window.xml gave no control"));
    EXPECT_TRUE(Logged(L"window RecordingWnd \"missing\" not made"));
}

// The refused window deletes its object on its final message; Create must not
// touch the object afterwards (the sanitizer build sees any use).
TEST_F(SkinErrors, ASelfDeletingWindowRefusedAtCreateIsGoneAndNamed)
{
    bool deleted = false;
    auto* wnd = new CRecordingWnd(L"no_such_window.xml");
    wnd->deleteOnFinal = true;
    wnd->deletedFlag = &deleted;
    EXPECT_EQ(nullptr, wnd->Create(nullptr, L"gone", WS_POPUP, 0));
    EXPECT_TRUE(deleted);
    EXPECT_TRUE(Logged(L"window RecordingWnd \"gone\" not made"));
}

// Refused before WM_CREATE (a child window without a parent), a self-deleting
// window gets its final message all the same: a caller's one rule is to forget it.
TEST_F(SkinErrors, ASelfDeletingWindowRefusedBeforeItsCreateMessageIsGoneToo)
{
    bool deleted = false;
    auto* wnd = new CRecordingWnd(L"no_such_window.xml");
    wnd->deleteOnFinal = true;
    wnd->deletedFlag = &deleted;
    EXPECT_EQ(nullptr, wnd->Create(nullptr, L"orphan", WS_CHILD, 0));
    EXPECT_TRUE(deleted);
}

} // namespace
