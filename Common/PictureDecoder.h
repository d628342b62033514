// The one decoder of pictures that come from outside the program (a host's files,
// packs, pictures the site or a page names): each picture is decoded in a child
// process (the program "PictureDecoder" in the program folder) under limits the
// kernel enforces (address space, CPU seconds, no files, a syscall allow-list) and a
// wall-clock bound after which the caller kills it. A hostile file ends a child,
// never the program. Children are kept and reused; a killed one is started again.
// At most one child per core lives at once, and every child ends with the program.
// Thread-safe: any thread may call DecodePicture, several at once.
//
// Example, the first frame of a file's bytes at the size it is drawn:
//   stDecodeAsk ask;
//   ask.bytes = bytes;                      // the file, read whole
//   ask.size = QSize(320, 180);             // invalid: its own size
//   ask.mostBytes = DecoderBytesFor(ask.size, 1, declared);   // declared: the weigher's size
//   stDecoded got = DecodePicture(ask, [&] { return cancelled.load(); });
//   if (got.frames.empty()) Log(L"not decoded: %ls", got.why.toStdWString().c_str());
#pragma once
#include <QByteArray>
#include <QImage>
#include <QSize>
#include <QString>
#include <functional>
#include <string>
#include <vector>

struct stDecodeAsk {
    QByteArray bytes;          // the picture file's bytes
    QByteArray format;         // the weigher's decoder name ("jpeg", "png", "gif", "tga", "dds", ...); empty: from content
    QSize size;                // decoded at this size (scaled in the decoder where it can, else after); invalid: its own
    int mostFrames = 1;        // frames of an animated file
    // Memory the child may take for this picture beyond what it holds idle: the
    // decoder's work and the frames (DecoderBytesFor). The kernel's limit ends a decode
    // that takes more; the frames handed back must fit in it too.
    long long mostBytes = 256LL << 20;
    int cpuSeconds = 20;       // CPU time of the child for this picture
    int wallMs = 30000;        // after this the child is killed
    bool bTestCrash = false;   // tests only: the child crashes (SIGSEGV) while decoding, on the first try only
    int testCpuMs = 0;         // tests only: the child spends this much CPU time before decoding
    // tests only: the child makes call testReachCall (from 0) of those that would
    // signal this process or the process testReachPid, read, set or raise limits, open,
    // connect, trace or change how it ends, on its main thread or a thread of its pool,
    // and answers the call's result as why ("name=errno", 0 when done; empty past the last)
    int testReachPid = 0;
    int testReachCall = 0;
    bool bTestReachOnPool = false;
    bool bTestManyThreads = false;   // tests only: the child starts threads past its bound
};

struct stDecoded {
    std::vector<QImage> frames;   // premultiplied RGBA8888, each at size when it was valid
    std::vector<int> delaysMs;    // each frame's time (0 for a still picture)
    // Set when nothing was decoded: "stopped", "crashed (signal N)", "decoder closed
    // its socket", "memory limit of N MB passed", "CPU limit of N s passed",
    // "wall-clock limit of N ms passed", "decoder not started: ..." or the decoder's
    // own reason.
    QString why;
    bool bLimitPassed = false;    // a memory, CPU or wall-clock limit ended it
    // Set when the failure is not the file's own verdict: the decoder crashed, did not
    // start or took no picture, the wall clock passed (a busy machine), no shared
    // memory, or the caller stopped it. Such a picture is tried again
    // (DecodeRetryDelayMs); a file's verdict (bad data, a memory or CPU limit passed or
    // an answer the decoder could not have, each in a fresh child) waits for the file
    // to change.
    bool bTransient = false;
};

