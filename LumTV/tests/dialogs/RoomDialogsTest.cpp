// The room title and type dialog and the room cover dialog, against a loopback site
// and the recording fake engine: what each shows when it opens, what OK sends (read
// back as the site read it), the refusals and the flag the title dialog sets, the
// cover's snapshot, picture choice, preview and upload, the room menu's openers, and
// a picture of each dialog as the X server shows it.
#include "LoopbackServer.h"
#include "DialogTestSupport.h"
#include "FakeObsCore.h"
#include "FileHelpers.h"
#include "LumTVWnd.h"
#include "MainWndTestSupport.h"
#include "MsgBoxAnswerer.h"
#include "AppStartup.h"
#include "ScriptedCommonDialogs.h"
#include "RoomTestSupport.h"
#include "StartupTestSupport.h"
#include "StoppedDecoders.h"
#include "TextHelpers.h"
#include "WndSetRoomHead.h"
#include "dialogs/WndSetObsThumb.h"

#include "win32/CommonDialogs.h"
#include "win32/Window.h"
#include "win32/WindowHandle.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QCoreApplication>
#include <QByteArray>
#include <QImage>
#include <QString>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

using namespace DuiLib;
using namespace dialog_test;
using namespace startup_test;
using namespace room_test;

namespace {

const wchar_t* const kRoom = L"10001";
const char* const kToken = "token-abc";
const DWORD kStyle = WS_VISIBLE | WS_OVERLAPPEDWINDOW;
const wchar_t* const kTitleCaption = L"星澜房间标题";
const wchar_t* const kCoverCaption = L"星澜房间海报";

const std::string kTitlePath = "/app/user/getroomtitle";
const std::string kAlterPath = "/app/user/alterroomtitle";
const std::string kTypesPath = "/app/user/getRoomType";
const std::string kUpdatePath = "/app/user/updateRoomType";
const std::string kUploadPath = std::string("/app/room/notify/act/upimg/token/") + kToken;

const char* const kThreeTypes = R"({"status":200,"data":{"currId":"12","list":[{"pId":"1","pName":"足球"},)"
                                R"({"pId":"12","pName":"电竞"},{"pId":"15","pName":"综合"}]}})";

const wchar_t* const kTitleEdit = L"ID_LUM_EDIT_SETTING_ROOM_HEADUI";
const wchar_t* const kTypeCombo = L"ID_COMBO_ROOM_TYPE";
const wchar_t* const kOk = L"ID_Lum_Button_OK_UI";
const wchar_t* const kPreview = L"ID_Lum_Control_Thumbnail_Show_ImageUI";
const wchar_t* const kSnapshot = L"ID_Lum_Button_Thumbnail_Screenshot_PicturesUI";
const wchar_t* const kBrowse = L"ID_Lum_Button_Thumbnail_Browse_PicturesUI";

std::string TitleReply(const std::wstring& title)
{
    Json::Value root;
    root["status"] = 200;
    root["data"]["title"] = WideToUtf8(title);
    return Json::FastWriter().write(root);
}

// The fields of a form body as the site reads them.
std::map<std::string, std::string> FormOf(const std::string& body)
{
    std::map<std::string, std::string> form;
    std::vector<std::string> pairs;
    SplitString(body, "&", pairs);
    for (const std::string& pair : pairs) {
        size_t equals = pair.find('=');
        form[UrlDecode(pair.substr(0, equals))] = equals == std::string::npos ? "" : UrlDecode(pair.substr(equals + 1));
    }
    return form;
}

uint32_t Crc32(const unsigned char* bytes, size_t count)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < count; ++i) {
        crc ^= bytes[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A small PNG file whose header declares width x height (its checksum kept right).
std::string PngDeclaring(uint32_t width, uint32_t height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImage(1, 1, QImage::Format_RGB32).save(&buffer, "PNG");
    std::string png = bytes.toStdString();
    // The signature (8), the header's length (4) and type (4), then width and height.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = (char)(width >> (24 - 8 * i));
        png[20 + i] = (char)(height >> (24 - 8 * i));
    }
    uint32_t crc = Crc32(reinterpret_cast<const unsigned char*>(png.data()) + 12, 17);
    for (int i = 0; i < 4; ++i) png[29 + i] = (char)(crc >> (24 - 8 * i));
    return png;
}

class RoomDialogs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folders.Ready());
        m_folders.PointSiteAt(m_site.Port());
        ASSERT_TRUE(OpenProgramSkin(true));
        // Pictures are decoded as the program decodes them: in decoder children.
        HandOutsidePicturesToToolkit();
        SkipStartQuestions(m_folders.Talvern(), kRoom);
        m_engine.AddScene(L"场景一");
        m_engine.SelectScene(L"场景一");
    }
    void TearDown() override
    {
        main_wnd_test::EndMainWnd(m_pWnd);
        CPaintManagerUI::SetOutsidePictureDecoder(nullptr);
    }
    bool Open(bool hoster = true)
    {
        m_pWnd = new CLumTVWnd(false, [this]() -> IObsCore* { return &m_engine; });
        if (!m_pWnd->Create(nullptr, L"星澜助手", 0x00040000, 0x00040000)) return false;
        m_pWnd->SetToken(kToken);
        m_pWnd->SetRoomNum(kRoom);
        m_pWnd->SetOfflineLogin(true);
        m_pWnd->SetIsHoster(hoster);
        m_pWnd->CenterWindow();
        ShowWindow(m_pWnd->GetHWND(), SW_SHOW);
        bool ready = PumpUntil([this] { return m_pWnd->IsInitialised(); }, 15000);
        m_site.Forget();
        return ready;
    }
    int RunTitle(const std::function<void(CWndBase*)>& script)
    {
        m_bChanged = false;
        m_site.Forget();
        return RunModal(new CWndSetRoomHead(L"Selete_RoomHead.xml", L"skin", m_pWnd, &m_bChanged), m_pWnd->GetHWND(),
                        kTitleCaption, kStyle, WS_EX_TOOLWINDOW, script);
    }
    int RunCover(const std::function<void(CWndBase*)>& script, int closeAfterMs = 20000)
    {
        m_site.Forget();
        return RunModal(new CWndSetObsThumb(L"Selete_Thumbnail.xml", L"skin", m_pWnd), m_pWnd->GetHWND(),
                        kCoverCaption, kStyle, WS_EX_TOOLWINDOW, script, closeAfterMs);
    }
    std::wstring CoverPath() const { return CLumTVWnd::RoomPicturePath(); }
    // An earlier cover on disk, as a snapshot or a chosen picture leaves it.
    bool WriteCover(const std::string& bytes) const
    {
        return CreateDirectoryChain(CoverPath().substr(0, CoverPath().rfind(L'/') + 1)) &&
               WriteFile(WideToUtf8(CoverPath()), bytes);
    }
    std::string CoverBytes() const { return ReadFile(WideToUtf8(CoverPath())); }
    // The cover as the dialog shows it, once decoded (on the toolkit's workers).
    SharedPicture ShownCover(CWndBase* dialog) const
    {
        SharedPicture shown;
        PumpUntil([&] {
            EPictureState state = EPictureState::Pending;
            shown = dialog->GetPaintManager()->GetImageEx(CoverPath().c_str(), QSize(), &state);
            return state != EPictureState::Pending;
        });
        return shown;
    }
    // A chosen file's picture is decoded on a worker: the dialog has answered once
    // the cover changed or a message was shown.
    static bool Answered(CWndBase* dialog, const std::function<bool()>& answered)
    {
        HWND window = dialog->GetHWND();
        return PumpUntil([&] { return !IsWindow(window) || answered(); }) && IsWindow(window);
    }
    std::wstring FileIn(const char* name) const { return Utf8ToWide(m_folders.Root() + "/" + name); }

    CTestFolders m_folders;
    CRoomSite m_site;
    CFakeObsCore m_engine;
    CScriptedDialogs m_files;
    CLumTVWnd* m_pWnd = nullptr;
    bool m_bChanged = false;
};

