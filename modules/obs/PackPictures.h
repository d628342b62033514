// Every picture the engine shows passes here: the door that weighs a file by what
// decoding it will cost before anything is decoded, the budgets, and the decoding on
// the picture worker, for the engine's drawn kinds (packs' strips, banners, borders,
// boards) and the picture kinds (ShownPicture.h) alike.
#pragma once
#include <QImage>
#include <QSize>
#include <graphics/graphics.h>
#include <obs-data.h>
#include "PictureWeigh.h"
#include "PictureWorker.h"
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

constexpr int kPackPictureSide = 8192;   // largest side a pack picture may declare
constexpr int kPackFramesPerPart = 300;  // pictures read from one folder

// The door every picture the engine shows passes: what decoding a file will cost,
// read from its headers without decoding it (PictureWeigh.h: a GIF's every frame
// header, as its decoder draws each frame on a canvas as large as the largest frame
// reaches; a JPEG's scans; a TIFF's tiles). A file the door cannot weigh (not a
// regular file, a format the engine does not read, or a header that tells no size)
// is refused, and so is one whose header asks for work no real picture needs
// (WeighPictureFile, JudgePictureWeight: the programs' dialogs ask the same).
// Whether the door lets a file of the picture kinds in (weighed, within the programs'
// picture limits, frames within kMostFramesPerPicture); its size as drawn. Reads
// headers only; logged when refused.
bool PictureFitsDoor(const std::wstring& file, QSize* shown = nullptr);

// One picture file, premultiplied RGBA, decoded at size when size is valid (else at
// its own size). Null (and logged, with the reason) when missing, not a picture,
// declared beyond the limits, or not decoded.
QImage LoadPackPicture(const std::wstring& file, QSize size = QSize());

// What pack pictures may hold decoded (pictures x width x height x 4 bytes), weighed
// before anything is decoded, so tiny files declaring huge frames cannot take memory:
// - an animation, all its parts together, declaring more than kAnimationBudgetBytes
//   at the size it is shown is refused whole (and logged);
// - one animation (or one still picture) keeps at most kAnimationKeptBytes, and every
//   picture the engine keeps (animations, strips, borders, boards) together at most
//   kAllPicturesBudgetBytes: pictures that would pass either are kept smaller, evenly,
//   to fit (drawn stretched to their size); below a quarter of their side they are
//   refused (and logged). Four banners of 60 frames of 1024 x 1024 are kept at 747 x
//   747 each.
constexpr long long kAnimationBudgetBytes = 256LL << 20;
constexpr long long kAnimationKeptBytes = 128LL << 20;
constexpr long long kAllPicturesBudgetBytes = 512LL << 20;

// A share of the budget for all pictures, given back when its last copy goes:
// whoever keeps the pictures (or the textures made of them) keeps the share.
using PictureBudgetShare = std::shared_ptr<const long long>;
// The bytes the kept pictures hold now (for the log and for tests).
long long PackPicturesHeldBytes();
// Counts the times bytes were given back to the budget (any thread, without a lock):
// pictures refused or kept smaller for want of room ask again once it changed.
unsigned long long PictureBudgetReleases();
// Whether the budget would now keep count pictures drawn at drawn larger than kept
// (invalid: they were refused), the bytes of own, the share they hold, counted as
// room. Reads the budget only; nothing is held.
bool PackAnimationCouldGrow(QSize drawn, long long count, QSize kept, const PictureBudgetShare& own);

// What a load asked of the budget for all pictures: asked again once bytes are given
// back when it was refused or kept smaller for want of room.
struct stRoomAsk {
    QSize drawn;                           // the size asked for
    long long count = 0;                   // pictures
    QSize kept;                            // the size given; invalid: refused
    bool bShort = false;                   // for want of room
    unsigned long long releasesSeen = 0;   // the budget's give-backs before it was asked
    // Whether it was short of room and bytes were given back since (releases: a
    // reading of PictureBudgetReleases()). Cheap: worth a look on the worker then.
    bool GivenSince(unsigned long long releases) const { return bShort && releases != releasesSeen; }
};
// Whether to ask again as ask asked: bytes were given back since (releases read
// before the budget is) and the budget would now keep more of it, own, the share its
// pictures hold, counted as room. When not, put releases in its releasesSeen: each
// give-back is weighed once. Reads the budget only.
bool RoomMadeFor(const stRoomAsk& ask, unsigned long long releases, const PictureBudgetShare& own);

