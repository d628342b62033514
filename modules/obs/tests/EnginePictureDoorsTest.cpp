// Every door a picture from outside passes, the programs' and the engine's, keeps one
// rule: a file whose headers cannot be weighed is refused, not decoded with its work
// unknown. The files are refused ones written in a form the weigher does not read and
// the decoders do (a TIFF's numbers as SLONG, a stray byte after a JPEG's start).
#include "EngineFixture.h"
#include "EngineOutputSupport.h"
#include "HostilePictureBytes.h"
#include "HostilePictureFiles.h"
#include "OutsidePicture.h"
#include "PictureWeigh.h"
#include <QBuffer>
#include <QFile>
#include <gtest/gtest.h>

namespace {

const ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CEngineEnvironment(L"20097"));

// The TIFF with the type of each entry whose tag is in tags written as SLONG (9),
// which libtiff reads as it reads a LONG.
QByteArray WithSlongTags(QByteArray tiff, std::initializer_list<unsigned> tags)
{
    auto u16 = [&](int at) { return (unsigned)(uint8_t)tiff[at] | ((unsigned)(uint8_t)tiff[at + 1] << 8); };
    const int ifd = 8, entries = (int)u16(ifd);
    for (int i = 0; i < entries; ++i) {
        const int entry = ifd + 2 + 12 * i;
        for (unsigned tag : tags)
            if (u16(entry) == tag) {
                tiff[entry + 2] = 9;
                tiff[entry + 3] = 0;
            }
    }
    return tiff;
}

// The JPEG with one 00 after its FF D8, which libjpeg and Qt's reader step over.
QByteArray WithAByteAfterTheStart(const QByteArray& jpeg)
{
    return jpeg.left(2) + QByteArray(1, '\0') + jpeg.mid(2);
}

QByteArray ReadAll(const std::string& path)
{
    QFile file(QString::fromStdString(path));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

stPictureWeight Weigh(const QByteArray& bytes, const std::wstring& name)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return WeighPictureHeaders(&buffer, name);
}

class EnginePictureDoors : public CEngineTest {
protected:
    void UseScene()
    {
        ASSERT_GE(core->AddScene(L"门"), 0);
        ASSERT_EQ(core->SelectScene(L"门"), 1);
    }
};

TEST_F(EnginePictureDoors, WhatCannotBeWeighedIsRefusedByEveryDoor)
{
    const std::string scans = folder + "/scans5000.jpg";
    ASSERT_TRUE(hostile_pictures::WriteJpegOfScans(scans, 1024, 5000));
    const std::string tiles = hostile_pictures::TiledTiff(4096, 16, 200);
    const struct {
        const char* why;
        const char* file;
        QByteArray refused;      // the file as the weigher reads it: refused
        QByteArray unweighable;  // the same in a form it does not read
    } cases[] = {
        {"a TIFF of 65,536 tiles, its tile tags SLONG", "tiles.tif", QByteArray::fromStdString(tiles),
         WithSlongTags(QByteArray::fromStdString(tiles), {322, 323})},
        {"a JPEG of 5,000 scans, one 00 after FF D8", "scans.jpg", ReadAll(scans), WithAByteAfterTheStart(ReadAll(scans))},
        {"a TIFF of 8192 x 8192, its size SLONG", "large.tif", hostile_bytes::TiffOf({{256, 4, 8192}, {257, 4, 8192}}, 8192),
         WithSlongTags(hostile_bytes::TiffOf({{256, 4, 8192}, {257, 4, 8192}}, 8192), {256, 257})},
        {"a JPEG hiding a 65000 x 65000 frame, one 00 after FF D8", "hidden.jpg",
         hostile_bytes::JpegHidingAFrame(65000, 65000),
         WithAByteAfterTheStart(hostile_bytes::JpegHidingAFrame(65000, 65000))},
    };
    UseScene();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        const std::wstring name = Widen(c.file);
        ASSERT_FALSE(c.refused.isEmpty());
        stPictureVerdict original = JudgePictureWeight(Weigh(c.refused, name));
        EXPECT_NE(original.refusal, EPictureRefusal::None) << "the original is refused";
        EXPECT_NE(original.refusal, EPictureRefusal::NotAPicture) << "the original is weighed";
        EXPECT_EQ(JudgePictureWeight(Weigh(c.unweighable, name)).refusal, EPictureRefusal::NotAPicture);

        const std::string path = folder + "/" + c.file;
        ASSERT_TRUE(hostile_pictures::WriteBytes(path, c.unweighable.toStdString()));
        // The programs' door, from bytes and from the file.
        QString why;
        EXPECT_TRUE(DecodeOutsidePicture(c.unweighable, name, stOutsidePictureAsk(), &why).isNull());
        EXPECT_TRUE(why.startsWith("cannot be weighed")) << why.toStdString();
        why.clear();
        EXPECT_TRUE(DecodeOutsidePictureFile(Widen(path), stOutsidePictureAsk(), &why).isNull());
        EXPECT_TRUE(why.startsWith("cannot be weighed")) << why.toStdString();
        // The engine's door.
        EXPECT_STREQ(core->AddImageSource(Widen(path).c_str(), 100, false, 0, 0, 0, 0), L"");
        EXPECT_TRUE(EngineLogContains(folder, L"OBS picture refused: " + Widen(path) + L" cannot be weighed"));
    }
}

} // namespace
