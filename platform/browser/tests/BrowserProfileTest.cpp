// The engine's environment and profile: Chromium's switches, and every stored byte
// (cookies, cache, log) under the folders the program gives, none in the home folder.
#include "BrowserTestSupport.h"

#include <QDirIterator>
#include <QFile>

#include <unistd.h>

namespace {

// The application object of the hosting program: the switches and cookie folder it sets.
class CTestApp : public CefApp, public CefBrowserProcessHandler {
public:
    void OnBeforeCommandLineProcessing(const std::wstring& processType, CefRefPtr<CefCommandLine> line) override
    {
        if (!processType.empty()) return;
        line->AppendSwitchWithValue(L"--ppapi-flash-path", L"/nowhere/pepflashplayer.dll");
        line->AppendSwitchWithValue(L"--ppapi-flash-version", L"19.0.0.185");
        line->AppendSwitch(L"--process-per-site");
    }
    CefBrowserProcessHandler* GetBrowserProcessHandler() override { return this; }
    void OnContextInitialized() override
    {
        std::wstring userData;
        contextInitialized = true;
        if (!CefGetPath(PK_USER_DATA, userData)) return;
        cookiePath = userData + L"/Cookie/";
        storageSet = CefCookieManager::GetGlobalManager()->SetStoragePath(cookiePath, true);
    }
    bool contextInitialized = false;
    bool storageSet = false;
    std::wstring cookiePath;
};

// A home folder of the test's own, so that anything written there can be seen.
QString FakeHome()
{
    static QTemporaryDir home(QDir::tempPath() + "/browser-home-XXXXXX");
    return home.path();
}

CefRefPtr<CTestApp> StartWithApp()
{
    static CefRefPtr<CTestApp> app;
    if (!app) {
        app = std::make_shared<CTestApp>();
        // X authority stays where it was when the home folder moves.
        if (!getenv("XAUTHORITY") && getenv("HOME"))
            setenv("XAUTHORITY", (std::string(getenv("HOME")) + "/.Xauthority").c_str(), 1);
        setenv("HOME", FakeHome().toUtf8().constData(), 1);
        for (const char* name : {"XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "QT_XCB_GL_INTEGRATION"})
            unsetenv(name);
        setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--user-given-flag", 1);
        if (!StartTestEngine(app)) return nullptr;
    }
    return app;
}

std::vector<QString> FilesUnder(const QString& folder)
{
    std::vector<QString> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) files.push_back(it.next());
    return files;
}

bool FileHolds(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && file.readAll().contains(bytes);
}

class BrowserProfile : public ::testing::Test {
protected:
    void SetUp() override
    {
        REQUIRE_DISPLAY();
        m_app = StartWithApp();
        ASSERT_TRUE(m_app);
    }
    CefRefPtr<CTestApp> m_app;
};

TEST_F(BrowserProfile, EnvironmentKeepsChromiumOffTheNetworkAndOnX11)
{
    QString flags = QString::fromLocal8Bit(qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"));
    EXPECT_TRUE(flags.startsWith("--user-given-flag ")) << flags.toStdString();   // appended, not replaced
    EXPECT_TRUE(flags.contains("--disable-background-networking")) << flags.toStdString();
    EXPECT_TRUE(flags.contains("--disable-component-update")) << flags.toStdString();
    EXPECT_TRUE(flags.contains("--lang=zh-CN")) << flags.toStdString();
    EXPECT_TRUE(flags.contains("--process-per-site")) << flags.toStdString();
    EXPECT_FALSE(flags.contains("ppapi")) << flags.toStdString();
    EXPECT_EQ(qgetenv("QT_XCB_GL_INTEGRATION"), "xcb_egl");
    EXPECT_EQ(qgetenv("QT_QPA_PLATFORM"), "xcb");
    if (geteuid() == 0) {
        EXPECT_EQ(qgetenv("QTWEBENGINE_DISABLE_SANDBOX"), "1");
    }
    EXPECT_TRUE(m_app->contextInitialized);
    EXPECT_TRUE(m_app->storageSet);
    EXPECT_EQ(CefInitialize(CefMainArgs(), TestSettings(), nullptr), false);   // once per process
}

TEST_F(BrowserProfile, EverythingStoredStaysUnderTheGivenFolders)
{
    CPageServer server;
    std::string language;
    server.Server().Get("/store", [&](const httplib::Request& req, httplib::Response& res) {
        language = req.get_header_value("Accept-Language");
        res.set_header("Set-Cookie", "sessionmark=abc; Path=/");
        res.set_header("Cache-Control", "max-age=3600");
        res.set_content(R"(<html><body><script>
            document.cookie = "keptmark=1; max-age=3600; path=/";
            console.log("page says hello");
            external.JavaScriptCallCpp(1, navigator.language);
        </script></body></html>)", "text/html");
    });
    auto client = std::make_shared<CRecordingClient>();
    {
        CTestHostWindow host;
        ASSERT_TRUE(OpenChildBrowser(host, client, server.Url("/store")));
        ASSERT_TRUE(PumpUntil([&] { return !client->calls.empty() && client->HasLoaded(L"/store"); }, kPageBoundMs));
        EXPECT_EQ(client->calls[0].args->GetString(1), L"zh-CN");
        EXPECT_EQ(language.rfind("zh-CN", 0), 0u) << language;
        // The storage place is fixed once the first browser exists.
        EXPECT_FALSE(CefCookieManager::GetGlobalManager()->SetStoragePath(m_app->cookiePath + L"moved/", true));
    }
    EXPECT_EQ(client->closed.size(), 1u);

    CefShutdown();   // the engine writes its profile out as it stops
    EXPECT_EQ(CefCookieManager::GetGlobalManager(), nullptr);
    QString cookies = QString::fromStdWString(m_app->cookiePath) + "Cookies";
    EXPECT_TRUE(FileHolds(cookies, "sessionmark")) << cookies.toStdString();   // a session cookie, kept as asked
    EXPECT_TRUE(FileHolds(cookies, "keptmark")) << cookies.toStdString();
    QString web = TestDataFolder() + "/TALVERN/WebData";
    EXPECT_FALSE(FilesUnder(web + "/WebCache").empty());
    // Its address cut to the origin: a page chooses its path and query.
    QByteArray loadLine = "loaded: " + QString::fromStdWString(server.Url("")).toUtf8();
    EXPECT_TRUE(FileHolds(web + "/WebLog/Weblog_test.log", loadLine));
    EXPECT_TRUE(FileHolds(web + "/WebLog/Weblog_test.log", "[CONSOLE] page says hello"));
    // Nothing of the engine's in the home folder.
    for (const QString& file : FilesUnder(FakeHome())) {
        EXPECT_FALSE(file.contains("QtWebEngine")) << file.toStdString();
        EXPECT_FALSE(file.endsWith("/Cookies")) << file.toStdString();
        EXPECT_FALSE(file.contains("/.pki/")) << file.toStdString();
    }
}

} // namespace