struct stAnimationRequest {
    std::vector<std::wstring> parts;   // each a picture file or folder; empty = no part
    QSize size;                        // every picture at this size; invalid = the first picture's own
    QSize shown;                       // the size it is shown at when known: pictures are kept no larger
    bool everyFrame = false;           // every frame of animated files, within the programs' picture limits
    bool weighOnly = false;            // only weighed: declared is set, nothing decoded or held
    // The share of the pictures these replace: its bytes count as room for them (both
    // are held until the new pictures are in and the old ones let go).
    std::weak_ptr<const long long> replaces;
};

struct stAnimationPictures {
    std::vector<std::vector<QImage>> parts;   // one per requested part
    std::vector<std::vector<int>> delaysMs;   // each frame's time of an animated file (0 for a still one)
    QSize declared;                           // the first picture's own size as drawn
    QSize size;                               // of every picture kept
    QSize drawn;                              // what they stand for: size before the budget shrank them
    bool bRefused = false;                    // beyond the budget: nothing decoded (and logged)
    bool bShortOfRoom = false;                // refused or kept smaller because the budget for all was short
    long long count = 0;                      // pictures weighed, as the budget counts them
    PictureBudgetShare budget;                // of the pictures decoded, held while they or their textures are kept
    bool bTransient = false;                  // a picture did not decode, not by its file's verdict
};

// What a picture file was when it was read: a change of either reads it again.
struct stPictureStamp {
    std::wstring path;
    long long modified = 0, size = 0;
    bool operator==(const stPictureStamp&) const = default;
};
// Picture worker (reads the file system): each entry (a file or a folder) and each
// picture file a folder lists, as they are now.
std::vector<stPictureStamp> PictureStampsOf(const std::vector<std::wstring>& filesOrFolders);

// When a source's pictures are read again, the one rule for every kind that shows
// pictures (the picture kinds, the pack's banners, the still pictures of strips,
// borders and boards). A failed decode waits for its files to change when it was the
// file's own verdict (bad data, a limit passed in a fresh child); one that was not
// (the decoder crashed or did not start, its wall clock passed on a busy machine) is
// read again with its files unchanged, DecodeRetryDelayMs(n) after the n-th such
// read in a row, and once those tries are spent it too waits for a change. A read
// without such a failure, or a change of the files, starts the count again.
// Held by its source under the source's lock; nothing pends beyond it, so a source
// that goes away (or stops looking) tries nothing more. While a read is awaited the
// source shows what it showed before.
class CPictureRereads {
public:
    using Clock = std::chrono::steady_clock;
    // After a read of files whose stamps were taken before it: whether a picture of
    // them failed transiently. (now: tests.)
    void Read(std::vector<stPictureStamp> stamps, bool transient, Clock::time_point now = Clock::now());
    // Cheap (libobs' video tick): whether to look now (once a second, once read);
    // true takes the look, the source then posts Due to the picture worker.
    bool LookDue();
    // Picture worker: whether the entries are to be read again now, as they changed
    // since the read or the wait after a transient failure has ended.
    bool Due(const std::vector<std::wstring>& entries, Clock::time_point now = Clock::now()) const;

private:
    std::vector<stPictureStamp> m_stamps;   // of the last read; empty: nothing read
    int m_failures = 0;
    bool m_bRetry = false;                  // a read again is due at m_retryAt
    Clock::time_point m_retryAt;
    Clock::time_point m_lastLook;
};

