// The module loader and the sound-player binding against real shared objects:
// two small test modules and the real WavFile.so.
#include "DllLoader.h"
#include "LogCapture.h"
#include "WavFileDll.h"
#include "TestWave.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <dlfcn.h>
#include <string>
#include <unistd.h>

namespace {

CLogCapture g_log;

std::string ExeDir()
{
    char path[4096];
    ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0)
        return ".";
    std::string exe(path, (size_t)length);
    return exe.substr(0, exe.rfind('/'));
}

// build/tests: where ctest says, else beside this test program.
std::string TestBinDir()
{
    const char* env = getenv("KAVRO_TEST_BIN");
    return env && *env ? env : ExeDir();
}

std::string DistDir()
{
    const char* env = getenv("KAVRO_DIST");
    return env && *env ? env : ExeDir() + "/../dist";
}

std::wstring Wide(const std::string& text)
{
    return std::wstring(text.begin(), text.end());   // the build paths are ASCII
}

std::string FactoryModule() { return TestBinDir() + "/modules/test_module_factory.so"; }
std::string PlainModule() { return TestBinDir() + "/modules/test_module_plain.so"; }
std::string WavModule() { return DistDir() + "/WavFile.so"; }

// True while the process holds the module; the probe itself adds no reference.
bool IsLoaded(const std::string& path)
{
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
    if (!handle)
        return false;
    dlclose(handle);
    return true;
}

class DllLoaderTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, access(FactoryModule().c_str(), R_OK)) << FactoryModule();
        ASSERT_EQ(0, access(PlainModule().c_str(), R_OK)) << PlainModule();
        ASSERT_FALSE(IsLoaded(FactoryModule()));
        ASSERT_FALSE(IsLoaded(PlainModule()));
    }
};

TEST_F(DllLoaderTest, LoadAndCreateCallsTheFactoryExport)
{
    CDllLoader loader;
    void* object = loader.LoadAndCreate(Wide(FactoryModule()), "CreateInstance");
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(0x4B415652, *static_cast<int*>(object));
    EXPECT_TRUE(IsLoaded(FactoryModule()));
}

TEST_F(DllLoaderTest, WindowsModuleNameOpensTheSharedObjectBesideIt)
{
    CDllLoader loader;
    std::wstring path = Wide(TestBinDir() + "/modules/test_module_factory.dll");
    void* object = loader.LoadAndCreate(path, "CreateInstance");
    ASSERT_NE(nullptr, object);
    EXPECT_EQ(0x4B415652, *static_cast<int*>(object));
}

TEST_F(DllLoaderTest, MissingExportGivesNullAndKeepsTheModuleUntilTheLoaderGoes)
{
    {
        CDllLoader loader;
        EXPECT_EQ(nullptr, loader.LoadAndCreate(Wide(PlainModule()), "CreateInstance"));
        EXPECT_TRUE(IsLoaded(PlainModule()));
    }
    EXPECT_FALSE(IsLoaded(PlainModule()));
}

TEST_F(DllLoaderTest, SamePathTwiceKeepsOneEntryAndFreesCompletely)
{
    CDllLoader loader;
    HMODULE first = loader.Load(Wide(FactoryModule()));
    HMODULE second = loader.Load(Wide(FactoryModule()));
    ASSERT_NE(nullptr, first);
    EXPECT_EQ(first, second);
    // A second reference left behind would keep the module mapped after FreeAll.
    loader.FreeAll();
    EXPECT_FALSE(IsLoaded(FactoryModule()));
}

TEST_F(DllLoaderTest, FreeAllEmptiesTheMapSoModulesLoadAgain)
{
    CDllLoader loader;
    ASSERT_NE(nullptr, loader.Load(Wide(PlainModule())));
    loader.FreeAll();
    EXPECT_FALSE(IsLoaded(PlainModule()));
    ASSERT_NE(nullptr, loader.LoadAndCreate(Wide(FactoryModule()), "CreateInstance"));
    loader.FreeAll();
    loader.FreeAll();   // nothing left to free twice
    EXPECT_FALSE(IsLoaded(FactoryModule()));
}

