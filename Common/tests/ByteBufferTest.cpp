// The reply buffer: doubling growth from 256 bytes, exact length, content kept.
#include "ByteBuffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(ByteBuffer, StartsEmptyWith256Bytes)
{
    // Three bytes-held states matter in these tests: the length starts at 0 while an array of 256
    // bytes is already there.
    CByteBuffer buffer;
    EXPECT_EQ(0, buffer.GetSize());
    EXPECT_EQ(256, buffer.GetCapacity());
}

TEST(ByteBuffer, CapacityDoublesUntilTheLengthFits)
{
    struct stCase {
        int bytes;
        int capacity;
    } cases[] = {
        {1, 256}, {256, 256},       // fits the first array
        {257, 512}, {300, 512},     // one doubling
        {1024, 1024}, {1025, 2048}, // just past a power of two
    };
    for (const stCase& c : cases) {
        // A fresh buffer for each case, because capacity once grown stays. 1025 bytes take three
        // doublings: 256, 512, 1024, 2048.
        CByteBuffer buffer;
        std::string bytes((size_t)c.bytes, 'q');
        EXPECT_EQ(c.bytes, buffer.Append(bytes.data(), c.bytes));
        EXPECT_EQ(c.bytes, buffer.GetSize());
        EXPECT_EQ(c.capacity, buffer.GetCapacity()) << c.bytes << " bytes";
    }
}

TEST(ByteBuffer, PiecesKeepTheirOrderAcrossGrowth)
{
    CByteBuffer buffer;
    std::string expected;
    // Ten pieces of 2 bytes, ninety of 3 and a hundred of 4 make 20 + 270 + 400 = 690 bytes, so
    // the content is carried over at 256 and again at 512.
    for (int i = 0; i < 200; ++i) {
        std::string piece = std::to_string(i) + ";";
        expected += piece;
        EXPECT_EQ((int)expected.size(), buffer.Append(piece.data(), (int)piece.size()));
    }
    EXPECT_EQ(expected, std::string(buffer.GetData(), (size_t)buffer.GetSize()));
    EXPECT_EQ(1024, buffer.GetCapacity());   // 690 bytes
}

TEST(ByteBuffer, ResizeNeverShrinks)
{
    CByteBuffer buffer;
    // 600 passes 256 and 512, so the capacity settles at 1024 and must still be there after the
    // length drops to 10.
    buffer.Resize(600);
    EXPECT_EQ(1024, buffer.GetCapacity());
    buffer.Resize(10);
    EXPECT_EQ(10, buffer.GetSize());
    EXPECT_EQ(1024, buffer.GetCapacity());
    EXPECT_EQ(10, buffer.Append("x", 0));   // nothing appended, the length stays
}
