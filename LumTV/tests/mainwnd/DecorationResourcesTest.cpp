// The pure parts of the decoration resources: picture lists of a folder and the
// pack description read into the engine's records.
#include "DecorationResources.h"
#include "LoopbackServer.h"
#include "TextHelpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Each test gets its own temporary folder, removed with all it holds afterwards, so a description
// or picture left by one test cannot be read by the next.
class PackFolder : public ::testing::Test {
protected:
    void SetUp() override { m_root = MakeTempFolder("kavro-pack-"); }
    void TearDown() override { fs::remove_all(m_root); }
    // The stream is a temporary, closed at the end of the statement, so the file is complete
    // before the code under test opens it. Writing the same name again replaces the earlier text.
    void Write(const std::string& name, const std::string& text)
    {
        std::ofstream(m_root / name, std::ios::binary | std::ios::trunc) << text;
    }
    // The trailing slash belongs to the value: callers append names directly, and it counts
    // towards the 511 characters a path may have.
    std::wstring Folder() const { return Utf8ToWide(m_root.string()) + L"/"; }
    fs::path m_root;
};

// Every picture-path buffer of a record, with the record pointing at them.
struct stAnimBuffers {
    // Zero-filled, so a first character still L'\0' after a load shows that nothing was written to
    // that buffer.
    wchar_t begin[kObsTextChars] = {}, front[kObsTextChars] = {}, back[kObsTextChars] = {}, end[kObsTextChars] = {};
    wchar_t font[kObsTextChars] = {};
    stAnimInfo anim;
    stTextInfo text;
    // The records point into this same object, so it must outlive their use and must not be
    // copied: a copy's records would still point at the original's buffers.
    stAnimBuffers()
    {
        anim.pBeginPictures = begin;
        anim.pFrontPictures = front;
        anim.pBackPictures = back;
        anim.pEndPictures = end;
        text.pFontFace = font;
    }
};

}  // namespace

TEST_F(PackFolder, PictureListsAreReadInNameOrderByLeadingNumber)
{
    // Written out of name order, so the result cannot lean on the order of creation. 3_c.jpg must
    // be missing from the list, and 10 must follow 2 although "10_" sorts before "2_" as text.
    for (const char* name : {"2_b.png", "10_十.png", "2_a.png", "x.png", "abc_d.png", "3_c.jpg", "-4_neg.png"})
        Write(name, "p");
    PictureList list;
    EXPECT_TRUE(ScanPictureList(Folder(), list));
    PictureList expected = {
        {-4, L"-4_neg.png"},   // a sign counts, as the number reader takes it
        {0, L"x.png"},         // no number: 0; "abc_d.png" comes first by name and is replaced
        {2, L"2_b.png"},       // a later name with the same key replaces the earlier
        {10, L"10_十.png"},
    };
    EXPECT_EQ(expected, list);
    PictureList none;
    // A missing folder still counts as success with an empty list, so true alone does not mean
    // that pictures were found.
    EXPECT_TRUE(ScanPictureList(Folder() + L"missing/", none));
    EXPECT_TRUE(none.empty());
}

