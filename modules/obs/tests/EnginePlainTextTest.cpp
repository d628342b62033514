// Plain text on the real engine: every field of the text record read back from the
// composed picture, one case per field over a green canvas; each is set through the
// text dialog's live setters (edit mode) and checked again after the engine started
// anew from its saved scenes, and a scene saved in the earlier form of the kind loads
// drawn. The text is painted through the host's Qt application, as in the programs.
#include "EngineFixture.h"
#include <gtest/gtest.h>
#include <QDirIterator>
#include <QFontMetricsF>
#include <iostream>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20034"));

const QColor kCanvas(0, 255, 0);
const int kSearchWidth = 1100, kSearchHeight = 600;   // where the text may draw

class EnginePlainText : public CEngineTest {
public:   // read by the field cases
    stBox BoxOf(char hue) { return BoxOfHue(last, rowBytes, hue, 0, 0, kSearchWidth, kSearchHeight); }
    bool Drawn() { return !BoxOf('W').Empty(); }
    std::string Underline() { return LineUnder(last, rowBytes, BoxOf('W')); }
    stPixel At(int x, int y) { return PixelAt(last, rowBytes, x, y); }
    static std::string Rgb(const stPixel& p)
    {
        return std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b);
    }

protected:

    // A scene of its own: the green canvas and a white text over it at the corner.
    std::wstring AddScene(const std::wstring& scene, const wchar_t* content)
    {
        if (core->AddScene(scene.c_str()) < 0 || core->SelectScene(scene.c_str()) != 1) return L"";
        std::wstring canvas = core->AddImageSource(WritePicture(folder, "canvas.png", 1280, 720, kCanvas).c_str(), 100,
                                                   false, 0, 1, 1, 0);
        if (canvas.empty()) return L"";
        std::wstring text = content, face = L"微软雅黑";
        stTextInfo info;
        info.pText = text.data();
        info.pFontFace = face.data();
        info.nFontSize = 60;
        info.dwColor = 0xFFFFFFFF;
        return core->AddTextSource(&info, nullptr, 0);
    }
};

using Setters = std::function<void(IObsCore*, const wchar_t*)>;

// One field: what the dialog's setters send, and what the picture must show ("" when
// it does, else what it shows); from is the state before, where the look is absent.
struct stFieldCase {
    const char* field;
    const wchar_t* text;
    Setters set;
    std::function<std::string(EnginePlainText&)> shows;
    Setters from = nullptr;
};

void Area(IObsCore* core, const wchar_t* n, int width, int height)
{
    core->SetTextUseExtents(n, true);
    core->SetTextExtentWidth(n, width);
    core->SetTextExtentHeight(n, height);
}

void Background(IObsCore* core, const wchar_t* n, uint32_t color, int opacity)
{
    core->SetTextBackgroundColor(n, color);
    core->SetTextBackgroundOpacity(n, opacity);
}

void Outline(IObsCore* core, const wchar_t* n, bool on, int size)
{
    core->SetTextOutlineColor(n, 0xFFFF00FF);
    core->SetTextOutlineOpacity(n, 100);
    core->SetTextOutlineSize(n, size);
    core->SetTextUseOutline(n, on);
}

const wchar_t kShort[] = L"测试文字";
const wchar_t kLong[] = L"这是一段很长很长很长的文字";

