#pragma once
// The firmware and data file checks before a run, without the window: which SYS and sort
// images the chosen flash calls for, what their headers say (into AP_FwSet, AP_Param,
// AP_Bins and the run settings), GDP.bin's state and the single data files under DAT.
// Each returns what the window shows: status-bar texts, messages for "Error" boxes and
// log-only warnings. The LDPC and command/operation tables are checked by
// zavuv/firmware_files.h, after CheckSettingFileNames has accepted their setting names.
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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
// The first kSysHeadSize bytes of a file, 0xFF past its end; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadSysImageFileHead(const std::filesystem::path& path);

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

// The PE cycle value of the check: [FwSetting] PECycle, or the flash's own when it is 0xFFFF.
unsigned SysImagePECycle();

// Everything BinFileChkClick shows and keeps after the window has applied the flash choice.
struct SysImageCheck {
    std::string sysBinName; // SysBinName
    std::string sysPath;    // exe folder + SYS + name
    bool sysFound = false;
    std::string sysFwVersion;             // SysFwVersion
    int svnMajor = 0;                     // SVN_MajorVersion
    int ifVersion = 0;                    // IFVersion
    std::string sysPanel;                 // status bar panel 1
    std::string sortBinName;              // SortBinName
    std::string sortFwVersion;            // SortFwVersion
    std::optional<std::string> sortPanel; // status bar panel 3; nothing: keeps its text
    std::string refusal;                  // for an "Error" box; the code maps were emptied
    std::vector<std::string> warnings;    // logged and listed (wrong tag, version digits)
};
// Steps after the flash records were derived: dummy-bin flags, image names and paths, the
// SYS header into the code maps, version texts, wear thresholds, customer id, code banks,
// the sort image.
SysImageCheck CheckSysAndSortImages(const std::filesystem::path& programFolder, unsigned peCycle);

// Status bar panel 2: "GDP.bin (1.23.456)".
std::string GdpStatusText(const std::string& gdpPath, const std::string& gdpVersion);

// GDP.bin: its path and version; loaded into gGdpImage only when loadImage is set (the
// window's first show pass has finished). messages are for "Error" boxes.
struct GdpImageCheck {
    std::string path;
    std::string version;
    bool found = false;
    bool loaded = false;
    std::vector<std::string> messages;
};
GdpImageCheck CheckGdpImage(bool loadImage);

// The single data files.
enum class DataFile { OPAL, Dummy, RsaPubKey, ROWC, CERT };
struct DataFileCheck {
    bool found = false;
    std::string path;
    std::string message; // for an "Error" box when missing
};
// Builds the path into its AP_Param field, tests it, logs, and for the public key reads
// its 256 bytes into AP_FwSet (a shorter or unreadable file keeps the old key).
DataFileCheck CheckDataFile(DataFile which);

// Empty when LDPCFile1/2 and the seven command/op table names are plain file names, else
// the refusal for an "Error" box (a folder separator or ".." in a setting).
std::string CheckSettingFileNames();

// "The "%s" file cann't be found!\n"
std::string MissingFileMessage(const std::string& name);

} // namespace mprun
