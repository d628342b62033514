// The sound board in a real main window, against the site simulator's lists and the
// recording fake engine: opening it, packs and sounds on disk as downloads leave
// them, and the shortcut files.
#pragma once
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "SiteSimulator.h"
#include "TextHelpers.h"
#include "Common/tests/TestSoundServer.h"
#include "Common/tests/TestWave.h"
#include "dialogs/AtmospherePack.h"
#include "dialogs/WndSelectVoice.h"

#include "win32/FileSys.h"
#include "win32/Profile.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QImage>
#include <fstream>

class CVoiceDialogFixture : public TSimulatorSuite<CVoiceDialogFixture> {
protected:
    static constexpr const wchar_t* kRoom = L"10001";
    static constexpr const wchar_t* kScene = L"场景一";
    static constexpr int kAmplitude = 16000;   // of the test's tones
    static constexpr int kWaveRate = 22050;

    void SetUp() override
    {
        if (!s_bStarted) GTEST_SKIP() << "the site simulator needs node";
        ASSERT_TRUE(s_pSim->Reset());
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(std::stoi(s_pSim->Base().substr(s_pSim->Base().rfind(':') + 1)));
        ASSERT_TRUE(startup_test::OpenProgramSkin(true));
        startup_test::SkipStartQuestions(m_folders.Talvern(), kRoom);
        m_engine.AddScene(kScene);
        m_engine.SelectScene(kScene);
        ASSERT_TRUE(main_wnd_test::OpenHostWnd(m_pWnd, [this]() -> IObsCore* { return &m_engine; }, kRoom, 15000));
    }
    void TearDown() override
    {
        if (HWND voice = ::FindWindowW(nullptr, L"星澜音效")) DestroyWindow(voice);
        main_wnd_test::EndMainWnd(m_pWnd);
    }
    // The board, once open and (unless told) once the site's atmosphere list is in
    // and the shortcuts read.
    CWndSelectVoice* OpenVoice(bool waitForList = true)
    {
        m_pWnd->OpenVoiceDialog();
        HWND window = ::FindWindowW(nullptr, L"星澜音效");
        auto* dialog = window ? dynamic_cast<CWndSelectVoice*>(WindowProcOf(window)) : nullptr;
        EXPECT_TRUE(dialog && startup_test::PumpUntil([dialog] { return dialog->IsPrepared(); }));
        if (dialog && waitForList) {
            EXPECT_TRUE(startup_test::PumpUntil([dialog] { return dialog->AreShortcutsLoaded(); }, 60000));
        }
        return dialog;
    }
    int AtmosphereListRequests() { return (int)s_pSim->RequestPaths("/app/Decoration/list/id/9").size(); }
    std::wstring Folder(DecorationCategory category) { return GetDecorationFolder(category); }
    // An atmosphere pack on disk as a download leaves it, listed as downloaded.
    void AddAtmosphere(const std::wstring& name, const std::string& description)
    {
        std::string pack = WideToUtf8(Folder(DECORATION_ATMOSPHERE) + name) + "/";
        CreateDirectoryChain(Utf8ToWide(pack + "frames/"));
        QImage frame(16, 9, QImage::Format_ARGB32);
        frame.fill(Qt::red);
        frame.save(QString::fromStdString(pack + "frames/000.png"), "PNG");
        std::ofstream(pack + "atmosphere.json", std::ios::binary) << description;
        m_pWnd->GetAtmosphereMap()[name] = {"http://127.0.0.1/zip", false, L""};
    }
    // The first sound effect the site lists, on disk as a tone and on the slot.
    std::wstring AddSoundEffect(int slot, double hertz)
    {
        EXPECT_FALSE(m_pWnd->GetVoiceMap().empty()) << "the site's sound effects";
        if (m_pWnd->GetVoiceMap().empty()) return L"";
        std::wstring name = m_pWnd->GetVoiceMap().begin()->first;
        m_pWnd->GetVoiceMap()[name].bNeedDownload = false;   // as after the shop fetched it
        std::wstring title = name.substr(name.find(L'_') + 1);
        EXPECT_TRUE(WriteTestWave(WideToUtf8(Folder(DECORATION_SOUND) + title + L".wav"), kWaveRate, 1,
                                  sound_test::Tone(kWaveRate, 1.0, kAmplitude, hertz)));
        WritePrivateProfileStringW(L"voice", std::to_wstring(slot).c_str(), name.c_str(), VoiceIni().c_str());
        return name;
    }

    // An atmosphere pack whose voice is a tone, on the slot.
    void AddVoicedAtmosphere(const std::wstring& name, int slot, double hertz)
    {
        AddAtmosphere(name, R"({"hasVoice":true,"voiceFileName":"voice.wav","hasAtmosphere":true,)"
                            R"("backAtmosphere":{"atmosphereDuraion":3000,"frameDuration":40,"pngFilePath":"frames"}})");
        EXPECT_TRUE(WriteTestWave(WideToUtf8(Folder(DECORATION_ATMOSPHERE) + name) + "/voice.wav", kWaveRate, 1,
                                  sound_test::Tone(kWaveRate, 1.0, kAmplitude, hertz)));
        WritePrivateProfileStringW(L"atmosphere", std::to_wstring(slot).c_str(), name.c_str(), AtmosphereIni().c_str());
    }
    // Both shortcut files with every slot empty.
    void EmptyShortcuts()
    {
        CreateDirectoryChain(Folder(DECORATION_SOUND));
        CreateDirectoryChain(Folder(DECORATION_ATMOSPHERE));
        for (int n = 1; n <= 9; ++n) {
            WritePrivateProfileStringW(L"voice", std::to_wstring(n).c_str(), L"(空)", VoiceIni().c_str());
            WritePrivateProfileStringW(L"atmosphere", std::to_wstring(n).c_str(), L"(空)", AtmosphereIni().c_str());
        }
    }
    std::wstring VoiceIni() { return Folder(DECORATION_SOUND) + L"VoiceList.ini"; }
    std::wstring AtmosphereIni() { return Folder(DECORATION_ATMOSPHERE) + L"AtmosphereList.ini"; }
    std::wstring Slot(CWndSelectVoice* dialog, int n)
    {
        auto* button = dialog_test::In<DuiLib::CControlUI>(dialog, (L"ID_BTN_VOICE_" + std::to_wstring(n)).c_str());
        return std::wstring(button->GetText().GetData()) + L"|" + button->GetUserData().GetData();
    }

    startup_test::CTestFolders m_folders;
    CFakeObsCore m_engine;
    CLumTVWnd* m_pWnd = nullptr;
};
