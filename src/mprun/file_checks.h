#pragma once
// The firmware and data file checks before a run, without the window: which SYS and sort
// images the chosen flash calls for, what their headers say (into AP_FwSet, AP_Param,
// AP_Bins and the run settings), GDP.bin's state and the single data files under DAT.
// Each returns what the window shows: status-bar texts, messages for "Error" boxes and
// log-only warnings. The LDPC and command/operation tables are checked by
// zavuv/firmware_files.h, after CheckSettingFileNames has accepted their setting names.
#include "mprun/sys_image_head.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

struct GdpSourceFiles;

namespace mprun {

// The first kSysHeadSize bytes of a file, 0xFF past its end; nothing when it cannot be read.
std::optional<std::vector<uint8_t>> ReadSysImageFileHead(const std::filesystem::path& path);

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
// The same from its source files already read (see gdp_image_cache.h); null reads them here.
GdpImageCheck CheckGdpImage(bool loadImage, const GdpSourceFiles* files);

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