TEST_F(DllLoaderTest, MissingModuleGivesNull)
{
    CDllLoader loader;
    std::wstring missing = Wide(TestBinDir() + "/modules/no_such_module.so");
    EXPECT_EQ(nullptr, loader.Load(missing));
    EXPECT_EQ(nullptr, loader.LoadAndCreate(missing, "CreateInstance"));
    EXPECT_EQ(nullptr, loader.LoadAndCreate(L"", "CreateInstance"));
}

// CWavFileDll against a module without the player's exports: bound, but every
// request falls back to "not bound".
TEST_F(DllLoaderTest, WavPlayerWithoutExportsPlaysNothing)
{
    CWavFileDll player;
    ASSERT_EQ(1, player.Init(Wide(PlainModule())));
    EXPECT_TRUE(IsLoaded(PlainModule()));
    EXPECT_EQ(-1, player.PlayFile(L"/tmp/any.wav"));
    player.SetVol(0.5f);
    player.Uninit();
    EXPECT_FALSE(IsLoaded(PlainModule()));
}

TEST_F(DllLoaderTest, WavPlayerInitTwiceLoadsOnce)
{
    CWavFileDll player;
    ASSERT_EQ(1, player.Init(Wide(PlainModule())));
    EXPECT_EQ(1, player.Init(Wide(PlainModule())));
    // Already bound: the path is not even tried.
    EXPECT_EQ(1, player.Init(L"/nonexistent/WavFile.so"));
    EXPECT_FALSE(IsLoaded(FactoryModule()));
    player.Uninit();
    // One load, one free: an extra load would leave the module mapped.
    EXPECT_FALSE(IsLoaded(PlainModule()));
}

TEST_F(DllLoaderTest, WavPlayerMissingModuleStaysUnbound)
{
    CWavFileDll player;
    std::wstring missing = Wide(TestBinDir() + "/modules/no_such_player.so");
    EXPECT_EQ(0, player.Init(missing));
    EXPECT_TRUE(CLogCapture::Contains(L"CWavFileDll::Init(" + missing + L"), can't load dll " + missing));
    EXPECT_EQ(-1, player.PlayFile(L"/tmp/any.wav"));
    player.SetVol(1.0f);
    player.Uninit();
    player.Uninit();
}

TEST_F(DllLoaderTest, WavPlayerDestructorUnloads)
{
    {
        CWavFileDll player;
        ASSERT_EQ(1, player.Init(Wide(PlainModule())));
    }
    EXPECT_FALSE(IsLoaded(PlainModule()));
}

class RealWavModuleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(0, access(WavModule().c_str(), R_OK)) << WavModule();
        // A server address where nothing listens: the player must fail quietly.
        std::string dead = "unix:" + TestBinDir() + "/modules/no-sound-server";
        setenv("PULSE_SERVER", dead.c_str(), 1);
    }
};

TEST_F(RealWavModuleTest, ModuleExportsTheFourEntryPoints)
{
    void* handle = dlopen(WavModule().c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(nullptr, handle) << dlerror();
    for (const char* name : {"WAV_PlayFile", "WAV_Close", "WAV_SetDevName", "WAV_SetVol"})
        EXPECT_NE(nullptr, dlsym(handle, name)) << name;
    dlclose(handle);
}

TEST_F(RealWavModuleTest, InitBindsThePlayerAndUninitReleasesIt)
{
    CWavFileDll player;
    ASSERT_EQ(1, player.Init(Wide(WavModule())));
    EXPECT_TRUE(IsLoaded(WavModule()));
    // Bound to the real player: a missing file is its -1, and an existing wave
    // file without a sound server its -2 (an unbound player only ever gives -1).
    EXPECT_EQ(-1, player.PlayFile(L"/nonexistent/sound.wav"));
    std::string wave = TestBinDir() + "/dll_loader_test_" + std::to_string(getpid()) + ".wav";
    ASSERT_TRUE(WriteTestWave(wave, 8000, 1, std::vector<int16_t>(800, 0)));   // 0.1 s of silence
    EXPECT_EQ(-2, player.PlayFile(Wide(wave)));
    player.SetVol(0.3f);
    player.Uninit();
    EXPECT_FALSE(IsLoaded(WavModule()));
    // The module is gone: a stale entry point here would crash the test.
    EXPECT_EQ(-1, player.PlayFile(Wide(wave)));
    player.SetVol(0.7f);
    unlink(wave.c_str());
}

} // namespace