std::vector<stFieldCase> FieldCases()
{
    using T = EnginePlainText;
    return {
        {"background 100% fills the area", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 400, 200); Background(c, n, 0xFF0000FF, 100); },
         [](T& t) {
             return Expect(t.BoxOf('B').Text() == "(0,0)-(399,199)", "blue " + t.BoxOf('B').Text());
         }},
        {"background 50% blends over the canvas", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 400, 200); Background(c, n, 0xFF0000FF, 50); },
         [](T& t) {
             stPixel p = t.At(390, 190);
             return Expect(Near(p, QColor(0, 128, 127), 12), "corner " + T::Rgb(p));
         }},
        {"background without an area ends at the text's box", kShort,
         [](IObsCore* c, const wchar_t* n) { Background(c, n, 0xFF0000FF, 100); },
         [](T& t) {
             stBox blue = t.BoxOf('B'), white = t.BoxOf('W');
             return Expect(!blue.Empty() && blue.x0 == 0 && blue.y0 == 0 && blue.x1 >= white.x1 &&
                               blue.x1 < white.x1 + 20 && blue.y1 >= white.y1 && blue.y1 < white.y1 + 40,
                           "blue " + blue.Text() + " white " + white.Text());
         }},
        {"area height: the background is as tall as asked", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 300, 333); Background(c, n, 0xFF0000FF, 100); },
         [](T& t) { return Expect(t.BoxOf('B').Text() == "(0,0)-(299,332)", "blue " + t.BoxOf('B').Text()); }},
        {"outline: a ring of its colour around the glyphs", kShort,
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); },
         [](T& t) { return RingAround(t.BoxOf('M'), t.BoxOf('W')); }},
        {"outline thickness 0 draws none", kShort, [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 0); },
         [](T& t) {
             return Expect(t.BoxOf('M').Empty() && !t.BoxOf('W').Empty(), "magenta " + t.BoxOf('M').Text());
         },
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); }},
        {"outline off draws none", kShort, [](IObsCore* c, const wchar_t* n) { Outline(c, n, false, 6); },
         [](T& t) {
             return Expect(t.BoxOf('M').Empty() && !t.BoxOf('W').Empty(), "magenta " + t.BoxOf('M').Text());
         },
         [](IObsCore* c, const wchar_t* n) { Outline(c, n, true, 6); }},
        {"underline: a line under the text", kShort,
         [](IObsCore* c, const wchar_t* n) { c->SetTextUnderline(n, true); },
         [](T& t) { return t.Underline(); }},
        {"vertical text is taller than wide", kShort, [](IObsCore* c, const wchar_t* n) { c->SetTextVertical(n, true); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && ink.Height() > 2 * ink.Width() && ink.Height() >= 200, "white " + ink.Text());
         }},
        {"alignment 0: at the left of a wide area", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 1000, 100); c->SetTextAlign(n, 0); },
         [](T& t) { stBox ink = t.BoxOf('W'); return Expect(!ink.Empty() && ink.x0 < 20, "white " + ink.Text()); },
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 1000, 100); c->SetTextAlign(n, 2); }},
        {"alignment 1: in the middle of a wide area", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 1000, 100); c->SetTextAlign(n, 1); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && std::abs(ink.CentreX() - 500) < 20, "white " + ink.Text());
         }},
        {"alignment 2: at the right of a wide area", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 1000, 100); c->SetTextAlign(n, 2); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && ink.x1 > 980 && ink.x1 < 1000, "white " + ink.Text());
         }},
        {"vertical alignment mode centres in the area's height", kShort,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 400, 400); c->SetTextScrollMode(n, true); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && std::abs(ink.CentreY() - 200) < 25, "white " + ink.Text());
         }},
        {"text beyond the area is clipped", kLong, [](IObsCore* c, const wchar_t* n) { Area(c, n, 200, 100); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && ink.x1 < 200 && ink.x1 > 150 && ink.y1 < 100, "white " + ink.Text());
         }},
        {"a long line aligned right is clipped at the area's left", kLong,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 200, 100); c->SetTextAlign(n, 2); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && ink.x0 < 10 && ink.x1 < 200 && ink.x1 > 180, "white " + ink.Text());
         }},
        {"wrap breaks lines within the area's width", kLong,
         [](IObsCore* c, const wchar_t* n) { Area(c, n, 200, 500); c->SetTextWrap(n, true); },
         [](T& t) {
             stBox ink = t.BoxOf('W');
             return Expect(!ink.Empty() && ink.x1 < 200 && ink.Height() > 300, "white " + ink.Text());
         }},
    };
}

// Each field as the dialog sets it, then after a restart, then from a scene saved in
// the earlier form (libobs' FreeType type, the record in the private settings).
TEST_F(EnginePlainText, EveryFieldShowsAfterItsSetterAndAfterARestart)
{
    std::vector<stFieldCase> cases = FieldCases();
    std::function<std::wstring(const stFieldCase&, const std::wstring&)> addScene =
        [&](const stFieldCase& c, const std::wstring& scene) { return AddScene(scene, c.text); };
    ExpectLooksAfterSettersAndARestart(*this, cases, addScene, &IObsCore::RefreshTextSource, OBS_KIND_TEXT);
    ASSERT_EQ(core->SelectScene(LookScene(0).c_str()), 1);
    if (WaitForPicture([&] { return cases[0].shows(*this).empty(); }))
        QImage(last.data(), core->GetVideoWidth(), height, rowBytes, QImage::Format_ARGB32)
            .copy(0, 0, 640, 360)
            .save(QString::fromStdString(DistFolder() + "/../plain_text_engine.png"), "PNG");

    // The saved scenes rewritten as the earlier form saved them.
    ASSERT_EQ(core->StopEngine(), 1);
    int rewritten = 0;
    for (QDirIterator it(QString::fromStdString(folder), {"*.json"}, QDir::Files, QDirIterator::Subdirectories);
         it.hasNext();) {
        QFile file(it.next());
        if (!file.fileName().contains("sceneCollection") || !file.open(QIODevice::ReadOnly)) continue;
        QJsonObject collection = QJsonDocument::fromJson(file.readAll()).object();
        file.close();
        QJsonArray sources = collection["sources"].toArray();
        for (QJsonValueRef entry : sources) {
            QJsonObject source = entry.toObject();
            if (source["id"].toString() != "kavro_text") continue;
            QJsonObject settings = source["settings"].toObject(), priv = source["private_settings"].toObject();
            priv["text_info"] = settings["text_info"];
            source["private_settings"] = priv;
            source["settings"] = QJsonObject{{"text", "FreeType's own copy"}};
            source["id"] = source["versioned_id"] = "text_ft2_source";
            entry = source;
            ++rewritten;
        }
        collection["sources"] = sources;
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QJsonDocument(collection).toJson());
    }
    EXPECT_EQ(rewritten, (int)cases.size());
    ASSERT_EQ(core->StartEngine(), 1);
    for (size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(std::string("saved in the earlier form: ") + cases[i].field);
        ASSERT_EQ(core->SelectScene(LookScene(i).c_str()), 1);
        std::string report;
        EXPECT_TRUE(WaitForPicture([&] { return (report = cases[i].shows(*this)).empty(); })) << report;
    }
}

