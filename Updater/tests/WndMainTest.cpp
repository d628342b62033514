// The updater's window on an X display: the counter and the slider while two files
// trickle in, a picture of it mid-download, and the abort question answered No and Yes.
#include "UpdaterTestSupport.h"

#include "UiTestApp.h"
#include "WndMain.h"
#include "win32/CommonDialogs.h"
#include "win32/Window.h"

#include <QImage>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>

#include "win32/WindowHandle.h"

using namespace updater_test;

namespace {

const std::string kVersion = "2.2.1.2";
// The bound of every wait on the window or the job: it only ends a failure.
const int kBoundMs = 60000;
const wchar_t* const kQuestion = L"终止升级之后，下次启动软件需要重新升级，您确定终止本次升级吗？";

class UpdaterWindow : public CUpdaterFixture {
protected:
    void SetUp() override
    {
        CUpdaterFixture::SetUp();
        EnsureUiTestApp(true);
        DuiLib::CPaintManagerUI::SetInstance(nullptr);
        std::wstring zip = QString::fromStdString(std::string(getenv("KAVRO_DIST")) + "/Updater/skin.zip").toStdWString();
        ASSERT_TRUE(DuiLib::CPaintManagerUI::SetResourceZip(zip.c_str()));
        // The program the window starts at the end leaves a mark.
        WriteFile(m_install / "KavroTVPlus", "#!/bin/sh\necho started > \"$(dirname \"$0\")/started.mark\"\n");
        fs::permissions(m_install / "KavroTVPlus", fs::perms(0755));
    }

    void TearDown() override
    {
        ReleaseFiles();
        CUpdaterFixture::TearDown();
    }

    // Two needed files that take a while each; the first waits at its half and the
    // second at its tenth until the test lets them go on (ReleaseFiles).
    void ServeTwoSlowFiles()
    {
        m_one = Bytes(120 * 1024, 5);
        m_two = Bytes(120 * 1024, 6);
        stServedFile& one = Serve(kVersion, "/one.bin", m_one);
        one.trickleBytesPerSec = 200 * 1024;
        one.heldFrom = m_oneHeld;
        m_oneHeld->store(m_one.size() / 2);
        stServedFile& two = Serve(kVersion, "/two.bin", m_two);
        two.trickleBytesPerSec = 200 * 1024;
        two.heldFrom = m_twoHeld;
        m_twoHeld->store(m_two.size() / 10);
        WriteManifest(Manifest(kVersion, {{"/one.bin", Md5Hex(m_one)}, {"/two.bin", Md5Hex(m_two)}}));
    }
    void ReleaseFiles()
    {
        m_oneHeld->store(SIZE_MAX);
        m_twoHeld->store(SIZE_MAX);
    }

    CWndMain* Open()
    {
        auto* window = new CWndMain(L"WndMain.xml", L"skin");
        window->SetUpdateFile(ManifestPath().wstring());
        window->SetInstallDir(InstallDir());
        m_hWnd = window->Create(nullptr, L"星澜升级助手", WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, WS_EX_WINDOWEDGE);
        EXPECT_NE(m_hWnd, nullptr);
        window->CenterWindow();
        window->ShowWindow(true, true);
        m_pJob = window->GetJob();
        return window;
    }

    std::wstring Text(CWndMain* window, const wchar_t* name)
    {
        DuiLib::CControlUI* control = window->GetPaintManager()->FindControl(name);
        return control ? control->GetText().GetData() : std::wstring();
    }
    int Slider(CWndMain* window)
    {
        auto* slider = static_cast<DuiLib::CSliderUI*>(window->GetPaintManager()->FindControl(L"ID_SLIDER_UPDATE_PROGRESS"));
        return slider ? slider->GetValue() : -1;
    }

    // Answers the next message box with the button, keeping its text.
    void AnswerNextBox(int button)
    {
        QTimer::singleShot(0, [this, button] {
            PumpUntil([] { return FindWindowW(L"#32770", L"星澜升级助手") != nullptr; }, kBoundMs);
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) m_boxText = box->text().toStdWString();
            ::PostMessageW(FindWindowW(L"#32770", L"星澜升级助手"), WM_COMMAND, (WPARAM)button, 0);
        });
    }

