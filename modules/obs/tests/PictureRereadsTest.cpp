// When a source's pictures are read again (CPictureRereads): a transient failure on
// the decoder's growing schedule, bounded, then only a change of the files; a file's
// own verdict only at a change; a success or a change starts the count again.
#include "PackPictures.h"
#include "PictureDecoder.h"
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <chrono>
#include <string>
#include <vector>

namespace {

using Clock = CPictureRereads::Clock;
using std::chrono::milliseconds;

class PictureRereads : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.isValid());
        m_file = m_folder.filePath("picture.png").toStdWString();
        Write("first");
    }
    void Write(const char* bytes)
    {
        QFile file(QString::fromStdWString(m_file));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    }
    // A read of the file as it is now, at t ms; transient: it failed not by its fault.
    void ReadAt(long long t, bool transient) { m_rereads.Read(PictureStampsOf({m_file}), transient, At(t)); }
    bool DueAt(long long t) const { return m_rereads.Due({m_file}, At(t)); }
    Clock::time_point At(long long t) const { return m_start + milliseconds(t); }

    QTemporaryDir m_folder;
    std::wstring m_file;
    CPictureRereads m_rereads;
    Clock::time_point m_start = Clock::now();
};

// Transient failures in a row, each read again on the schedule: due exactly when its
// wait ends, never before; once the tries are spent, not even an hour later.
TEST_F(PictureRereads, ATransientFailureIsReadAgainOnTheScheduleUntilTheTriesAreSpent)
{
    long long t = 0;
    int failures = 0;
    for (int delay = 0; (delay = DecodeRetryDelayMs(failures + 1)) >= 0; ++failures) {
        SCOPED_TRACE("failure " + std::to_string(failures + 1));
        ReadAt(t, true);
        EXPECT_FALSE(DueAt(t + delay - 1));
        EXPECT_TRUE(DueAt(t + delay));
        t += delay;
    }
    EXPECT_GE(failures, 3) << "a few tries at least";
    ReadAt(t, true);
    EXPECT_FALSE(DueAt(t + 3600 * 1000LL)) << "spent: it waits for its file to change";
    Write("second, longer");
    EXPECT_TRUE(DueAt(t + 1)) << "a changed file is read again";
}

// What starts the count again, and what waits for a change: a table of reads before
// the last transient failure, and the wait after which that one is due.
TEST_F(PictureRereads, ASuccessOrAChangeStartsTheCountAgainAndAVerdictWaitsForAChange)
{
    const struct {
        const char* why;
        std::vector<bool> before;   // earlier reads of the unchanged file: transient or not
        bool changed;               // the file changed before the last read
        int failures;               // the last read's place in the schedule
    } cases[] = {
        {"the first transient failure", {}, false, 1},
        {"the third in a row", {true, true}, false, 3},
        {"after a success", {true, true, true, false}, false, 1},
        {"after a change of the file", {true, true, true}, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        m_rereads = CPictureRereads();
        long long t = 0;
        for (bool transient : c.before) ReadAt(t++, transient);
        if (c.changed) Write(("changed " + std::to_string(t)).c_str());
        ReadAt(t, true);
        int delay = DecodeRetryDelayMs(c.failures);
        EXPECT_FALSE(DueAt(t + delay - 1));
        EXPECT_TRUE(DueAt(t + delay));
    }

    // The file's own verdict: never again while the file stays, at once when it changes.
    m_rereads = CPictureRereads();
    ReadAt(0, false);
    EXPECT_FALSE(DueAt(3600 * 1000LL));
    Write("the host replaced it");
    EXPECT_TRUE(DueAt(1));
}

} // namespace
