#pragma once
// The dated result folder of one retrieval under "Sorting_Log" and its sub-folders. The serial
// and the NAND index texts come from the drive and the operator: they go into the name only
// as safe file-name components.
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

inline constexpr std::size_t kResultPathMax = 200;

struct ResultFolderOptions {
    bool enNandIndex = false; // [RDT] EnNandIndex
    bool dirSkipSN = false;   // [RDT] DirSkipSN
    bool dumpRaw = false;     // [RDT] DumpRAWFile: Raw_Data
};

// The serial as it appears in names: empty stays empty, else at most 48 safe characters.
std::string SerialNameComponent(std::string_view serial);
// The result folder's own name (without the root): MMDD_hhmmss_PortNN[_SN][_i1_i3_i2_i4].
std::string ResultFolderName(const std::tm& local, int port, std::string_view serial, const ResultFolderOptions& o);

struct ResultTree {
    int failure = -1;                 // -1 none, else the step 0..11 that failed
    std::filesystem::path failedPath; // the folder that step could not make
    std::filesystem::path folder, rawData, eccInfo, allBadBlock, factoryOk, sortingLogOk, factoryNg, sortingLogNg;
};
// Creates root/Sorting_Log, the result folder and its sub-folders in order; stops at the first
// failure. The whole folder path (absolute, in bytes) may be at most 200.
ResultTree CreateResultTree(const std::filesystem::path& programDir, const std::tm& local, int port,
                            std::string_view serial, const ResultFolderOptions& o);
// The operator's message of a failed step (empty for 03 and out of range).
const char* CreateDirMessage(int failure);