    // Answers the next message box with the button once the condition holds, having
    // run what the window was sent meanwhile.
    template <class F>
    void AnswerNextBoxWhen(int button, F condition)
    {
        QTimer::singleShot(0, [this, button, condition] {
            PumpUntil([] { return FindWindowW(L"#32770", L"星澜升级助手") != nullptr; }, kBoundMs);
            PumpUntil(condition, 30000);
            PumpUntil([] { return false; }, 300);
            if (HWND box = FindWindowW(L"#32770", L"星澜升级助手")) ::PostMessageW(box, WM_COMMAND, (WPARAM)button, 0);
        });
    }

    // Answers every question box that shows with the button, keeping their texts,
    // from a timer of the loop: also boxes opened by a message at a time unknown.
    void AnswerEveryBox(int button)
    {
        m_answerer.setInterval(10);
        QObject::connect(&m_answerer, &QTimer::timeout, [this, button, answered = HWND(nullptr)]() mutable {
            HWND box = FindWindowW(L"#32770", L"星澜升级助手");
            if (!box || box == answered) return;
            answered = box;
            if (auto* dialog = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                m_boxTexts.push_back(dialog->text().toStdWString());
            ::PostMessageW(box, WM_COMMAND, (WPARAM)button, 0);
        });
        m_answerer.start();
    }

    // A close asks the question; No lets the job complete and start the program.
    void CloseAnsweredNoLetsTheJobComplete(const std::function<void(CWndMain*)>& close)
    {
        ServeTwoSlowFiles();
        CWndMain* window = Open();
        ASSERT_TRUE(PumpUntil([&] { return Text(window, L"ID_LBE_UPDATE_PROGRESS_DIS") == L"1/2"; }, kBoundMs));
        AnswerNextBox(IDNO);
        close(window);
        EXPECT_EQ(m_boxText, kQuestion);
        EXPECT_TRUE(IsWindow(m_hWnd));
        ReleaseFiles();
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(m_hWnd); }, kBoundMs));
        EXPECT_EQ(m_pJob->nOutcome.load(), UPDATE_INSTALLED);
        EXPECT_EQ(ReadFile(m_install / "two.bin"), m_two);
        EXPECT_TRUE(PumpUntil([&] { return fs::exists(m_install / "started.mark"); }, kBoundMs));
    }

    std::string m_one, m_two;
    std::shared_ptr<std::atomic<size_t>> m_oneHeld = std::make_shared<std::atomic<size_t>>(SIZE_MAX),
                                         m_twoHeld = std::make_shared<std::atomic<size_t>>(SIZE_MAX);
    QTimer m_answerer;
    std::vector<std::wstring> m_boxTexts;
    HWND m_hWnd = nullptr;
    std::shared_ptr<stUpdateJob> m_pJob;
    std::wstring m_boxText;
};

