// The data folder and "config.ini": defaults on a first start, reading, writing.
#include "BarrageTestSupport.h"
#include "MsgCompose.h"

#include <QSettings>

namespace {

// Fixture for tests of one settings file inside the data folder. A test either leaves the file
// absent, lets SaveDisplaySettings() make it, or puts exact text there with WriteConfig() and then
// loads it.
class DisplaySettingsTest : public BarrageTest {
protected:
    QString ConfigPath() const { return g_strDataDir + "/config.ini"; }
    // Replaces the whole file, so the text must bring its own "[settings]" header. It returns void
    // because ASSERT_TRUE needs that.
    void WriteConfig(const QByteArray& text)
    {
        EnsureDir(g_strDataDir);
        QFile file(ConfigPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(text);
        // The bytes must reach the file before its time is set; a write left to the closing of the
        // file would stamp the current time over it.
        file.flush();
        // The settings reader keeps a file it has read until its size or time
        // changes; two rewrites of one size within a tick would read as the first.
        static int s_written = 0;
        // The counter is static, so it runs on across tests: the first write gets 1700000001, the
        // next 1700000002. Whole seconds keep the times distinct even where the file system stores
        // them coarsely.
        file.setFileTime(QDateTime::fromSecsSinceEpoch(1700000000 + ++s_written), QFileDevice::FileModificationTime);
    }
};

TEST_F(DisplaySettingsTest, DataFolderLiesUnderTheUsersApplicationData)
{
    EXPECT_EQ(ComputeDataDir(), Root() + "/TALVERN/KavroTVBarTool");
    // File names are appended with their own slash, as ConfigPath() does.
    EXPECT_FALSE(ComputeDataDir().endsWith('/'));
}

TEST_F(DisplaySettingsTest, FirstStartWritesTheDefaultsAndReadsThemBack)
{
    // With a file already there the load would read it, and the defaults would not be tested.
    ASSERT_FALSE(QFileInfo::exists(ConfigPath()));
    DisplaySettings settings;
    LoadDisplaySettings(settings);
    EXPECT_EQ(settings.transparent, 7);
    EXPECT_EQ(settings.color, QColor(255, 255, 255, 255));
    EXPECT_EQ(settings.fontSize, "12px");
    EXPECT_EQ(settings.shield, 1);
    EXPECT_EQ(g_displaySettings.transparent, 7) << "the defaults also become the program's state";

    // Reading the keys directly pins the stored format; a save and load that shared a wrong key
    // would still agree with each other.
    QSettings file(ConfigPath(), QSettings::IniFormat);
    EXPECT_EQ(file.value("settings/transparent").toString(), "7");
    // An unquoted value with commas comes back from QSettings as a list, whose toString() is empty
    // here, so this also needs the entry to be stored as one quoted string.
    EXPECT_EQ(file.value("settings/color").toString(), "255,255,255,255");
    EXPECT_EQ(file.value("settings/fontsize").toString(), "12px");
    EXPECT_EQ(file.value("settings/shield").toString(), "1");
}

TEST_F(DisplaySettingsTest, SavedValuesComeBackOnTheNextLoad)
{
    DisplaySettings saved;
    // Every value differs from the first-start default (3 against 7, "20px" against "12px"), so
    // falling back to defaults cannot pass.
    saved.transparent = 3;
    saved.color = QColor(10, 200, 30, 17);
    saved.fontSize = "20px";
    saved.shield = 3;
    SaveDisplaySettings(saved);
    DisplaySettings loaded;
    LoadDisplaySettings(loaded);
    EXPECT_EQ(loaded.transparent, 3);
    EXPECT_EQ(loaded.color, QColor(10, 200, 30, 255)) << "alpha is always 255";
    EXPECT_EQ(loaded.fontSize, "20px");
    EXPECT_EQ(loaded.shield, 3);
}

// The line is a complete entry, key included. Alpha has no field, since the three-argument QColor
// in the check sets it to 255.
struct stColourCase {
    const char* line;
    int red, green, blue;
    const char* proves;
};

TEST_F(DisplaySettingsTest, ColourEntryIsReadFieldByField)
{
    const stColourCase cases[] = {
        {"color=12,34", 12, 34, 0, "two fields: blue reads as 0"},
        {"color=\"12,34\"", 12, 34, 0, "the quoted form QSettings writes"},
        {"color=1,2,3,255", 1, 2, 3, "the full form"},
        {"color=x,40,y", 0, 40, 0, "fields that are no number read as 0"},
        {"color=", 0, 0, 0, "empty: black"},
    };
    for (const stColourCase& c : cases) {
        WriteConfig(QByteArray("[settings]\ntransparent=5\n") + c.line + "\nfontsize=14px\nshield=2\n");
        DisplaySettings settings;
        LoadDisplaySettings(settings);
        EXPECT_EQ(settings.color, QColor(c.red, c.green, c.blue)) << c.proves;
        EXPECT_EQ(settings.transparent, 5) << c.proves;
    }
}

TEST_F(DisplaySettingsTest, MissingKeysOfAnExistingFileReadAsZeroAndEmpty)
{
    WriteConfig("[settings]\ntransparent=abc\n");
    DisplaySettings settings;
    // A preset that is neither 0 nor the default shows that the load overwrites the field when its
    // key is missing.
    settings.shield = 9;
    LoadDisplaySettings(settings);
    EXPECT_EQ(settings.transparent, 0) << "a value that is no number reads as 0";
    EXPECT_EQ(settings.color, QColor(0, 0, 0));
    EXPECT_EQ(settings.fontSize, "12px") << "a missing size takes the default, as any unfit one";
    EXPECT_EQ(settings.shield, 0);
    QFile file(ConfigPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), "[settings]\ntransparent=abc\n") << "an existing file is not rewritten by a load";
}

struct stFontSizeCase {
    const char* stored;
    const char* read;
    const char* proves;
};

// The size is put into the style of every line shown, so the file must not be
// able to put markup there.
TEST_F(DisplaySettingsTest, FontSizeIsReadAsPixelsWithinTheDialogsRange)
{
    // The markup case is quoted and escaped for the INI reader, which yields 12px"> and then the
    // tags. It starts with a valid size, so checking only the beginning would let it through.
    const stFontSizeCase cases[] = {
        {"14px", "14px", "a size the dialog offers"},
        {"20px", "20px", "the largest"},
        {"16", "16px", "a bare number is pixels"},
        {"13px", "13px", "any whole number in range"},
        {"11px", "12px", "below the range: the default"},
        {"21px", "12px", "above the range"},
        {"-14px", "12px", "a sign is no size"},
        {"14pt", "12px", "another unit"},
        {"1e1px", "12px", "no exponents"},
        {"px", "12px", "no number"},
        {"\"12px\\\"><img src=/etc/passwd><span x=\\\"\"", "12px", "markup"},
        {"12px;color:red", "12px", "a second style"},
    };
    for (const stFontSizeCase& c : cases) {
        WriteConfig(QByteArray("[settings]\ntransparent=5\nfontsize=") + c.stored + "\nshield=2\n");
        DisplaySettings settings;
        LoadDisplaySettings(settings);
        EXPECT_EQ(settings.fontSize, c.read) << c.proves << ": " << c.stored;
        Msg msg = ComposeAttention("x");
        QString line = MakeViewLine(msg, settings);
        // The closing quote in the search text means nothing may follow the size inside the
        // attribute. The line carries the size in two places, and both must match.
        EXPECT_EQ(line.count("font-size:" + QString(c.read) + "\""), 2) << c.proves << ": " << line.toStdString();
        EXPECT_FALSE(line.contains("img")) << c.proves;
        EXPECT_FALSE(line.contains("color:red")) << c.proves;
    }
}

TEST_F(DisplaySettingsTest, FolderHelpers)
{
    // Three nested levels, so the parents have to be created too.
    QString folder = Root() + "/a/b/c";
    EXPECT_TRUE(EnsureDir(folder));
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_TRUE(EnsureDir(folder)) << "an existing folder is fine";
    EXPECT_FALSE(IsFile(folder)) << "a folder is no file";
    QFile file(folder + "/x.png");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    EXPECT_TRUE(IsFile(folder + "/x.png"));
    EXPECT_FALSE(IsFile(folder + "/y.png"));
    // A plain file where a parent folder is needed makes creation fail whatever rights the user
    // running the test has.
    QFile blocker(Root() + "/file");
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(EnsureDir(Root() + "/file/sub")) << "a file in the way makes it fail";
}

} // namespace
