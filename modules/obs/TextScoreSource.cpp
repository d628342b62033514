// Score board (kind 19): a board picture of a score-board pack with up to fifteen
// texts in their rectangles. The engine's own libobs source: the whole record lives
// in the source's settings (so a board comes back with its scene); each change
// paints the board once, its texts by the engine's one text painter, into a picture
// the graphics thread uploads. The board fades in over the record's first value (ms)
// when shown and after a change, and after a change the old board first fades out
// over the second value (ms), each when its flag is set.
#include "ObsCore.h"
#include "PackPictures.h"
#include "SourceKinds.h"
#include "TextPaint.h"
#include "TextRecord.h"
#include <QGuiApplication>
#include <QPainter>
#include <algorithm>
#include <memory>
#include <mutex>

namespace {

const char kTypeId[] = "kavro_text_score";
const int kLargestBoard = 4096;   // sides of the board, in pixels
const int kLongestFade = 10000;   // milliseconds

// ---- the record in the source's settings ----------------------------------------------

struct stBoardIntField { const char* key; int stTextScoreInfo::*member; };
const stBoardIntField kBoardInts[] = {
    {"x", &stTextScoreInfo::nX}, {"y", &stTextScoreInfo::nY}, {"width", &stTextScoreInfo::nWidth},
    {"height", &stTextScoreInfo::nHeight}, {"fade_in_ms", &stTextScoreInfo::nReserved1},
    {"fade_out_ms", &stTextScoreInfo::nReserved2},
};
struct stItemIntField { const char* key; int stTextScoreItem::*member; };
const stItemIntField kItemInts[] = {
    {"x", &stTextScoreItem::nX}, {"y", &stTextScoreItem::nY}, {"cx", &stTextScoreItem::nCx},
    {"cy", &stTextScoreItem::nCy}, {"number", &stTextScoreItem::nNumber}, {"align", &stTextScoreItem::nAlign},
};
struct stTextIntField { const char* key; int stScoreText::*member; };
const stTextIntField kTextInts[] = {
    {"size", &stScoreText::nFontSize}, {"color", &stScoreText::nColor}, {"value4", &stScoreText::nReserved4},
    {"value7", &stScoreText::nReserved7}, {"value8", &stScoreText::nReserved8},
};
struct stTextBoolField { const char* key; bool stScoreText::*member; };
const stTextBoolField kTextBools[] = {
    {"flag1", &stScoreText::bReserved1}, {"flag2", &stScoreText::bReserved2},
    {"flag3", &stScoreText::bReserved3}, {"flag5", &stScoreText::bReserved5},
};

// A record's string: within its buffer, whatever capacity the record claims.
template <size_t N>
void PutText(obs_data_t* data, const char* key, const wchar_t (&text)[N])
{
    obs_data_set_string(data, key, ToUtf8(std::wstring(text, wcsnlen(text, N)).c_str()).c_str());
}
template <size_t N>
void GetText(obs_data_t* data, const char* key, wchar_t (&text)[N])
{
    ObsCopyText(text, (int)N, FromUtf8(obs_data_get_string(data, key)).c_str());
}

void SaveBoard(obs_data_t* data, const stTextScoreInfo& board)
{
    OBSDataAutoRelease record = obs_data_create();
    for (const stBoardIntField& f : kBoardInts) obs_data_set_int(record, f.key, board.*f.member);
    obs_data_set_bool(record, "fade_in", board.bFadeIn);
    obs_data_set_bool(record, "fade_out", board.bFadeOut);
    PutText(record, "back", board.szBackImage);
    PutText(record, "pack", board.szPackName);
    OBSDataArrayAutoRelease items = obs_data_array_create();
    for (const stTextScoreItem& item : board.items) {
        OBSDataAutoRelease entry = obs_data_create();
        for (const stItemIntField& f : kItemInts) obs_data_set_int(entry, f.key, item.*f.member);
        for (const stTextIntField& f : kTextInts) obs_data_set_int(entry, f.key, item.text.*f.member);
        for (const stTextBoolField& f : kTextBools) obs_data_set_bool(entry, f.key, item.text.*f.member);
        obs_data_set_double(entry, "value6", item.text.fReserved6);
        PutText(entry, "face", item.text.szFace);
        PutText(entry, "text", item.text.szText);
        obs_data_array_push_back(items, entry);
    }
    obs_data_set_array(record, "items", items);
    obs_data_set_obj(data, "score_info", record);
}

void LoadBoard(obs_data_t* data, stTextScoreInfo& board)
{
    board = stTextScoreInfo();
    OBSDataAutoRelease record = obs_data_get_obj(data, "score_info");
    if (!record) return;
    for (const stBoardIntField& f : kBoardInts)
        if (obs_data_has_user_value(record, f.key)) board.*f.member = (int)obs_data_get_int(record, f.key);
    board.bFadeIn = obs_data_get_bool(record, "fade_in");
    board.bFadeOut = obs_data_get_bool(record, "fade_out");
    GetText(record, "back", board.szBackImage);
    GetText(record, "pack", board.szPackName);
    OBSDataArrayAutoRelease items = obs_data_get_array(record, "items");
    size_t count = std::min(items ? obs_data_array_count(items) : 0, (size_t)stTextScoreInfo::kItems);
    for (size_t i = 0; i < count; ++i) {
        OBSDataAutoRelease entry = obs_data_array_item(items, i);
        stTextScoreItem& item = board.items[i];
        for (const stItemIntField& f : kItemInts) item.*f.member = (int)obs_data_get_int(entry, f.key);
        for (const stTextIntField& f : kTextInts) item.text.*f.member = (int)obs_data_get_int(entry, f.key);
        for (const stTextBoolField& f : kTextBools) item.text.*f.member = obs_data_get_bool(entry, f.key);
        item.text.fReserved6 = (float)obs_data_get_double(entry, "value6");
        GetText(entry, "face", item.text.szFace);
        GetText(entry, "text", item.text.szText);
    }
}

// ---- painting ---------------------------------------------------------------------------

// The board's size: the record's, else the picture's own; within the limits.
QSize BoardSize(const stTextScoreInfo& board, QSize picture)
{
    int width = board.nWidth >= 1 ? board.nWidth : picture.width();
    int height = board.nHeight >= 1 ? board.nHeight : picture.height();
    return QSize(std::clamp(width, 1, kLargestBoard), std::clamp(height, 1, kLargestBoard));
}

// One used item's text, painted as every engine text is, inside its rectangle:
// aligned left, centred or right (0, 1, 2), centred from top to bottom.
void PaintItem(QPainter& painter, const stTextScoreItem& item)
{
    if (item.nNumber < 0 || !item.text.szText[0] || item.nCx < 1 || item.nCy < 1) return;
    stStoredTextInfo text;
    text.info.nFontSize = std::clamp(item.text.nFontSize, 1, 1000);
    text.info.dwColor = (uint32_t)item.text.nColor;
    text.info.nOpacity = 100;
    text.text = std::wstring(item.text.szText, wcsnlen(item.text.szText, kObsTextChars));
    text.face = std::wstring(item.text.szFace, wcsnlen(item.text.szFace, 128));
    QImage ink = PaintTextBack(text);
    if (ink.isNull()) return;
    QRect box(item.nX, item.nY, item.nCx, item.nCy);
    int left = item.nAlign == 1 ? box.x() + (box.width() - ink.width()) / 2
               : item.nAlign == 2 ? box.right() + 1 - ink.width()
                                  : box.x();
    int top = box.y() + (box.height() - ink.height()) / 2;
    painter.save();
    painter.setClipRect(box);
    painter.drawImage(QPoint(left, top), ink);
    painter.restore();
}

// The board over its picture (decoded on the picture worker; null for none).
QImage PaintBoard(const stTextScoreInfo& board, const QImage& picture)
{
    QSize size = BoardSize(board, picture.size());
    QImage image(size, QImage::Format_RGBA8888_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    if (!picture.isNull()) painter.drawImage(QRect(QPoint(0, 0), size), picture);
    if (QGuiApplication::instance())
        for (const stTextScoreItem& item : board.items) PaintItem(painter, item);
    return image;
}

// ---- the libobs source ------------------------------------------------------------------

// The board's picture is decoded once on the engine's picture worker and kept while
// the board lives; until it is in, the last board stays (nothing at first) and the
// worker paints the board when it comes.
class CScoreBoard : public std::enable_shared_from_this<CScoreBoard> {
public:
    ~CScoreBoard()
    {
        // The picture worker may hold the board last, after the engine has shut down.
        if (!m_texture || !obs_initialized()) return;
        obs_enter_graphics();
        gs_texture_destroy(m_texture);
        obs_leave_graphics();
    }

    void Update(obs_data_t* settings)
    {
        auto board = std::make_shared<stTextScoreInfo>();
        LoadBoard(settings, *board);
        {
            std::lock_guard<std::mutex> guard(m_lock);
            m_board = board;
            ++m_changes;
        }
        // At the board's size when the record gives it, else at the picture's own.
        QSize size = board->nWidth >= 1 && board->nHeight >= 1 ? BoardSize(*board, QSize()) : QSize();
        std::weak_ptr<CScoreBoard> weak = weak_from_this();
        m_back.Want({std::wstring(board->szBackImage, wcsnlen(board->szBackImage, kObsTextChars))}, size, [weak] {
            if (std::shared_ptr<CScoreBoard> alive = weak.lock()) alive->Repaint();
        });
        Repaint();
    }

    void Repaint()
    {
        std::vector<QImage> back;
        if (!m_back.Get(&back)) return;
        std::shared_ptr<const stTextScoreInfo> board;
        unsigned change = 0;
        {
            std::lock_guard<std::mutex> guard(m_lock);
            board = m_board;
            change = m_changes;
        }
        QImage painted = PaintBoard(*board, back.empty() ? QImage() : back.front());
        std::lock_guard<std::mutex> guard(m_lock);
        if (change < m_painted) return;   // a newer change was painted first
        m_painted = change;
        bool fadeOut = board->bFadeOut && !m_shown.isNull();
        m_old = fadeOut ? m_shown : QImage();
        m_shown = painted;
        m_fadeInMs = board->bFadeIn ? std::clamp(board->nReserved1, 0, kLongestFade) : 0;
        m_fadeOutMs = fadeOut ? std::clamp(board->nReserved2, 0, kLongestFade) : 0;
        m_elapsed = 0;
        m_opacity = -1;
    }

    void Show()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_old = QImage();
        m_fadeOutMs = 0;
        m_elapsed = 0;
        m_opacity = -1;
    }

    void Tick(float seconds)
    {
        m_back.ReadAgainWhenDue();   // a changed file, a transient failure, room made
        std::lock_guard<std::mutex> guard(m_lock);
        m_elapsed += seconds * 1000.0;
    }

    void Render(gs_effect_t* effect)
    {
        std::lock_guard<std::mutex> guard(m_lock);
        // The old board going out, then the new one coming in.
        bool goingOut = m_elapsed < m_fadeOutMs;
        const QImage& picture = goingOut ? m_old : m_shown;
        double opacity = goingOut ? 1.0 - m_elapsed / m_fadeOutMs
                         : m_fadeInMs > 0 ? std::min(1.0, (m_elapsed - m_fadeOutMs) / m_fadeInMs)
                                          : 1.0;
        int level = std::clamp((int)(opacity * 255), 0, 255) + (goingOut ? 256 : 0);
        if (level != m_opacity || !m_texture) {
            // Only while a fade runs is the board uploaded again; a still board is one texture.
            if (m_texture) gs_texture_destroy(m_texture);
            m_texture = TextureOf(Faded(picture, opacity));
            m_opacity = level;
        }
        if (m_texture)
            DrawPremultiplied(effect, m_texture, 0, 0, gs_texture_get_width(m_texture), gs_texture_get_height(m_texture));
    }

    uint32_t Width()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return (uint32_t)m_shown.width();
    }
    uint32_t Height()
    {
        std::lock_guard<std::mutex> guard(m_lock);
        return (uint32_t)m_shown.height();
    }

private:
    static QImage Faded(const QImage& picture, double opacity)
    {
        if (picture.isNull() || opacity >= 1.0) return picture;
        QImage faded(picture.size(), QImage::Format_RGBA8888_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter painter(&faded);
        painter.setOpacity(std::max(0.0, opacity));
        painter.drawImage(0, 0, picture);
        return faded;
    }

    CPackPictureSet m_back;             // the board's picture
    std::mutex m_lock;                  // guards everything below
    std::shared_ptr<const stTextScoreInfo> m_board;   // the newest record
    unsigned m_changes = 0;             // records taken
    unsigned m_painted = 0;             // the change shown
    QImage m_shown, m_old;              // the board, and the one going out
    int m_fadeInMs = 0, m_fadeOutMs = 0;
    double m_elapsed = 0;               // milliseconds since the last show or change
    int m_opacity = -1;                 // of the texture uploaded; -1 none
    gs_texture_t* m_texture = nullptr;  // graphics thread
};

using BoardPtr = std::shared_ptr<CScoreBoard>;
CScoreBoard* Board(void* data) { return static_cast<BoardPtr*>(data)->get(); }

obs_source_info MakeTypeInfo()
{
    obs_source_info info = {};
    info.id = kTypeId;
    info.type = OBS_SOURCE_TYPE_INPUT;
    info.output_flags = OBS_SOURCE_VIDEO;
    info.get_name = [](void*) { return "Score board"; };
    info.create = [](obs_data_t* settings, obs_source_t*) -> void* {
        auto* board = new BoardPtr(std::make_shared<CScoreBoard>());
        (*board)->Update(settings);
        return board;
    };
    info.destroy = [](void* data) { delete static_cast<BoardPtr*>(data); };
    info.update = [](void* data, obs_data_t* settings) { Board(data)->Update(settings); };
    info.show = [](void* data) { Board(data)->Show(); };
    info.video_tick = [](void* data, float seconds) { Board(data)->Tick(seconds); };
    info.video_render = [](void* data, gs_effect_t* effect) { Board(data)->Render(effect); };
    info.get_width = [](void* data) { return Board(data)->Width(); };
    info.get_height = [](void* data) { return Board(data)->Height(); };
    return info;
}

const obs_source_info g_typeInfo = MakeTypeInfo();
const bool g_registered = RegisterSourceKind({OBS_KIND_SCORE_BOARD, kTypeId, L"文字比分", &g_typeInfo});

OBSDataAutoRelease BoardSettings(const stTextScoreInfo& board)
{
    OBSDataAutoRelease settings = obs_data_create();
    SaveBoard(settings, board);
    return settings;
}

void Place(obs_sceneitem_t* item, const stTextScoreInfo& board)
{
    vec2 pos = {};
    vec2_set(&pos, (float)board.nX, (float)board.nY);
    obs_sceneitem_set_alignment(item, OBS_ALIGN_LEFT | OBS_ALIGN_TOP);
    obs_sceneitem_set_pos(item, &pos);
}

} // namespace