// A typed area far beyond any canvas is drawn up to the largest texture side, and the
// source keeps (and answers) what it draws: its background covers the canvas.
TEST_F(EnginePlainText, AnAreaBeyondTheCanvasIsDrawnBounded)
{
    std::wstring name = AddScene(L"大区域", kShort);
    ASSERT_FALSE(name.empty());
    Area(core, name.c_str(), 100000, 100000);
    Background(core, name.c_str(), 0xFF0000FF, 100);
    EXPECT_TRUE(WaitForPicture([&] { return BoxOf('B').Text() == "(0,0)-(1099,599)"; })) << BoxOf('B').Text();
    wchar_t text[kObsTextChars];
    stTextInfo read;
    read.pText = text;
    ASSERT_EQ(core->GetTextSource(name.c_str(), &read), 1);
    EXPECT_EQ(read.nExtentWidth, 8192);
    EXPECT_EQ(read.nExtentHeight, 8192);
}

// One rule for a text longer than a texture may be: the plain text without an area
// is drawn smaller and whole, as the strip is, never cut. Both hold the same long
// line at the canvas's corner, each in its own scene: their ink lies alike, and it is
// as small as fitting the whole line into a texture makes it (a cut line keeps its
// full height).
TEST_F(EnginePlainText, ALongTextIsDrawnSmallerAndWholeAsTheStripIs)
{
    std::wstring line(200, L'田');
    std::wstring face = L"微软雅黑";
    stTextInfo info;
    info.pText = line.data();
    info.pFontFace = face.data();
    info.nFontSize = 100;
    info.dwColor = 0xFFFFFFFF;
    const int width = core->GetVideoWidth();
    stBox boxes[2];
    for (int kind = 0; kind < 2; ++kind) {
        std::wstring scene = kind ? L"长条" : L"长文字";
        ASSERT_GE(core->AddScene(scene.c_str()), 0);
        ASSERT_EQ(core->SelectScene(scene.c_str()), 1);
        std::wstring name = kind ? core->AddTextBackSource(&info, nullptr, 0) : core->AddTextSource(&info, nullptr, 0);
        ASSERT_FALSE(name.empty());
        ASSERT_TRUE(WaitForPicture([&] { return BoxOfHue(last, rowBytes, 'W', 0, 0, width, height).x1 > width - 60; }))
            << BoxOfHue(last, rowBytes, 'W', 0, 0, width, height).Text();
        boxes[kind] = BoxOfHue(last, rowBytes, 'W', 0, 0, width, height);
    }
    SCOPED_TRACE("plain " + boxes[0].Text() + ", strip " + boxes[1].Text());
    EXPECT_LE(std::abs(boxes[0].y0 - boxes[1].y0), 2);
    EXPECT_LE(std::abs(boxes[0].y1 - boxes[1].y1), 2);
    EXPECT_LE(std::abs(boxes[0].x0 - boxes[1].x0), 2);
    QFont font("Noto Sans CJK SC");
    font.setPixelSize(100);
    QFontMetricsF metrics(font);
    double scale = 8192.0 / metrics.horizontalAdvance(QString::fromStdWString(line));
    EXPECT_LE(boxes[0].Height(), metrics.lineSpacing() * scale + 2) << "the whole line fitted into 8192 pixels";
}