// Decodes ask's picture in a decoder child. stop is polled while waiting (every 20
// ms) and while the frames are read; once it says so the child is killed and the call
// returns at once with why "stopped". A try never lasts beyond ask.wallMs, a child's
// start, the frames' read and the giving back of their pages included. A transient
// failure other than a stop (and a limit passed in, or a refusal by, a kept child) is
// tried once more at once in a fresh child, with a whole ask.wallMs of its own, its
// wait for a child included: on a busy machine what was left of the first bound would
// fail again. So the call returns within twice
// ask.wallMs of its turn, and the time the kernel takes to end a child it killed (to
// free its memory: longer for a larger child). Children alive at once are bounded
// (DecoderChildrenMost), and a caller beyond the bound waits for a child, polling
// stop, before its wall clock starts. A file's verdict is kept (by the ask and the
// digest of the bytes; the last 256): the same bytes asked the same way again are
// refused at once, with no child started.
//
// The child's limits for each picture are set from here (it may change none): its
// address space at what it held when it started and the picture's room, so a kept
// child's ceiling does not climb with what it kept; its CPU time on top of what it
// has used, so a kept child gives each picture its whole allowance, and a child past
// it is killed from here too (its SIGXCPU could be blocked); a child past its bound
// of threads is ended. A kept child must do nothing between pictures: one that
// starts a thread, spends CPU time or takes memory while idle is ended (looked at
// every second, and before it is reused), never reused. Nor may it hold then more
// than when it said ready: one that keeps a picture's input open or mapped, or a
// pipe, is ended when it answers; of its frames memfd's pages, those past the first
// 32 MB go back after every answer, whatever frames it named, and one that makes
// them again is ended.
//
// Every number the child answers is checked against the ask (frames within the memory
// asked, none sharing a byte, at the size and at most the count asked, a reply no
// longer than a reply can be); a child that answers otherwise is ended and the
// picture refused. Frame delays are shortened to the longest a GIF can say.
stDecoded DecodePicture(const stDecodeAsk& ask, const std::function<bool()>& stop = nullptr);

// Tells once in the process that pictures cannot be decoded at all: the first time a
// decode fails because the decoder program is missing or does not start (why says
// which), notice is called on the decoding thread; later failures tell nothing. A
// program sets it once its window can show a message, so that its host learns why
// its pictures are blank; null: nothing is told (and nothing counts as told).
void SetDecoderMissingNotice(std::function<void(const QString& why)> notice);

// When to try again a picture whose decode failed transiently for the failures-th time
// in a row (1: the first failure the caller saw; DecodePicture has already tried once
// more in a fresh child): a wait that grows, bounded, in ms; -1 once the tries are
// spent, after which the failure counts as the file's verdict. The one schedule for
// every caller (the engine's picture kinds, the toolkit, the dialogs).
int DecodeRetryDelayMs(int failures);

// What a decode of frames pictures of size may take: the frames handed back, the
// decoder's working pictures at decoded (the size its header declares, when larger
// than size; invalid: size) and its fixed needs. A sound mostBytes for such a picture;
// a file whose decoder needs more than its header declared is ended by the limit.
long long DecoderBytesFor(QSize size, int frames, QSize decoded = QSize());

// Where the decoder program is taken from: the install folder of the file holding this
// code (the engine module a host loaded from the install folder, or the program), then
// the install folder of the program (its own folder, or the one above for a program in
// a subfolder of its own name); only a file that neither it nor its folder (nor the
// folder of a link to it) lets others write. The path given is the file itself, its
// links resolved; empty when there is none. Tests and benchmarks, run outside the
// install folder, name it in KAVRO_DIST.
std::string FindDecoderProgramFor(const std::string& moduleFile, const std::string& programFile);

// For tests: decoder children alive now (idle and decoding), those started since the
// process began, the most alive at once (one per core the process may run on, two at
// least), and the path of the decoder program used (empty when none was found).
int DecoderChildrenAlive();
int DecoderChildrenStarted();
int DecoderChildrenMost();
std::string DecoderProgramPath();
// For tests: decode with the program at path in place of the installed decoder (empty:
// the installed one again); the idle children of the one used before end.
void UseDecoderProgramForTests(const std::string& path);