// Decodes the parts' pictures at one kept size within the budgets; stops early (with
// what it has) once cancelled is set. Slow: run it on the picture worker.
stAnimationPictures LoadPackAnimation(const stAnimationRequest& request, const std::atomic<bool>& cancelled);
// What a load of pictures asked of the budget (releases: read before it was asked).
// Pictures that passed the door and did not decode ask nothing: whether they are
// read again is CPictureRereads' rule.
stRoomAsk RoomAskOf(const stAnimationPictures& pictures, unsigned long long releases);

// The still pictures of one source (a strip's head, body and rear, a camera's border,
// a board's picture): decoded on the picture worker, within the budget for all
// pictures, kept while the set lives, and read again by CPictureRereads' rule. The asker never waits: Want returns at
// once and onDecoded runs on the picture worker when the pictures are in. Capture a
// weak handle in onDecoded: it may run while its source goes away.
//
//     m_strip.Want({head, body, rear}, QSize(), [weak] { if (auto s = weak.lock()) s->Repaint(); });
//     std::vector<QImage> strip;
//     if (m_strip.Get(&strip)) Paint(strip);   // else the last picture stays until onDecoded
class CPackPictureSet {
public:
    CPackPictureSet();
    ~CPackPictureSet();   // drops a decode that has not ended
    CPackPictureSet(const CPackPictureSet&) = delete;
    CPackPictureSet& operator=(const CPackPictureSet&) = delete;

    // Any thread. These files (an empty path: no picture), each decoded at size when
    // it is valid, else at its own. The files of the last Want keep their pictures
    // and nothing is decoded again; true when they are in already.
    // keptHeight > 0: each picture is drawn no taller, so it is kept no taller (its
    // proportions kept).
    bool Want(const std::vector<std::wstring>& files, QSize size, std::function<void()> onDecoded, int keptHeight = 0);
    // Any thread: the pictures of the last Want, one per file (null where missing,
    // unreadable or refused); false while they are being decoded.
    bool Get(std::vector<QImage>* pictures);
    // Any thread, cheap (libobs' video tick): the pictures are decoded again on the
    // picture worker (onDecoded runs then) when their files changed or a transient
    // failure's wait ended (CPictureRereads), or when they were refused or kept
    // smaller for want of room and the budget would keep them larger now; the
    // pictures kept stay until the new ones are in.
    void ReadAgainWhenDue();

private:
    struct stState;
    // Called with the state's lock held: decodes the files of the last Want.
    static void Load(const std::shared_ptr<stState>& state);
    std::shared_ptr<stState> m_pState;
};

// The picture kinds' entries (files or folders) weighed at the door before a source
// is made, so that a call is refused at once: every picture file within the
// programs' picture limits (a file given whole, a folder's pictures by their size),
// a folder's at most kPackFramesPerPart. Reads headers only; false (and logged)
// beyond. What is kept is decided on the picture worker.
bool ObsPicturesFit(const std::vector<std::wstring>& filesOrFolders);

// The size a file declares it is drawn at, from its first bytes only (a GIF's
// screen); invalid when unreadable. Not a weighing: the door still weighs it.
QSize PictureShownSize(const std::wstring& file);

// A picture file, or the picture files of a folder in name order (at most
// kPackFramesPerPart); nothing is opened.
std::vector<std::wstring> ListPictureFiles(const std::wstring& fileOrFolder);

// Whether a file is a picture file, or a folder holds one that ListPictureFiles
// lists (nothing is decoded).
bool HasPackPictures(const std::wstring& fileOrFolder);
// The declared size of a picture file without decoding it; invalid when unreadable.
QSize PackPictureSize(const std::wstring& file);

// A premultiplied picture as a texture (graphics thread); null for a null picture.
gs_texture_t* TextureOf(const QImage& picture);
// Draws a region of a premultiplied texture at the current position (graphics thread).
void DrawPremultiplied(gs_effect_t* effect, gs_texture_t* texture, uint32_t x, uint32_t y, uint32_t cx, uint32_t cy);