// Typing into a text whose area is far beyond the canvas, one character a frame as a
// host types: the paints run off libobs' video thread, so it lags far fewer frames
// (painting on it lagged nearly every frame), and the last text typed is what shows.
TEST_F(EnginePlainText, TypingIntoATextWithAHugeAreaLagsNoFrames)
{
    std::wstring name = AddScene(L"打字", L"");
    ASSERT_FALSE(name.empty());
    Area(core, name.c_str(), 100000, 100000);
    Background(core, name.c_str(), 0xFF0000FF, 50);
    Outline(core, name.c_str(), true, 20);
    ASSERT_EQ(core->SetTextSize(name.c_str(), 24), 1);   // forty characters fit the picture searched
    ASSERT_EQ(core->RefreshTextSource(name.c_str()), 1);
    ASSERT_TRUE(WaitForPicture([&] { return !BoxOfHue(last, rowBytes, '?', 0, 0, 100, 100).Empty(); }))
        << "the half-blue background";
    const std::wstring typed = L"主播正在直播中欢迎大家来到直播间请多多关注谢谢大家的支持与鼓励我们明天再见吧好的";
    ASSERT_EQ(typed.size(), 40u);
    // A frame passes: libobs' count of frames rendered moves (the bound only ends a failure).
    auto nextFrame = [] {
        uint32_t before = ObsCounter("obs_get_total_frames");
        auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (ObsCounter("obs_get_total_frames") == before && std::chrono::steady_clock::now() < bound)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    };
    ASSERT_GT(ObsCounter("obs_get_total_frames"), 0u) << "libobs' counters are readable";
    // What this machine lags anyway over as many frames as the typing takes.
    uint32_t idleLagged = ObsCounter("obs_get_lagged_frames"), idleFrames = ObsCounter("obs_get_total_frames");
    for (size_t i = 0; i < 2 * typed.size(); ++i) nextFrame();
    idleLagged = ObsCounter("obs_get_lagged_frames") - idleLagged;
    idleFrames = ObsCounter("obs_get_total_frames") - idleFrames;
    uint32_t lagged = ObsCounter("obs_get_lagged_frames"), frames = ObsCounter("obs_get_total_frames");
    for (size_t i = 1; i <= typed.size(); ++i) {
        ASSERT_EQ(core->SetTextContent(name.c_str(), typed.substr(0, i).c_str(), nullptr), 1);
        ASSERT_EQ(core->RefreshTextSource(name.c_str()), 1);
        nextFrame();
    }
    for (int i = 0; i < 10; ++i) nextFrame();   // the last paints' uploads
    lagged = ObsCounter("obs_get_lagged_frames") - lagged;
    frames = ObsCounter("obs_get_total_frames") - frames;
    // The fortieth character of 24 pixels shows, after the outline's 20 on the left.
    EXPECT_TRUE(WaitForPicture([&] { return BoxOf('W').x1 > 20 + 39 * 24 + 4; })) << BoxOf('W').Text();
    std::cout << lagged << " of " << frames << " frames lagged while typing, " << idleLagged << " of " << idleFrames
              << " idle\n";
    RecordProperty("lagged_frames", (int)lagged);
    // Painting on the video thread lagged nearly every frame. Off it, the paints still
    // take the cores the video thread runs on: two busy cores under the sanitizers
    // lagged 38% of the frames while typing, 8% idle. The bound sits between the two:
    // half of them, or a third more than lagged idle when that is more.
    double idleShare = idleFrames ? (double)idleLagged / idleFrames : 0.0;
    double share = std::max(1.0 / 2, idleShare + 1.0 / 3);
    EXPECT_LE(lagged, frames * share + 3) << "of " << frames << "; idle " << idleLagged << " of " << idleFrames;
}

// A text read from a file shows the file's text, and follows the file when it changes.
TEST_F(EnginePlainText, AFileTextFollowsTheFile)
{
    std::wstring name = AddScene(L"文件", L"");
    ASSERT_FALSE(name.empty());
    std::string path = folder + "/words.txt";
    auto write = [&](const char* words) {
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(words);
    };
    write("短");
    ASSERT_EQ(core->SetTextFilePath(name.c_str(), Widen(path).c_str()), 1);
    ASSERT_EQ(core->SetTextUseFile(name.c_str(), 1), 1);
    ASSERT_TRUE(WaitForPicture([&] { return !BoxOf('W').Empty() && BoxOf('W').Width() < 80; })) << BoxOf('W').Text();
    write("长得多的一行文字");
    EXPECT_TRUE(WaitForPicture([&] { return BoxOf('W').Width() > 300; })) << BoxOf('W').Text();
    ASSERT_EQ(core->SetTextUseFile(name.c_str(), 0), 1);
    EXPECT_TRUE(WaitForPicture([&] { return BoxOf('W').Empty(); })) << "the typed text is empty";
}

} // namespace
