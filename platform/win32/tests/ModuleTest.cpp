/*
 * Loads a link to the system maths library through the Win32 module calls, resolves cos from it
 * and calls it. A library found at neither known path fails the test before loading starts.
 * Missing, empty and null names must give a null module.
 */
#include "win32/Module.h"
#include "TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>

using testsupport::CTempDir;

namespace {

std::string MathLibrary()
{
    for (const char* candidate : {"/lib/x86_64-linux-gnu/libm.so.6", "/usr/lib/x86_64-linux-gnu/libm.so.6"}) {
        if (access(candidate, R_OK) == 0)
            return candidate;
    }
    return std::string();
}

} // namespace

TEST(Module, DllNameLoadsTheSharedObjectBesideIt)
{
    std::string libm = MathLibrary();
    ASSERT_FALSE(libm.empty());
    CTempDir dir;
    ASSERT_EQ(symlink(libm.c_str(), dir.Sub("MathModule.so").c_str()), 0);

    // The folder holds just MathModule.so, so this load can succeed only by looking for the .so
    // name in place of the .dll one.
    HMODULE module = LoadLibraryW(dir.WSub("MathModule.dll").c_str());
    ASSERT_NE(module, nullptr);
    auto cosine = reinterpret_cast<double (*)(double)>(GetProcAddress(module, "cos"));
    ASSERT_NE(cosine, nullptr);
    EXPECT_DOUBLE_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(GetProcAddress(module, "no_such_export"), nullptr);
    EXPECT_TRUE(FreeLibrary(module));

    HMODULE again = LoadLibraryExW(dir.WSub("MathModule.so").c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
    ASSERT_NE(again, nullptr);
    EXPECT_TRUE(FreeLibrary(again));
}

TEST(Module, MissingModuleGivesNull)
{
    CTempDir dir;
    EXPECT_EQ(LoadLibraryW(dir.WSub("InternetSpeed.dll").c_str()), nullptr);
    EXPECT_EQ(LoadLibraryW(L""), nullptr);
    EXPECT_EQ(LoadLibraryW(nullptr), nullptr);
    EXPECT_FALSE(FreeLibrary(nullptr));
}