const wchar_t* CObsCore::AddTextScoreSource(const stTextScoreInfo* info)
{
    CObsCoreGuard guard(this);
    if (!g_registered || !info) return ReturnName(L"");
    OBSDataAutoRelease settings = BoardSettings(*info);
    std::wstring name = CreateSource(OBS_KIND_SCORE_BOARD, settings, nullptr, 0);
    if (obs_sceneitem_t* item = name.empty() ? nullptr : FindItem(name.c_str(), nullptr)) Place(item, *info);
    return ReturnName(name);
}

int CObsCore::GetTextScoreSource(const wchar_t* name, stTextScoreInfo* info)
{
    CObsCoreGuard guard(this);
    obs_source_t* source = FindSourceOfKind(name, OBS_KIND_SCORE_BOARD);
    if (!source || !info) return -1;
    OBSDataAutoRelease settings = obs_source_get_settings(source);
    LoadBoard(settings, *info);
    return 1;
}

int CObsCore::UpdateTextScoreSource(const wchar_t* name, const stTextScoreInfo* info)
{
    CObsCoreGuard guard(this);
    obs_sceneitem_t* item = FindItemAnywhere(name);
    obs_source_t* source = item ? obs_sceneitem_get_source(item) : nullptr;
    if (!source || SourceKindOf(source) != OBS_KIND_SCORE_BOARD || !info) return -1;
    OBSDataAutoRelease settings = BoardSettings(*info);
    UpdateSourceSettings(source, settings);
    Place(item, *info);
    return 1;
}
