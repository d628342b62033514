// The engine in a host without a Qt GUI application (a service, a tool): the text
// kinds have no fonts to draw with there, so they are refused, with the reason in the
// log, rather than answering success and drawing nothing. Other kinds still work.
#include "EngineOutputSupport.h"
#include <QGuiApplication>
#include <gtest/gtest.h>

namespace {

TEST(EngineWithoutGui, TheTextKindsAreRefusedWithTheReasonLogged)
{
    if (!HasDisplay()) GTEST_SKIP() << "the engine needs an X display; DISPLAY is unset";
    ASSERT_EQ(QGuiApplication::instance(), nullptr) << "this host must have no Qt application";
    std::string folder = MakeDataFolder();
    setenv("KAVRO_APPDATA", folder.c_str(), 1);
    CDllLoader loader;
    std::string failure;
    IObsCore* core = StartEngineForRoom(loader, L"20098", &failure);
    ASSERT_NE(core, nullptr) << failure;
    ASSERT_GE(core->AddScene(L"无界面"), 0);
    ASSERT_EQ(core->SelectScene(L"无界面"), 1);

    wchar_t text[] = L"无字可画", face[] = L"微软雅黑";
    stTextInfo info;
    info.pText = text;
    info.pFontFace = face;
    EXPECT_STREQ(core->AddTextSource(&info, nullptr, 0), L"");
    EXPECT_STREQ(core->AddTextBackSource(&info, nullptr, 0), L"");
    EXPECT_TRUE(EngineLogContains(folder, L"AddTextSource refused: the host has no Qt GUI application"));
    EXPECT_TRUE(EngineLogContains(folder, L"AddTextBackSource refused: the host has no Qt GUI application"));
    std::wstring still = WritePicture(folder, "still.png", 64, 48, QColor(20, 200, 40));
    EXPECT_FALSE(std::wstring(core->AddImageSource(still.c_str(), 100, false, 0, 1, 1, 0)).empty())
        << "a kind that needs no fonts is still added";
    core->Release();
}

} // namespace
