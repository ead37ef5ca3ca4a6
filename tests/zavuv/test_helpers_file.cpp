/*
 * Tests the file helpers and CRC-32 on files in a temporary folder. It covers file length in bytes
 * and in rounded-up kilobytes, and reads at an offset that pad with 0xFF and append a NUL. It also
 * checks a CRC-32 against the standard check value and against itself when computed in two pieces
 * or from a large file.
 */
#include "support/temp_dir.h"
#include "zavuv/crc32.h"
#include "zavuv/file_helpers.h"

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

namespace {

TEST(FileHelpers, LengthAndLengthInKbRoundUp) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "k1", std::string(1024, 'a'));
    testsupport::WriteFile(dir / "k1p", std::string(1025, 'a'));
    testsupport::WriteFile(dir / "empty", "");
    // 1025 bytes round up to 2 KB, 1024 bytes give exactly 1 and an empty file gives 0. A missing
    // file and a folder also give 0, so 0 does not tell an empty file from an absent one.
    EXPECT_EQ(GetFileLength(dir / "k1p"), 1025u);
    EXPECT_EQ(GetFileLengthKB(dir / "k1"), 1u);
    EXPECT_EQ(GetFileLengthKB(dir / "k1p"), 2u);
    EXPECT_EQ(GetFileLengthKB(dir / "empty"), 0u);
    EXPECT_EQ(GetFileLength(dir / "missing"), 0u);
    EXPECT_EQ(GetFileLengthKB(dir / "missing"), 0u);
    EXPECT_EQ(GetFileLength(dir.path()), 0u); // a folder is not a file
}

TEST(FileHelpers, ReadFileBytesAtFillsPastTheEndWith0xFFAndTerminates) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f.bin", "ABCDEF");
    std::array<std::uint8_t, 8> buf{};
    buf.fill(0x11);
    // Reading 4 bytes at offset 4 of "ABCDEF" gives "EF", then 0xFF for the two bytes past the
    // end, then a NUL at index 4. buf[5] stays 0x11, so the buffer needs count + 1 bytes.
    ASSERT_TRUE(ReadFileBytesAt(dir / "f.bin", 4, 4, buf));
    EXPECT_EQ(buf[0], 'E');
    EXPECT_EQ(buf[1], 'F');
    EXPECT_EQ(buf[2], 0xFF);
    EXPECT_EQ(buf[3], 0xFF);
    EXPECT_EQ(buf[4], 0);
    EXPECT_EQ(buf[5], 0x11); // nothing beyond count + 1

    // An offset past the end is not an error: every byte is 0xFF and the NUL still follows.
    ASSERT_TRUE(ReadFileBytesAt(dir / "f.bin", 1000, 3, buf)); // offset far past the end
    EXPECT_EQ(std::vector<int>(buf.begin(), buf.begin() + 4), (std::vector<int>{0xFF, 0xFF, 0xFF, 0}));
}

TEST(FileHelpers, ReadFileBytesAtRefusesMissingFileAndShortBuffer) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir / "f.bin", "ABCDEF");
    std::array<std::uint8_t, 4> buf{1, 2, 3, 4};
    EXPECT_FALSE(ReadFileBytesAt(dir / "missing", 0, 2, buf));
    // Four bytes into a 4-byte buffer leaves no room for the NUL. Both refusals leave the buffer
    // unchanged.
    EXPECT_FALSE(ReadFileBytesAt(dir / "f.bin", 0, 4, buf)); // no room for the NUL
    EXPECT_EQ(buf, (std::array<std::uint8_t, 4>{1, 2, 3, 4}));
}

TEST(Crc32, KnownVectorsAndChunked) {
    const std::string check = "123456789";
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(check.data()), check.size());
    // 0xCBF43926 is the standard CRC-32 check value for "123456789", and an empty span gives 0.
    EXPECT_EQ(Crc32Buffer(bytes), 0xCBF43926u);
    EXPECT_EQ(Crc32Buffer({}), 0u);
    // The CRC of the first four bytes, passed as the second argument, carries on over the rest to
    // the same result.
    EXPECT_EQ(Crc32Buffer(bytes.subspan(4), Crc32Buffer(bytes.first(4))), 0xCBF43926u);
    EXPECT_EQ(ReflectBits(0x04C11DB7, 32), 0xEDB88320u);
    // ReflectBits reverses the low n bits: 0x3 in 4 bits is 0b0011, reversed 0b1100 = 0xC.
    EXPECT_EQ(ReflectBits(0x1, 8), 0x80u);
    EXPECT_EQ(ReflectBits(0x3, 4), 0xCu);
}

TEST(Crc32, FileLongerThanOneReadChunkAndMissingFile) {
    testsupport::TempDir dir;
    // 200,000 bytes of i × 7 + 3, so a chunked file read must match the in-memory CRC over the
    // whole buffer.
    std::string big(200000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i) {
        big[i] = static_cast<char>(i * 7 + 3);
    }
    testsupport::WriteFile(dir / "big.bin", big);
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(big.data()), big.size());
    EXPECT_EQ(GetFileCRC32(dir / "big.bin"), Crc32Buffer(bytes));
    testsupport::WriteFile(dir / "check.txt", "123456789");
    EXPECT_EQ(GetFileCRC32(dir / "check.txt"), 0xCBF43926u);
    // A missing file gives 0, the same value as an empty buffer.
    EXPECT_EQ(GetFileCRC32(dir / "missing"), 0u);
}

} // namespace