TEST_F(UpdaterWindow, TheCounterAndTheSliderFollowEachFileAndTheProgramStartsAtTheEnd)
{
    ServeTwoSlowFiles();
    CWndMain* window = Open();
    struct stSample {
        std::wstring counter;
        int slider;
    };
    // What the window shows, each time the loop has run; the files move on only when
    // it has been seen, so a busy machine shows every stage.
    std::vector<stSample> samples;
    auto shows = [&](const std::function<bool(const stSample&)>& check) {
        return PumpUntil([&] {
            if (!IsWindow(m_hWnd)) return true;
            samples.push_back({Text(window, L"ID_LBE_UPDATE_PROGRESS_DIS"), Slider(window)});
            return check(samples.back());
        }, kBoundMs) && IsWindow(m_hWnd);
    };
    ASSERT_TRUE(shows([](const stSample& s) { return s.counter == L"1/2" && s.slider >= 40; }));
    QImage picture = WidgetFromHandle(m_hWnd)->grab().toImage();
    picture.save(QString::fromStdString(std::string(getenv("KAVRO_TEST_BIN")) + "/updater_mid_download.png"));
    EXPECT_EQ(picture.size(), QSize(414, 245));
    EXPECT_EQ(Text(window, L"ID_LBE_UPDATE_FILE_NAME"), L"/one.bin");
    // The slider's filled part is the skin's blue, its rest the track's grey.
    auto* slider = window->GetPaintManager()->FindControl(L"ID_SLIDER_UPDATE_PROGRESS");
    RECT at = slider->GetPos();
    int y = (at.top + at.bottom) / 2;
    EXPECT_EQ(picture.pixelColor(at.left + 2, y), QColor(0x1F, 0x6F, 0xD1));
    EXPECT_EQ(picture.pixelColor(at.right - 2, y), QColor(0xDD, 0xE3, 0xEA));

    // The counter goes 1/2 then 2/2; the slider nears its end, then starts again
    // near 0 for the second file.
    m_oneHeld->store(m_one.size() * 95 / 100);
    EXPECT_TRUE(shows([](const stSample& s) { return s.counter == L"1/2" && s.slider >= 90; }));
    m_oneHeld->store(SIZE_MAX);
    EXPECT_TRUE(shows([](const stSample& s) { return s.counter == L"2/2" && s.slider <= 30; }));
    size_t firstTwo = 0;
    while (firstTwo < samples.size() && samples[firstTwo].counter != L"2/2") ++firstTwo;
    m_twoHeld->store(SIZE_MAX);
    ASSERT_TRUE(PumpUntil([&] {
        if (!IsWindow(m_hWnd)) return true;
        samples.push_back({Text(window, L"ID_LBE_UPDATE_PROGRESS_DIS"), Slider(window)});
        return false;
    }, kBoundMs));
    for (size_t i = firstTwo; i < samples.size(); ++i) EXPECT_EQ(samples[i].counter, L"2/2");
    EXPECT_EQ(m_pJob->nOutcome.load(), UPDATE_INSTALLED);
    EXPECT_EQ(ReadFile(m_install / "one.bin"), m_one);
    EXPECT_EQ(ReadFile(m_install / "two.bin"), m_two);
    EXPECT_FALSE(fs::exists(ManifestPath()));
    EXPECT_TRUE(PumpUntil([&] { return fs::exists(m_install / "started.mark"); }, kBoundMs)) << "KavroTVPlus started";
}

TEST_F(UpdaterWindow, CloseAskedNoLetsTheJobComplete)
{
    CloseAnsweredNoLetsTheJobComplete([](CWndMain* window) { window->AbortUpdate(true); });
}

TEST_F(UpdaterWindow, CloseAskedYesEndsAtOnceInstallsNothingAndStartsNothing)
{
    ServeTwoSlowFiles();
    CWndMain* window = Open();
    ASSERT_TRUE(PumpUntil([&] { return Text(window, L"ID_LBE_UPDATE_PROGRESS_DIS") == L"1/2" && Slider(window) > 0; }, kBoundMs));
    AnswerNextBox(IDYES);
    window->AbortUpdate(true);
    // Ending "at once" shows in what was left undone, not in a time: the second
    // file is never fetched nor installed.
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(m_hWnd); }, kBoundMs));
    EXPECT_EQ(m_boxText, kQuestion);
    EXPECT_TRUE(m_pJob->bDone);
    EXPECT_EQ(m_pJob->nOutcome.load(), UPDATE_ABORTED);
    EXPECT_FALSE(fs::exists(m_install / "one.bin"));
    EXPECT_FALSE(fs::exists(m_install / "two.bin"));
    EXPECT_FALSE(fs::exists(ManifestPath()));
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(m_install / "started.mark"));
    EXPECT_TRUE(StagingEmpty());
}

