#pragma once
// The firmware's parameter block, read from controller memory and saved per port.
#include <cstddef>
#include <filesystem>
#include <string>

namespace mprun {

inline constexpr std::size_t kDpdOffset = 944;
inline constexpr std::size_t kDpdSize = 540;

// "DPD_Dump_%02d.raw" with the 1-based port number.
std::filesystem::path DpdDumpName(int port);
// Reads the first 4096 bytes of memory type 3 and writes the block at 944 to folder's
// DpdDumpName (always, whatever the dump switch). False when the read failed (why stays
// empty) or the file could not be written whole (why names the file and the reason; no short
// file is left).
bool DumpDpd(int port, const std::filesystem::path& folder, std::string& why);

} // namespace mprun
