// The host window on the recording fake engine, for tests of the dialogs it opens.
#pragma once
#include "FakeObsCore.h"
#include "MainWndTestSupport.h"

#include <gtest/gtest.h>

// Readies an offline host's data folder and the engine's one scene, selected, before
// each case; opens the host window of the room on request (logged in with the token,
// when one is given) and ends it after.
class CFakeEngineWindowTest : public ::testing::Test {
protected:
    CFakeEngineWindowTest(const wchar_t* room, const wchar_t* scene, const char* token = nullptr)
        : m_room(room), m_scene(scene), m_token(token)
    {
    }

    void SetUp() override
    {
        ASSERT_TRUE(main_wnd_test::PrepareOfflineHost(m_folders, m_room));
        m_engine.AddScene(m_scene);
        m_engine.SelectScene(m_scene);
    }
    void TearDown() override { main_wnd_test::EndMainWnd(m_pWnd); }
    bool Open()
    {
        return main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, m_room, 15000, m_token);
    }

    startup_test::CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;

private:
    const wchar_t* m_room;
    const wchar_t* m_scene;
    const char* m_token;
};
