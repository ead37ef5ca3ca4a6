#pragma once
// The firmware's parameter block, read from controller memory and saved per port.
#include <cstddef>
#include <filesystem>

namespace mprun {

inline constexpr std::size_t kDpdOffset = 944;
inline constexpr std::size_t kDpdSize = 540;

// "DPD_Dump_%02d.raw" with the 1-based port number.
std::filesystem::path DpdDumpName(int port);
// Reads the first 4096 bytes of memory type 3 and writes the block at 944 to folder's
// DpdDumpName (always, whatever the dump switch; the switch is put back). False when the
// read failed: nothing written.
bool DumpDpd(int port, const std::filesystem::path& folder);

} // namespace mprun
