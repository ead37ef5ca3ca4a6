#pragma once
// The SPI engineering actions' per-port work: an image written page by page into the
// controller's SPI flash (T 2, Program SPI) and the SPI erase. The controller must run GDP,
// whose programs serve these commands. Each runs on the thread that holds the port's device
// lock; none shows anything.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mprun {

inline constexpr uint32_t kSpiPageBytes = 512;
// The page count travels as a 16-bit number.
inline constexpr uint64_t kSpiMaxPages = 65535;

// An SPI image read whole before any port is touched. refusal is set (and bytes empty) when
// the file is missing, unreadable, empty or holds more pages than can be counted.
struct SpiImage {
    std::vector<uint8_t> bytes;
    std::string refusal;
};
SpiImage ReadSpiImage(const std::filesystem::path& file);

struct SpiPage {
    uint32_t offset = 0; // SPI byte offset, also the offset in the image
    uint32_t length = 0; // bytes of the image in this page (the last one may be short)
};
// The pages of an image of size bytes, in order.
std::vector<SpiPage> SpiPages(uint64_t size);

enum class SpiWriteStep {
    Written,     // every page was written
    ReadFailed,  // the SPI read before the erase failed: nothing erased
    EraseFailed, // the erase failed: nothing written
    PageFailed,  // a page write failed: the later pages of this port were not sent
    NotSent,     // the port's path cannot carry the SPI writes: nothing was sent
};
struct SpiWriteResult {
    SpiWriteStep step = SpiWriteStep::Written;
    int failedPage = -1; // 0-based, PageFailed only
    std::string notSent; // NotSent only: why
};
// Read check, whole erase, then the image page by page, each page padded with 0xFF.
SpiWriteResult WriteSpiImageToPort(int port, std::span<const uint8_t> image);
// What the operator reads about a port that was not written ("Read SPI fail", ...).
std::string SpiWriteFailureText(const SpiWriteResult& r);

enum class SpiEraseResult {
    NotGdp, // the controller does not run GDP: nothing sent
    Erased,
    Failed,
};
SpiEraseResult EraseSpiOnPort(int port);

} // namespace mprun