CComboUI* ComboOf(CWndBase* dialog) { return static_cast<CComboUI*>(ControlOf(dialog, kTypeCombo)); }

std::vector<std::wstring> RowsOf(CWndBase* dialog)
{
    std::vector<std::wstring> rows;
    CComboUI* combo = ComboOf(dialog);
    for (int i = 0; i < combo->GetCount(); ++i) rows.push_back(combo->GetItemAt(i)->GetText().GetData());
    return rows;
}

std::wstring TextOf(CWndBase* dialog, const wchar_t* name) { return ControlOf(dialog, name)->GetText().GetData(); }

} // namespace

// currId 12 is the second row; Cancel, the close button and the live option stay
// hidden; OK without a change sends nothing and leaves the flag.
TEST_F(RoomDialogs, TitleDialogOpensWithTheSiteTitleAndType)
{
    m_site.Set(kTitlePath, TitleReply(L"周末足球"));
    m_site.Set(kTypesPath, kThreeTypes);
    ASSERT_TRUE(Open());
    std::wstring shown;
    std::vector<std::wstring> rows;
    int selected = -1;
    std::vector<bool> visible;
    int result = RunTitle([&](CWndBase* dialog) {
        shown = TextOf(dialog, kTitleEdit);
        rows = RowsOf(dialog);
        selected = ComboOf(dialog)->GetCurSel();
        for (const wchar_t* name : {L"ID_ROOM_OPT_LIVE", L"ID_Lum_Button_Cancel_UI", L"ID_BTN_CLOSE", kOk})
            visible.push_back(ControlOf(dialog, name)->IsVisible());
        Click(dialog, kOk);
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(shown, L"周末足球");
    EXPECT_EQ(rows, (std::vector<std::wstring>{L"足球", L"电竞", L"综合"}));
    EXPECT_EQ(selected, 1);
    EXPECT_EQ(visible, (std::vector<bool>{false, false, false, true}));
    EXPECT_EQ(m_site.Bodies(kTitlePath), std::vector<std::string>{"token=token-abc"});
    EXPECT_EQ(m_site.Bodies(kTypesPath), std::vector<std::string>{"token=token-abc"});
    EXPECT_TRUE(m_site.Bodies(kAlterPath).empty());
    EXPECT_TRUE(m_site.Bodies(kUpdatePath).empty());
    EXPECT_FALSE(m_bChanged);
}

// OK sends each change once, encoded, and only what differs from what the dialog
// opened with; the site accepting any of them sets the flag.
TEST_F(RoomDialogs, TitleDialogSendsOnlyWhatChanged)
{
    m_site.Set(kTypesPath, kThreeTypes);
    ASSERT_TRUE(Open());
    const std::wstring long600(600, L'赛');
    struct stCase {
        const char* why;
        std::wstring atOpen;
        std::optional<std::wstring> typed;
        int row;                          // -1: the row is left as it opened
        std::optional<std::string> body;  // the exact title body, when it matters
        bool titleSent;
        const char* typeSent;             // nullptr: no type sent
    } cases[] = {
        {"nothing changed", L"旧标题", std::nullopt, -1, std::nullopt, false, nullptr},
        {"the same title typed again", L"旧标题", L"旧标题", -1, std::nullopt, false, nullptr},
        {"\"&\", \"=\", a space and Chinese are encoded as UTF-8", L"旧标题", L"周末 A&B=C", -1,
         "token=token-abc&roomTitle=%E5%91%A8%E6%9C%AB+A%26B%3DC", true, nullptr},
        {"a cleared title is sent empty", L"旧标题", L"", -1, "token=token-abc&roomTitle=", true, nullptr},
        {"600 characters typed are sent whole", L"旧标题", long600, -1, std::nullopt, true, nullptr},
        {"a title of 600 characters at open is kept whole", long600, std::nullopt, -1, std::nullopt, false, nullptr},
        {"the type only", L"旧标题", std::nullopt, 2, std::nullopt, false, "token=token-abc&id=15"},
        {"the current type chosen again", L"旧标题", std::nullopt, 1, std::nullopt, false, nullptr},
        {"both", L"旧标题", L"新标题", 0, std::nullopt, true, "token=token-abc&id=1"},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_site.Set(kTitlePath, TitleReply(c.atOpen));
        std::wstring shown;
        int result = RunTitle([&](CWndBase* dialog) {
            shown = TextOf(dialog, kTitleEdit);
            if (c.typed) ControlOf(dialog, kTitleEdit)->SetText(c.typed->c_str());
            if (c.row >= 0) ComboOf(dialog)->SelectItem(c.row);
            Click(dialog, kOk);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(shown, c.atOpen) << "shown whole";
        std::vector<std::string> titles = m_site.Bodies(kAlterPath);
        ASSERT_EQ(titles.size(), c.titleSent ? 1u : 0u);
        if (c.titleSent) {
            std::map<std::string, std::string> form = FormOf(titles[0]);
            EXPECT_EQ(form.size(), 2u);
            EXPECT_EQ(form["token"], kToken);
            EXPECT_EQ(Utf8ToWide(form["roomTitle"]), *c.typed) << "the site reads what the host typed";
            if (c.body) {
                EXPECT_EQ(titles[0], *c.body);
            }
        }
        std::vector<std::string> types = m_site.Bodies(kUpdatePath);
        EXPECT_EQ(types, c.typeSent ? std::vector<std::string>{c.typeSent} : std::vector<std::string>{});
        EXPECT_EQ(m_bChanged, c.titleSent || c.typeSent);
    }
}

// A refused change is told with its own message; the dialog still closes with 1,
// the other change still goes, and only an accepted one sets the flag.
TEST_F(RoomDialogs, TitleDialogTellsRefusedChanges)
{
    m_site.Set(kTitlePath, TitleReply(L"旧标题"));
    m_site.Set(kTypesPath, kThreeTypes);
    ASSERT_TRUE(Open());
    const std::wstring kTitleRefused = L"修改房间标题失败，请重新修改";
    const std::wstring kTypeRefused = L"修改房间类型失败，请重新修改";
    struct stCase {
        const char* why;
        const char* alterReply;
        const char* updateReply;
        bool typeChanged;
        std::vector<std::wstring> told;
        bool changed;
    } cases[] = {
        {"the title refused", R"({"status":500,"data":"x"})", kAccepted, false, {kTitleRefused}, false},
        {"a status that is no number", R"({"status":"200","data":"ok"})", kAccepted, false, {kTitleRefused}, false},
        {"a reply that is no JSON", "<html>busy</html>", kAccepted, false, {kTitleRefused}, false},
        {"the title refused, the type taken", R"({"status":403})", kAccepted, true, {kTitleRefused}, true},
        {"the title taken, the type refused", kAccepted, R"({"status":400,"data":"赛事类型不存在"})", true,
         {kTypeRefused}, true},
        {"both refused", R"({"status":403})", R"({"status":403})", true, {kTitleRefused, kTypeRefused}, false},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_site.Set(kAlterPath, c.alterReply);
        m_site.Set(kUpdatePath, c.updateReply);
        CBoxAnswerer boxes;
        int result = RunTitle([&](CWndBase* dialog) {
            ControlOf(dialog, kTitleEdit)->SetText(L"新标题");
            if (c.typeChanged) ComboOf(dialog)->SelectItem(2);
            Click(dialog, kOk);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(boxes.texts, c.told);
        EXPECT_EQ(m_site.Bodies(kAlterPath).size(), 1u);
        EXPECT_EQ(m_site.Bodies(kUpdatePath).size(), c.typeChanged ? 1u : 0u);
        EXPECT_EQ(m_bChanged, c.changed);
    }
}

// The type list as the site may send it: the rows shown, the row selected and the
// type OK then sends without any change by the host.
TEST_F(RoomDialogs, TitleDialogTakesTheTypeListAsItComes)
{
    m_site.Set(kTitlePath, TitleReply(L"旧标题"));
    ASSERT_TRUE(Open());
    const std::vector<std::wstring> three = {L"足球", L"电竞", L"综合"};
    const char* list = R"([{"pId":"1","pName":"足球"},{"pId":"12","pName":"电竞"},{"pId":"15","pName":"综合"}])";
    auto reply = [](const std::string& currId, const std::string& types) {
        return R"({"status":200,"data":{"currId":)" + currId + R"(,"list":)" + types + "}}";
    };
    struct stCase {
        const char* why;
        std::string reply;
        std::vector<std::wstring> rows;
        int selected;
        const char* sent;   // nullptr: no type sent
    } cases[] = {
        {"currId 0: the first row, sent", reply("\"0\"", list), three, 0, "token=token-abc&id=1"},
        {"a type not in the list: the first row, sent", reply("\"99\"", list), three, 0, "token=token-abc&id=1"},
        {"numbers instead of texts", reply("15", R"([{"pId":1,"pName":"足球"},{"pId":15,"pName":"综合"}])"),
         {L"足球", L"综合"}, 1, nullptr},
        {"the last matching row wins", reply("\"12\"", R"([{"pId":"12","pName":"甲"},{"pId":"12","pName":"乙"}])"),
         {L"甲", L"乙"}, 1, nullptr},
        {"elements that are no record are passed over",
         reply("\"7\"", R"(["x",5,{"pId":"7","pName":"网球"},{"pId":"8","pName":"排球"}])"), {L"网球", L"排球"}, 0,
         nullptr},
        {"no list", reply("\"12\"", "null"), {}, -1, nullptr},
        {"an empty list", reply("\"12\"", "[]"), {}, -1, nullptr},
        {"a list that is no list", reply("\"12\"", "\"足球\""), {}, -1, nullptr},
        {"a status that is no number", R"({"status":"200","data":{"currId":"12","list":)" + std::string(list) + "}}",
         {}, -1, nullptr},
        {"data that is no record", R"({"status":200,"data":"x"})", {}, -1, nullptr},
        {"no JSON", "<html></html>", {}, -1, nullptr},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        m_site.Set(kTypesPath, c.reply);
        std::vector<std::wstring> rows;
        int selected = -2;
        int result = RunTitle([&](CWndBase* dialog) {
            rows = RowsOf(dialog);
            selected = ComboOf(dialog)->GetCurSel();
            Click(dialog, kOk);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(rows, c.rows);
        EXPECT_EQ(selected, c.selected);
        EXPECT_EQ(m_site.Bodies(kUpdatePath), c.sent ? std::vector<std::string>{c.sent} : std::vector<std::string>{});
        EXPECT_EQ(m_bChanged, c.sent != nullptr) << "the site accepted it";
    }
}

// Without a title from the site the edit is empty, and OK sends a title only when
// the host typed one.
TEST_F(RoomDialogs, TitleDialogWithoutATitleSendsOnlyATypedOne)
{
    m_site.Set(kTypesPath, kThreeTypes);
    ASSERT_TRUE(Open());
    for (const char* failed : {R"({"status":403,"data":"token无效"})", "not json", R"({"status":200,"data":"x"})",
                               R"({"status":200})"}) {
        SCOPED_TRACE(failed);
        m_site.Set(kTitlePath, failed);
        std::wstring shown = L"?";
        RunTitle([&](CWndBase* dialog) {
            shown = TextOf(dialog, kTitleEdit);
            Click(dialog, kOk);
        });
        EXPECT_EQ(shown, L"");
        EXPECT_TRUE(m_site.Bodies(kAlterPath).empty());
        RunTitle([&](CWndBase* dialog) {
            ControlOf(dialog, kTitleEdit)->SetText(L"新标题");
            Click(dialog, kOk);
        });
        ASSERT_EQ(m_site.Bodies(kAlterPath).size(), 1u);
        EXPECT_EQ(FormOf(m_site.Bodies(kAlterPath)[0])["roomTitle"], "新标题");
    }
}

TEST_F(RoomDialogs, RestoreDefaultBringsBackWhatTheDialogOpenedWith)
{
    m_site.Set(kTitlePath, TitleReply(L"旧标题"));
    m_site.Set(kTypesPath, kThreeTypes);
    ASSERT_TRUE(Open());
    std::wstring restored;
    int row = -1;
    RunTitle([&](CWndBase* dialog) {
        ControlOf(dialog, kTitleEdit)->SetText(L"新标题");
        ComboOf(dialog)->SelectItem(2);
        Click(dialog, L"ID_ROOM_BTN_DEFAULT");
        restored = TextOf(dialog, kTitleEdit);
        row = ComboOf(dialog)->GetCurSel();
        Click(dialog, kOk);
    });
    EXPECT_EQ(restored, L"旧标题");
    EXPECT_EQ(row, 1);
    EXPECT_TRUE(m_site.Bodies(kAlterPath).empty());
    EXPECT_TRUE(m_site.Bodies(kUpdatePath).empty());
    EXPECT_FALSE(m_bChanged);
}

// The snapshot: the engine's picture whatever its size and shape, stretched to the
// 640 x 360 cover, shown in the preview and uploaded by OK as the site receives it.
TEST_F(RoomDialogs, CoverSnapshotIsShownAndUploaded)
{
    ASSERT_TRUE(Open());
    for (QSize output : {QSize(1280, 720), QSize(1920, 1080), QSize(1024, 768)}) {
        SCOPED_TRACE(std::to_string(output.width()) + "x" + std::to_string(output.height()));
        m_engine.SetVideoWidth(output.width());
        m_engine.SetVideoHeight(output.height());
        m_engine.SetFrame(output.width(), output.height(), PatternFrame(output.width(), output.height()));
        std::wstring preview;
        std::string cover;
        int result = RunCover([&](CWndBase* dialog) {
            Click(dialog, kSnapshot);
            preview = ControlOf(dialog, kPreview)->GetBkImage();
            cover = CoverBytes();
            Click(dialog, kOk);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(m_engine.LastCall("GetCurrentPic").args[1],
                  std::to_wstring((output.width() + 16) * output.height() * 4));
        EXPECT_TRUE(ShowsPattern(DecodeJpeg(cover)));
        EXPECT_EQ(preview, L"file='" + CoverPath() + L"' source='0,0,640,360' dest='0,0,270,155'");
        std::vector<std::string> uploads = m_site.Bodies(kUploadPath);
        ASSERT_EQ(uploads.size(), 1u);
        EXPECT_EQ(uploads[0], cover) << "the file's bytes as they are";
        EXPECT_TRUE(ShowsPattern(DecodeJpeg(uploads[0])));
    }
}

// No picture from the engine (none yet, or one larger than the buffer it was
// given): the cover and the preview stay as they were.
TEST_F(RoomDialogs, CoverSnapshotWithoutAPictureChangesNothing)
{
    ASSERT_TRUE(Open());
    for (QSize frame : {QSize(0, 0), QSize(2560, 1440)}) {
        SCOPED_TRACE(frame.width());
        m_engine.SetVideoWidth(1280);
        m_engine.SetVideoHeight(720);
        m_engine.SetFrame(frame.width(), frame.height(), PatternFrame(frame.width(), frame.height()));
        std::wstring preview = L"?";
        int grabs = m_engine.CountCalls("GetCurrentPic");
        int result = RunCover([&](CWndBase* dialog) {
            Click(dialog, kSnapshot);
            preview = ControlOf(dialog, kPreview)->GetBkImage();
            Click(dialog, kOk);
        });
        EXPECT_EQ(result, 1);
        EXPECT_GT(m_engine.CountCalls("GetCurrentPic"), grabs) << "the engine was asked";
        EXPECT_EQ(preview, L"");
        EXPECT_FALSE(Exists(WideToUtf8(CoverPath())));
        EXPECT_TRUE(m_site.Bodies(kUploadPath).empty()) << "no cover: nothing is sent";
    }
}

// A chosen picture of any of the offered formats becomes the 640 x 360 cover,
// stretched; the preview reads the file again though its name is the snapshot's,
// and OK uploads that JPEG.
TEST_F(RoomDialogs, CoverFromAChosenPicture)
{
    ASSERT_TRUE(Open());
    // The snapshot before each choice is the pattern mirrored: red on the right.
    QImage mirrored = PatternPicture(1280, 720).mirrored(true, false);
    m_engine.SetFrame(1280, 720, std::vector<uint8_t>(mirrored.constBits(), mirrored.constBits() + mirrored.sizeInBytes()));
    struct stCase {
        const char* format;
        QSize size;
    } cases[] = {{"PNG", {1000, 1000}}, {"JPG", {800, 600}}, {"BMP", {320, 200}}, {"ICO", {128, 128}}};
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.format);
        std::wstring file = FileIn((std::string("chosen.") + c.format).c_str());
        ASSERT_TRUE(PatternPicture(c.size.width(), c.size.height()).save(QString::fromStdWString(file), c.format));
        m_files.files = {file};
        std::wstring preview;
        std::string cover;
        QColor snapshotLeft, shownLeft;
        RunCover([&](CWndBase* dialog) {
            Click(dialog, kSnapshot);
            SharedPicture shown = ShownCover(dialog);
            if (shown) snapshotLeft = shown->pixelColor(100, 200);
            std::string snapshot = CoverBytes();
            Click(dialog, kBrowse);
            ASSERT_TRUE(Answered(dialog, [&] { return CoverBytes() != snapshot; }));
            shown = ShownCover(dialog);
            if (shown) shownLeft = shown->pixelColor(100, 200);
            preview = ControlOf(dialog, kPreview)->GetBkImage();
            cover = CoverBytes();
            Click(dialog, kOk);
        });
        EXPECT_TRUE(IsNear(snapshotLeft, PatternAt(0.8, 0.5))) << "the snapshot was shown";
        EXPECT_TRUE(IsNear(shownLeft, PatternAt(0.2, 0.5))) << "then the chosen picture";
        EXPECT_EQ(m_files.seenTitle, L"星澜助手");
        EXPECT_NE(m_files.seenFilter.find(L"*.png *.jpg *.bmp *.ico"), std::wstring::npos) << m_files.seenFilter.size();
        EXPECT_NE(m_files.seenFilter.find(L"(*.*)"), std::wstring::npos);
        EXPECT_TRUE(ShowsPattern(DecodeJpeg(cover)));
        EXPECT_EQ(preview, L"file='" + CoverPath() + L"' source='0,0,640,360' dest='0,0,270,155'");
        EXPECT_EQ(m_site.Bodies(kUploadPath), std::vector<std::string>{cover});
    }
}

// A file that is no picture (or one beyond the program's picture limits) is refused
// and told; the earlier cover stays, and OK uploads that one, not the chosen file.
TEST_F(RoomDialogs, CoverRefusesFilesThatAreNoPicture)
{
    ASSERT_TRUE(Open());
    std::string earlier;
    {
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        PatternPicture(640, 360).save(&buffer, "JPG");
        earlier = bytes.toStdString();
    }
    QByteArray png;
    {
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        PatternPicture(100, 100).save(&buffer, "PNG");
    }
    struct stCase {
        const char* why;
        const char* name;
        std::string bytes;
    } cases[] = {
        {"a text", "notes.png", "这不是图片\n"},
        {"an empty file", "empty.jpg", ""},
        {"a picture cut short", "cut.png", png.left(60).toStdString()},
        {"a header declaring 20000 x 20000", "huge.png", PngDeclaring(20000, 20000)},
        {"a header declaring 4097 x 4097", "large.png", PngDeclaring(4097, 4097)},
    };
    for (const stCase& c : cases) {
        SCOPED_TRACE(c.why);
        std::wstring file = FileIn(c.name);
        ASSERT_TRUE(WriteFile(WideToUtf8(file), c.bytes));
        ASSERT_TRUE(WriteCover(earlier));
        m_files.files = {file};
        CBoxAnswerer boxes;
        std::wstring preview;
        int result = RunCover([&](CWndBase* dialog) {
            Click(dialog, kBrowse);
            ASSERT_TRUE(Answered(dialog, [&] { return !boxes.texts.empty(); }));
            preview = ControlOf(dialog, kPreview)->GetBkImage();
            Click(dialog, kOk);
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"所选文件不是可用的图片，请重新选择"});
        EXPECT_EQ(CoverBytes(), earlier);
        EXPECT_EQ(preview, L"file='" + CoverPath() + L"' source='0,0,640,360' dest='0,0,270,155'")
            << "the earlier cover is still shown";
        EXPECT_EQ(m_site.Bodies(kUploadPath), std::vector<std::string>{earlier});
    }
}

// A chosen picture whose decoder child stays stopped past its wall bound (the first
// try, and the fresh child it gets at once) holds no window and is not refused: it
// is tried again and becomes the cover once decoders go on.
TEST_F(RoomDialogs, CoverFromAPictureWhoseDecoderStaysStoppedPastItsBound)
{
    ASSERT_TRUE(Open());
    CStoppedDecoders stopped;
    ASSERT_TRUE(stopped.Start(m_folders.Root())) << "no decoder program";
    std::wstring file = FileIn("chosen.png");
    ASSERT_TRUE(PatternPicture(1000, 1000).save(QString::fromStdWString(file), "PNG"));
    m_files.files = {file};
    CBoxAnswerer boxes;
    bool ranWhileStopped = false;
    auto covered = [this] { return Exists(WideToUtf8(CoverPath())); };
    RunCover([&](CWndBase* dialog) {
        Click(dialog, kBrowse);
        ASSERT_TRUE(Answered(dialog, [&] { return !stopped.Stopped().empty(); })) << "a decoder child stopped";
        bool ran = false;
        QMetaObject::invokeMethod(
            qApp, [&] { ran = true, ranWhileStopped = !stopped.Stopped().empty() && !covered() && boxes.texts.empty(); },
            Qt::QueuedConnection);
        ASSERT_TRUE(Answered(dialog, [&] { return ran; }));
        ASSERT_TRUE(Answered(dialog, [&] { return stopped.Ended() >= 2 || !boxes.texts.empty(); }))
            << "both children ended by their wall bound";
        stopped.LetGo();
        ASSERT_TRUE(Answered(dialog, [&] { return covered() || !boxes.texts.empty(); }));
        Click(dialog, kOk);
    }, 120000);
    EXPECT_TRUE(ranWhileStopped) << "the window thread waited for the decoder";
    EXPECT_EQ(boxes.texts, std::vector<std::wstring>{}) << "not refused";
    EXPECT_TRUE(ShowsPattern(DecodeJpeg(CoverBytes())));
    EXPECT_EQ(m_site.Bodies(kUploadPath), std::vector<std::string>{CoverBytes()});
}

// What the host is told of a chosen file that was not decoded: "not a usable
// picture" for the file's own verdict, "try again" once the tries were spent on
// failures that are not the file's (a decoder that kept crashing, a busy machine).
TEST_F(RoomDialogs, CoverTellsTryAgainApartFromNoPicture)
{
    ASSERT_TRUE(Open());
    struct {
        bool transient;
        int decodes;
        const wchar_t* told;
        const char* why;
    } cases[] = {
        {false, 1, L"所选文件不是可用的图片，请重新选择", "the file's verdict: not tried again"},
        {true, 2, L"图片暂时无法读取，请稍后再试", "transient: tried again, then the tries were spent"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        auto decodes = std::make_shared<std::atomic<int>>(0);
        CPaintManagerUI::SetOutsidePictureDecoder(
            [decodes, transient = c.transient](const stToolkitPictureAsk&) {
                ++*decodes;
                stToolkitPicture got;
                got.bTransient = transient;
                return got;
            },
            [](int failures) { return failures <= 1 ? 0 : -1; });
        std::wstring file = FileIn(c.transient ? "busy.png" : "verdict.png");
        ASSERT_TRUE(PatternPicture(100, 100).save(QString::fromStdWString(file), "PNG"));
        m_files.files = {file};
        CBoxAnswerer boxes;
        RunCover([&](CWndBase* dialog) {
            Click(dialog, kBrowse);
            ASSERT_TRUE(Answered(dialog, [&] { return !boxes.texts.empty(); }));
            Click(dialog, kOk);
        });
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{c.told});
        EXPECT_EQ(decodes->load(), c.decodes);
        EXPECT_FALSE(Exists(WideToUtf8(CoverPath())));
    }
}

// Cancel and the close button send nothing (a snapshot taken stays on disk); a
// cancelled file choice changes nothing; OK without any cover sends nothing.
TEST_F(RoomDialogs, CoverCancelAndNothingChosenSendNothing)
{
    ASSERT_TRUE(Open());
    m_files.files.clear();
    CBoxAnswerer boxes;
    EXPECT_EQ(RunCover([&](CWndBase* dialog) {
                  Click(dialog, kBrowse);
                  Click(dialog, kOk);
              }),
              1);
    EXPECT_EQ(m_files.filesAsked, 1);
    EXPECT_FALSE(Exists(WideToUtf8(CoverPath())));
    EXPECT_TRUE(m_site.Bodies(kUploadPath).empty()) << "OK with no cover";

    m_engine.SetFrame(1280, 720, PatternFrame(1280, 720));
    for (const wchar_t* button : {L"ID_Lum_Button_Cancel_UI", L"ID_BTN_CLOSE"}) {
        EXPECT_EQ(RunCover([&](CWndBase* dialog) {
                      Click(dialog, kSnapshot);
                      Click(dialog, button);
                  }),
                  2);
        EXPECT_TRUE(ShowsPattern(DecodeJpeg(CoverBytes()))) << "the snapshot stays";
        EXPECT_TRUE(m_site.Bodies(kUploadPath).empty());
    }
    EXPECT_TRUE(boxes.texts.empty());
}

// An earlier cover is shown when the dialog opens, and OK uploads it as it is.
TEST_F(RoomDialogs, CoverOpensWithTheEarlierCover)
{
    ASSERT_TRUE(Open());
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    PatternPicture(640, 360).save(&buffer, "JPG");
    ASSERT_TRUE(WriteCover(bytes.toStdString()));
    std::wstring preview;
    RunCover([&](CWndBase* dialog) {
        preview = ControlOf(dialog, kPreview)->GetBkImage();
        Click(dialog, kOk);
    });
    EXPECT_EQ(preview, L"file='" + CoverPath() + L"' source='0,0,640,360' dest='0,0,270,155'");
    EXPECT_EQ(m_site.Bodies(kUploadPath), std::vector<std::string>{bytes.toStdString()});
}

// The room menu opens the real dialogs: the cover only for a certified host.
TEST_F(RoomDialogs, RoomMenuOpensTheRealDialogs)
{
    ASSERT_TRUE(Open(false));
    auto menu = [this](const wchar_t* item) { m_pWnd->OnMenuCommand((WPARAM) new CDuiString(item), 0); };
    {
        CBoxAnswerer boxes;
        CDialogCloser cover(kCoverCaption, nullptr, L"ID_Lum_Button_Cancel_UI");
        menu(L"ID_SELECT_ROOM_THUMBNAIL");
        EXPECT_EQ(cover.opened, 0);
        EXPECT_EQ(boxes.texts, std::vector<std::wstring>{L"您的账户还未进行直播认证，请先登陆官网申请认证！"});
    }
    m_pWnd->SetIsHoster(true);
    bool real = false;
    {
        CDialogCloser cover(kCoverCaption, [&] {
            real = dynamic_cast<CWndSetObsThumb*>(WindowProcOf(FindWindowW(nullptr, kCoverCaption))) != nullptr;
        }, L"ID_Lum_Button_Cancel_UI");
        menu(L"ID_SELECT_ROOM_THUMBNAIL");
        EXPECT_EQ(cover.opened, 1);
    }
    EXPECT_TRUE(real);
    real = false;
    {
        CDialogCloser title(kTitleCaption, [&] {
            real = dynamic_cast<CWndSetRoomHead*>(WindowProcOf(FindWindowW(nullptr, kTitleCaption))) != nullptr;
        }, kOk);
        menu(L"ID_SELECT_ROOM_HEAD");
        EXPECT_EQ(title.opened, 1);
    }
    EXPECT_TRUE(real);
    EXPECT_TRUE(m_site.Bodies(kUploadPath).empty()) << "nothing changed, nothing uploaded";
}

// Pictures of both dialogs as the X server shows them, kept in the build folder for
// a person to look at: the title bar, and the snapshot in the cover's preview.
TEST_F(RoomDialogs, PicturesOfBothDialogs)
{
    if (!getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
    m_site.Set(kTitlePath, TitleReply(L"周末足球联赛直播"));
    m_site.Set(kTypesPath, kThreeTypes);
    ASSERT_TRUE(Open());
    QImage title;
    RunTitle([&](CWndBase* dialog) {
        title = ShootWindow(dialog->GetHWND(), BuildFolder() + "room_title_dialog.png");
        Click(dialog, kOk);
    });
    ASSERT_EQ(title.size(), QSize(444, 233));
    EXPECT_TRUE(IsNear(title.pixelColor(300, 18), QColor(0x1F, 0x6F, 0xD1), 8)) << "the title bar";

    m_engine.SetFrame(1280, 720, PatternFrame(1280, 720));
    QImage cover;
    RunCover([&](CWndBase* dialog) {
        Click(dialog, kSnapshot);
        ASSERT_NE(ShownCover(dialog), nullptr);
        // Painted now, as the picture's arrival asks, before the X server is read.
        WidgetFromHandle(dialog->GetHWND())->repaint();
        cover = ShootWindow(dialog->GetHWND(), BuildFolder() + "room_cover_dialog.png");
        Click(dialog, L"ID_Lum_Button_Cancel_UI");
    });
    ASSERT_EQ(cover.size(), QSize(444, 298));
    // The preview (270 x 155 at 30, 20 under the 36-pixel title bar) shows the snapshot stretched.
    const int left = 30, top = 36 + 20;
    EXPECT_TRUE(IsNear(cover.pixelColor(left + 135, top + 8), PatternAt(0.5, 0.05)));
    EXPECT_TRUE(IsNear(cover.pixelColor(left + 60, top + 100), PatternAt(0.2, 0.6)));
    EXPECT_TRUE(IsNear(cover.pixelColor(left + 210, top + 100), PatternAt(0.8, 0.6)));
}