TEST_F(UpdaterWindow, AJobEndingWhileTheQuestionIsOpenWaitsForTheAnswer)
{
    struct stCase {
        const char* why;
        int answer;
        bool started;
    } cases[] = {
        {"No: the finish follows the answer and starts the program", IDNO, true},
        {"Yes: the abort path ends it and starts nothing", IDYES, false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        fs::remove(m_install / "started.mark");
        std::string one = Bytes(4096, 7);
        Serve(kVersion, "/one.bin", one).trickleBytesPerSec = 8 * 1024;
        WriteManifest(Manifest(kVersion, {{"/one.bin", Md5Hex(one)}}));
        CWndMain* window = Open();
        m_pJob->nPauseAfterReplaceMs = 0;
        // The worker starts at "windowinit"; once it fetches, nothing is pumped.
        ASSERT_TRUE(PumpUntil([&] { return Text(window, L"ID_LBE_UPDATE_PROGRESS_DIS") == L"1/1"; }, kBoundMs));
        // The job ends unseen (nothing is pumped meanwhile): its finish message is
        // queued when the question opens, and the question's loop meets it.
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (!m_pJob->bDone && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(m_pJob->bDone);
        AnswerNextBoxWhen(c.answer, [] { return true; });
        window->AbortUpdate(true);
        ASSERT_TRUE(PumpUntil([&] { return !IsWindow(m_hWnd); }, kBoundMs));
        EXPECT_TRUE(m_pJob->bDone);
        EXPECT_FALSE(fs::exists(ManifestPath()));
        if (c.started) EXPECT_TRUE(PumpUntil([&] { return fs::exists(m_install / "started.mark"); }, kBoundMs));
        PumpUntil([] { return false; }, 300);
        EXPECT_EQ(fs::exists(m_install / "started.mark"), c.started);
        fs::remove(m_install / "one.bin");
    }
}

// The window manager's close (and Alt+F4) arrives as the system command, and asks
// as the close button does: No lets the job complete.
TEST_F(UpdaterWindow, AWindowManagerCloseAsksAndNoLetsTheJobComplete)
{
    CloseAnsweredNoLetsTheJobComplete([](CWndMain* window) {
        ::SendMessageW(window->GetHWND(), WM_SYSCOMMAND, SC_CLOSE, 0);
    });
}

// Yes ends at once; a second close while the question is open asks nothing more.
TEST_F(UpdaterWindow, AWindowManagerCloseAnsweredYesAbortsAndStartsNothing)
{
    ServeTwoSlowFiles();
    Open();
    ASSERT_TRUE(PumpUntil([&] { return m_pJob->bDone || (fs::exists(StagingRoot()) && !StagingEmpty()); }, kBoundMs));
    ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    ::PostMessageW(m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    AnswerEveryBox(IDYES);
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(m_hWnd); }, kBoundMs));
    EXPECT_EQ(m_boxTexts, std::vector<std::wstring>{kQuestion});
    EXPECT_TRUE(PumpUntil([&] { return m_pJob->bDone.load(); }, kBoundMs));
    EXPECT_EQ(m_pJob->nOutcome.load(), UPDATE_ABORTED);
    EXPECT_FALSE(fs::exists(m_install / "one.bin"));
    EXPECT_FALSE(fs::exists(ManifestPath()));
    EXPECT_TRUE(StagingEmpty());
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(m_install / "started.mark"));
}

// A close that comes while the files are being renamed into place waits for the
// last rename: the install is whole, and the list names the new files.
TEST_F(UpdaterWindow, ACloseDuringTheRenamesLetsThemAllFinish)
{
    std::vector<stManifestEntry> entries;
    for (int i = 0; i < 6; ++i) {
        std::string name = "/f" + std::to_string(i) + ".bin", bytes = Bytes(1000, 20 + i);
        WriteFile(m_install / name.substr(1), "old");
        Serve(kVersion, name, bytes);
        entries.push_back({name, Md5Hex(bytes)});
    }
    WriteManifest(Manifest(kVersion, entries));
    CWndMain* window = Open();
    (void)window;
    std::shared_ptr<stUpdateJob> job = m_pJob;
    job->nPauseAfterReplaceMs = 0;
    HWND hWnd = m_hWnd;
    std::atomic<bool> closedMidway{false};
    // After the first rename the window is closed; the worker goes on once the
    // close has reached the job.
    stUpdateJob* worker = job.get();   // the hook lives in the job: no owning capture
    AnswerEveryBox(IDYES);
    job->fnAfterRename = [worker, hWnd, &closedMidway](int renamed) {
        if (renamed != 1) return;
        ::PostMessageW(hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
        auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kBoundMs);
        while (!worker->bAbort && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        closedMidway = worker->bAbort.load();
    };
    ASSERT_TRUE(PumpUntil([&] { return !IsWindow(m_hWnd); }, kBoundMs));
    EXPECT_TRUE(closedMidway);
    ASSERT_TRUE(PumpUntil([&] { return job->bDone.load(); }, kBoundMs));
    job->fnAfterRename = nullptr;
    EXPECT_EQ(job->nOutcome.load(), UPDATE_INSTALLED);
    std::string list;
    for (const stManifestEntry& e : entries) {
        EXPECT_EQ(Md5Hex(ReadFile(m_install / e.fname.substr(1))), e.fkey) << e.fname;
        list += e.fname + "\n";
    }
    EXPECT_EQ(ReadFile(m_install / "KavroTVPlus.list"), list);
    PumpUntil([] { return false; }, 300);
    EXPECT_FALSE(fs::exists(m_install / "started.mark"));
}

} // namespace