TEST_F(PackFolder, PackDescriptionCasesLeaveTheRecordsAsTheyWereOnFailure)
{
    // The key animationDuraion must keep this spelling: the expected 500 and 7000 are read through
    // it. The back block carries 90 under a false flag, so reading it by mistake would show.
    const std::string full = R"({"animationWidth": 300, "animationHeight": 60,
        "hasBeginAnimation": true, "beginAnimation": {"animationDuraion": 500, "pngFilePath": "begin"},
        "hasMiddleAnimation": true, "middleAnimation": {"animationDuraion": 7000,
            "hasFrontAnimation": true, "frontAnimation": {"frameDuration": 30, "pngFilePath": "front"},
            "hasBackAnimation": false, "backAnimation": {"frameDuration": 90, "pngFilePath": "back"}},
        "hasEndAnimation": true, "endAnimation": null,
        "hasText": true, "text": {"font": "宋体", "fontSize": 22, "fontColor": -1, "x": 5, "y": 6, "cx": 70, "cy": 30}})";
    // The name alone takes up all 511 characters, so any folder in front of it makes the path too
    // long.
    std::string longName(511, 'p');
    struct stCase {
        const char* why;
        std::string json;   // empty: no file
        bool ok;
    } cases[] = {
        {"a missing description", "", false},
        {"a broken description", "{\"animationWidth\": ", false},
        {"no object", "[1, 2]", false},
        {"a picture path climbing out of the pack", R"({"hasBeginAnimation": true, "beginAnimation": {"pngFilePath": "../../x"}})", false},
        {"an absolute picture path", R"({"hasEndAnimation": true, "endAnimation": {"pngFilePath": "/etc"}})", false},
        {"a picture path past 511 characters with its folder",
         R"({"hasBeginAnimation": true, "beginAnimation": {"pngFilePath": ")" + longName + R"("}})", false},
        {"the whole description", full, true},
    };
    for (const stCase& c : cases) {
        // The previous case's file goes first, otherwise the case without a file would read that
        // one.
        fs::remove(m_root / "animation.json");
        if (!c.json.empty()) Write("animation.json", c.json);
        stAnimBuffers b;
        // A marker that no description names; it must survive a successful load.
        b.anim.nMarqueeId = 7;
        EXPECT_EQ(c.ok, LoadAnimationJson(&b.text, &b.anim, Folder())) << c.why;
        if (!c.ok) {
            // A fresh record supplies the expected width, so the check holds whatever the default
            // is.
            stAnimInfo defaults;
            EXPECT_FALSE(b.anim.bLoaded) << c.why;
            EXPECT_EQ(defaults.nWidth, b.anim.nWidth) << c.why;
            EXPECT_EQ(L'\0', b.begin[0]) << c.why;
            EXPECT_EQ(L'\0', b.end[0]) << c.why;
            continue;
        }
        EXPECT_TRUE(b.anim.bLoaded);
        EXPECT_EQ(300, b.anim.nWidth);
        EXPECT_EQ(60, b.anim.nHeight);
        EXPECT_EQ(500, b.anim.nBeginDuration);
        EXPECT_EQ(7000, b.anim.nMiddleDuration);
        EXPECT_EQ(30, b.anim.nFrontFrameDuration);
        EXPECT_FALSE(b.anim.bHasBack) << "flag false: the block is not read";
        // 40 is the default, not the 90 written in the skipped block; the 3000 for the end block
        // below is a default too.
        EXPECT_EQ(40, b.anim.nBackFrameDuration);
        EXPECT_EQ(L'\0', b.back[0]);
        EXPECT_FALSE(b.anim.bHasEnd) << "a null block is not read";
        EXPECT_EQ(3000, b.anim.nEndDuration);
        EXPECT_EQ(Folder() + L"begin", std::wstring(b.begin));
        EXPECT_EQ(Folder() + L"front", std::wstring(b.front));
        EXPECT_EQ(L"宋体", std::wstring(b.font));
        EXPECT_EQ(22, b.text.nFontSize);
        // The signed -1 of the description becomes all 32 bits set in the unsigned colour.
        EXPECT_EQ(0xFFFFFFFFu, b.text.dwColor);
        // The text block is split: its position goes to the animation record, its box size to the
        // text record.
        EXPECT_EQ(5, b.anim.nTextX);
        EXPECT_EQ(6, b.anim.nTextY);
        EXPECT_EQ(70, b.text.nTextBoxWidth);
        EXPECT_EQ(30, b.text.nTextBoxHeight);
        EXPECT_EQ(7, b.anim.nMarqueeId) << "what the description does not name stays";
    }
}

TEST_F(PackFolder, FrontAndBackAreReadOnlyWithTheMiddle)
{
    // The front block's own flag is true, but the false flag of the enclosing middle block
    // decides, so neither 1 nor 99 may replace the defaults 10000 and 40.
    Write("animation.json", R"({"hasMiddleAnimation": false, "middleAnimation": {"animationDuraion": 1,
        "hasFrontAnimation": true, "frontAnimation": {"frameDuration": 99, "pngFilePath": "front"}}})");
    stAnimBuffers b;
    ASSERT_TRUE(LoadAnimationJson(&b.text, &b.anim, Folder()));
    EXPECT_TRUE(b.anim.bLoaded);
    EXPECT_FALSE(b.anim.bHasMiddle);
    EXPECT_FALSE(b.anim.bHasFront);
    EXPECT_EQ(10000, b.anim.nMiddleDuration);
    EXPECT_EQ(40, b.anim.nFrontFrameDuration);
    EXPECT_EQ(L'\0', b.front[0]);

    // The longest path that fits: folder and name together 511 characters.
    std::string name(511 - Folder().size(), 'q');
    // The name is plain ASCII, one character per byte: a folder of 30 characters leaves 481 for
    // it.
    Write("animation.json", R"({"hasBeginAnimation": true, "beginAnimation": {"pngFilePath": ")" + name + R"("}})");
    stAnimBuffers fits;
    ASSERT_TRUE(LoadAnimationJson(&fits.text, &fits.anim, Folder()));
    // With its terminator the path fills 512 places, so the buffers cannot be made shorter than
    // that.
    EXPECT_EQ(511u, wcslen(fits.begin));
}
