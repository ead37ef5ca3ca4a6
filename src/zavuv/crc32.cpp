/*
 * Computes CRC-32 values. Buffers go to platform::Crc32 together with a running value, and a file
 * is read in 64 KiB chunks whose CRCs are chained through that value. ReflectBits mirrors the low
 * bits of a word.
 */
#include "zavuv/crc32.h"

#include "platform/crc32.h"
#include "zavuv/log.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

// Bit i moves to bit bits-1-i, and bits above the width are dropped. For example, 0b0011 with bits
// 4 gives 0b1100.
constexpr std::uint32_t Reflect(std::uint32_t value, int bits) {
    std::uint32_t result = 0;
    for (int i = 0; i < bits; ++i) {
        if (value & (1u << i)) {
            result |= 1u << (bits - 1 - i);
        }
    }
    return result;
}

// Lets unique_ptr close the file on every return path.
struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

} // namespace

std::uint32_t ReflectBits(std::uint32_t value, int bits) {
    // A width outside 1-32 gives 0, which keeps every shift in Reflect between 0 and 31.
    if (bits < 1 || bits > 32) {
        return 0;
    }
    return Reflect(value, bits);
}

std::uint32_t Crc32Buffer(std::span<const std::uint8_t> data, std::uint32_t crc) {
    return platform::Crc32(data, crc);
}

std::uint32_t GetFileCRC32(const std::filesystem::path& path) {
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) {
        return 0;
    }
    std::vector<std::uint8_t> chunk(std::size_t{64} * 1024);
    std::uint32_t crc = 0;
    std::size_t got = 0;
    while ((got = std::fread(chunk.data(), 1, chunk.size(), file.get())) > 0) {
        crc = Crc32Buffer(std::span(chunk.data(), got), crc);
    }
    // A read error is only logged; the CRC of the bytes read before it is still returned.
    if (std::ferror(file.get())) {
        LogPrint("GetFileCRC32: read error in %s\n", path.c_str());
    }
    return crc;
}
