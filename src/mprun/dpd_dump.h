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
// DpdDumpName (always, whatever the dump switch), saved whole as the station saves its files.
// False when the read failed (why stays empty) or the file could not be saved (why names the
// file and the reason; what stood at the name is left as it was).
bool DumpDpd(int port, const std::filesystem::path& folder, std::string& why);

} // namespace mprun
