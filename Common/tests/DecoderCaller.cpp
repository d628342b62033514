// A program that decodes through the decoder child, for the decoder's tests:
//   <picture file>      decodes a small picture (its child is kept), says "ready" on
//                       its output, then decodes the picture file given, for minutes
//                       (the test kills it in the middle of that picture);
//   --threads-refused <lying decoder>
//                       decodes with the lying decoder while the system refuses this
//                       process any thread, and says on its output what each picture
//                       gave. A root user's threads are never refused: it becomes
//                       "nobody" first.
#include "LyingAsk.h"
#include "LyingDecoder.h"
#include "PictureDecoder.h"
#include <QBuffer>
#include <QColor>
#include <QFile>
#include <QImage>
#include <dirent.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

int DecodeSlowly(const char* path)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) return 3;
    QImage small(8, 8, QImage::Format_RGB32);
    small.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    small.save(&buffer, "png");
    stDecodeAsk first;
    first.bytes = bytes;
    first.format = "png";
    if (DecodePicture(first).frames.size() != 1) return 4;
    printf("ready\n");
    fflush(stdout);
    stDecodeAsk slow;
    slow.bytes = file.readAll();
    slow.format = "jpeg";
    slow.cpuSeconds = 600;
    slow.wallMs = 600000;
    DecodePicture(slow);
    return 0;
}

// While it lives, no new thread or process of this user starts.
class CThreadsRefused {
public:
    CThreadsRefused()
    {
        getrlimit(RLIMIT_NPROC, &m_was);
        const rlimit none = {1, m_was.rlim_max};
        setrlimit(RLIMIT_NPROC, &none);
    }
    ~CThreadsRefused() { setrlimit(RLIMIT_NPROC, &m_was); }

private:
    rlimit m_was = {};
};

// The pages of the shared-memory files this process holds open (a kept child's frames).
long long MemfdBytes()
{
    long long bytes = 0;
    DIR* fds = opendir("/proc/self/fd");
    for (dirent* fd = fds ? readdir(fds) : nullptr; fd; fd = readdir(fds)) {
        char target[256] = {};
        const std::string path = std::string("/proc/self/fd/") + fd->d_name;
        struct stat about {};
        if (readlink(path.c_str(), target, sizeof target - 1) > 0 && strncmp(target, "/memfd:", 7) == 0 &&
            stat(path.c_str(), &about) == 0)
            bytes += (long long)about.st_blocks * 512;
    }
    if (fds) closedir(fds);
    return bytes;
}

// "<frames> <the first frame's colour right: 1 or 0> <transient: 1 or 0> <why>"
void Tell(const char* what, const stDecoded& got)
{
    const std::array<uint8_t, 4> colour = LyingFrameColour(0);
    const bool right = !got.frames.empty() &&
                       got.frames[0].pixelColor(0, 0) == QColor(colour[0], colour[1], colour[2], colour[3]);
    printf("%s %zu %d %d %s\n", what, got.frames.size(), right ? 1 : 0, got.bTransient ? 1 : 0,
           got.why.toUtf8().constData());
    fflush(stdout);
}

int DecodeWithThreadsRefused(const char* lying)
{
    if (getuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                          setresuid(65534, 65534, 65534) != 0))
        return 5;
    UseDecoderProgramForTests(lying);
    // The first picture: the thread that starts children is refused.
    {
        CThreadsRefused refused;
        Tell("first", DecodePicture(LyingAsk("honest", 64LL << 20)));
    }
    // A kept child that makes all 64 MB of its frames memfd's pages, then a picture
    // whose pages must go back on a thread of their own, refused.
    stDecodeAsk fill = LyingAsk("fill-output", 64LL << 20);
    Tell("kept", DecodePicture(fill));
    {
        CThreadsRefused refused;
        Tell("pages", DecodePicture(fill));
        printf("alive %d memfd %lld\n", DecoderChildrenAlive(), MemfdBytes());
        fflush(stdout);
    }
    Tell("after", DecodePicture(LyingAsk("honest", 64LL << 20)));
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 2 && strcmp(argv[1], "--threads-refused") == 0) return DecodeWithThreadsRefused(argv[2]);
    if (argc < 2) return 2;
    return DecodeSlowly(argv[1]);
}
