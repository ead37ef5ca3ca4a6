#pragma once
// Synthetic firmware and data images for the demo and the tests: the files a production run
// reads from the program folder (GDP.bin, the SORT image, DAT and BIN tables). Their
// contents are deterministic filler with the tags and version texts where the host looks
// for them; nothing in them is executable. Generated at build time, never kept as files in
// the source tree.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace sim {

inline constexpr std::size_t kImageTagOffset = 768;
inline constexpr std::size_t kImageVersionOffset = 772;

// A firmware image of `size` bytes: filler from `seed`, `tag` (4 characters) at 768 and the
// version text at 772.
std::vector<uint8_t> SyntheticFirmwareImage(std::size_t size, const char* tag, const std::string& version,
                                            uint32_t seed);

// A system firmware image as the SYS folder holds it: the header ("DVA77_FWTAG_V01", the
// code-part count and each part's load address and length), the code from 4096 on in two
// sealed parts (128 KB and 16 KB); the first part carries the system head mark "QHSSD" at
// 720 and its version text at 726 (file offset 4822).
inline constexpr std::size_t kSystemImageMarkOffset = 720;
inline constexpr std::size_t kSystemImageCodeStart = 4096;
inline constexpr uint32_t kSystemImagePartBytes[2] = {0x20000, 0x4000};
inline constexpr const char* kSystemImageVersion = "1AB00100200001SM21";
std::vector<uint8_t> SyntheticSystemImage();

// A sealed code part ends in "ZQCK" and a word that brings the sum of the part's
// little-endian 32-bit words, from its first checked byte on, to 0. The head part of an image
// leaves out its per-drive area, which the production tool fills for each drive: the first
// 4 KB of a system image (the parameter area of its head page), the first 24 KB of an
// RDT/SORT image (its download parameter image). Every other part is checked from byte 0.
// Every image the simulator hands out is sealed; the simulated boot checks every code part.
inline constexpr std::size_t kSystemHeadUnchecked = 4096;
inline constexpr std::size_t kRdtHeadUnchecked = 24576;
inline constexpr std::size_t kCodeChecksumTail = 8;
// Seals a part in place (its length a multiple of 4 and more than `unchecked` + 8; else
// unchanged).
void SealCodePart(std::span<uint8_t> part, std::size_t unchecked);
enum class CodeChecksum : uint8_t { None, Good, Wrong };
// None: no mark at the end, or a length that cannot carry one.
CodeChecksum CheckCodePart(std::span<const uint8_t> part, std::size_t unchecked);

// What the BIN tables are named after: the first four characters of the flash's short name,
// its NAND command-set code and the NPU value of its timing set.
struct SyntheticImageNames {
    std::string flashBinType = "WBG";
    unsigned opCmdType = 3;
    std::vector<unsigned> npus = {200, 266, 333};
    // The system image's file name in SYS: the flash code name of the sample settings.
    std::string sysBinName = "DOVHC#2C.bin";
};

// Writes GDP.bin, SORT/SORT.bin, the SYS image, DAT/Pattern.bin, DAT/dummy0.bin, the LDPC page tables of all four rates
// and the BIN command/op and NAND memory tables under dir. False with the failing path in error.
bool WriteSyntheticImages(const std::filesystem::path& dir, const SyntheticImageNames& names, std::string& error);

} // namespace sim
