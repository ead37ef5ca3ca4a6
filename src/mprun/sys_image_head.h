#pragma once
// The head of a SYS firmware image: the header record, the code-bank table, the version
// text and the customer id, read from the file's first bytes (bytes past a short file's end
// read as 0xFF), and what the checks derive from the version text.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace mprun {

#pragma pack(push, 1)
struct SysBinCodeEntry {
    uint32_t dwOffset; // load address in controller memory
    uint32_t dwLenth;  // length in bytes
};
// The first 144 bytes of a SYS image.
struct SysBinHeaderParam {
    char abMark[15]; // "DVA77_FWTAG_V01"
    uint8_t bCodeCount;
    SysBinCodeEntry SysBinCodeMap[16];
};
#pragma pack(pop)
static_assert(sizeof(SysBinHeaderParam) == 144);
static_assert(offsetof(SysBinHeaderParam, bCodeCount) == 15);
static_assert(offsetof(SysBinHeaderParam, SysBinCodeMap) == 16);
static_assert(offsetof(SysBinHeaderParam, SysBinCodeMap[1].dwLenth) == 28);

inline constexpr char kSysBinTag[] = "DVA77_FWTAG_V01";
inline constexpr std::size_t kSysCodeBankOffset = 1520;
inline constexpr std::size_t kSysCodeBankEntryOffset = 1536;
inline constexpr std::size_t kSysCodeStart = 4096;
inline constexpr std::size_t kSysVersionOffset = 4822;
inline constexpr std::size_t kSysVersionSize = 18;
inline constexpr std::size_t kSysCustomerIdOffset = 5136;
inline constexpr std::size_t kSysHeadSize = kSysCustomerIdOffset + 4; // every field the check reads
inline constexpr std::size_t kSortVersionOffset = 772;
inline constexpr int kMaxSysBins = 16;
inline constexpr int kMaxCodeBanks = 160;

struct SysCodeBank {
    uint16_t wFirstPage = 0;
    uint16_t wLastPage = 0;
};

// What a SYS image's head says. refusal is set when the header cannot describe a usable
// image (more bins or banks than the maps hold, banks without code); nothing of it is used
// then.
struct SysImageHead {
    bool tagOk = false;
    SysBinHeaderParam header{};
    std::string version; // up to the first NUL of the 18 bytes at 4822
    uint32_t customerId = 0;
    uint8_t codeBankCount = 0;
    std::array<SysCodeBank, kMaxCodeBanks> banks{};
    std::string refusal;
};

// Reads the head of a SYS image. head is the file's first bytes; the bytes past its end
// read as 0xFF (a short file). Banks are read only when withCodeBanks is set.
SysImageHead ReadSysImageHead(std::span<const uint8_t> head, bool withCodeBanks);

// "AB12CD34.bin (2.A1.B2C.3D4.E5F6G.7H.21)" of a version text.
std::string SysFwDisplayText(const std::string& fileName, const std::string& version);
// Character 1 and characters 17-18 as decimal numbers; a non-digit gives 0 and a warning.
struct SysFwVersionNumbers {
    int svnMajor = 0;
    int ifVersion = 0;
    std::vector<std::string> warnings;
};
SysFwVersionNumbers ParseSysFwVersion(const std::string& version);
// The wear thresholds of EnSwThrAuto: {wSWLThreshold, wswith_ec_Threshold}, or nothing when
// the rule does not apply; a flash kind 3 "N18A" part keeps the other value as it was.
struct WearThresholds {
    std::optional<uint16_t> swl;
    std::optional<uint16_t> withEc;
};
WearThresholds AutoWearThresholds(unsigned peCycle, int ifVersion, int flashKind, const std::string& flashUniName);

} // namespace mprun
