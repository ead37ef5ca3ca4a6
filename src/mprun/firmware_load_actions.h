#pragma once
// The firmware-loading engineering actions' per-port work: the loader jump, the GDP load,
// the SORT/RDT/TEST image load and the code parts of a chosen SYS image. Each runs on the
// thread that holds the port's device lock; none shows anything.
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace mprun {

inline constexpr std::size_t kCodePartBufferSize = 0x3C000;
inline constexpr std::size_t kActionWorkBufferSize = 0x20000;

struct CodePart {
    uint32_t fileOffset = 0; // where the part begins in the file
    uint32_t address = 0;    // controller memory address
    uint32_t length = 0;
};

// The code parts of a SYS image from its first 144 bytes and the file's size. refusal is
// set (and parts empty) when the header allows no safe load: more than 16 parts, a part
// longer than the part buffer or one that ends past the file.
struct CodeImagePlan {
    std::string mark;
    std::vector<CodePart> parts;
    std::string refusal;
};
CodeImagePlan PlanCodeImage(std::span<const uint8_t> head, uint64_t fileSize);
// Reads the head of file and plans it; a file that cannot be read is refused.
CodeImagePlan PlanCodeImageFile(const std::filesystem::path& file);
// Puts the plan into the code map of AP_FwSet.
void StoreCodeMap(const CodeImagePlan& plan);

struct CodeChunk {
    uint32_t pos = 0;     // offset in the part
    uint32_t sectors = 0; // whole 512-byte sectors sent from pos
};
// The writes of one part of length bytes in chunks of chunkBytes.
std::vector<CodeChunk> CodeChunks(uint32_t length, uint32_t chunkBytes);

// The result of loading the code parts into one port.
struct CodeLoadResult {
    bool loaderReached = true; // false: the jump to the loader failed and the action stops
    std::vector<int> failedParts;
    bool fileFailed = false; // the file could not be reopened: the rest of the parts skipped
    bool started = false;    // the jump into program RAM answered
};
// Loader if needed, every part in chunks (dumped as "CodePart_%d.raw"), then the jump into
// program RAM, also after a failed part.
CodeLoadResult LoadCodeParts(int port, const std::filesystem::path& file, const CodeImagePlan& plan);

// Vendor commands on, logging the outcome; the work goes on either way.
bool EnableVendorCommandsLogged(int port);
void JumpToLoaderOnPort(int port);
void LoadGdpOnPort(int port);
// SORT: VP_LoadSORT of AP_Param.sTestBin; otherwise VP_LoadRDT (T 4, Load TEST bin).
bool LoadTestImageOnPort(int port, bool sort);

} // namespace mprun
