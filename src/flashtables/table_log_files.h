#pragma once
// The table log files of a port under the program folder's "log" folder: the PFT trace of a
// remap process and the ERA/RDT/L2E/FAC dump of the list the drive reported; and the
// engineer's defect-list file QH_DEF_LIST.log.
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <span>
#include <string>

// log/<prefix>_<port>_<serial>_MMDDhhmm.log; the serial-number text goes through the safe
// file-name helper. The inheritance steps create the PFT file under the same name.
std::filesystem::path TableLogPath(const char* prefix, int port, const char* serialText, const std::tm& local);
// The port's serial-number text (empty for a port out of range).
std::string PortSerialText(int port);
// The GDP list log's prefix for a preformat mode byte: ERA, RDT, L2E or FAC.
const char* GdpListLogPrefix(uint8_t mode);

// Replaces the list in the command buffer with the entries of QH_DEF_LIST.log: clears one
// page of the buffer, then stores at most (cleared bytes / 4) - 1 entries so that the list
// ends with a zero inside the cleared area; further lines are logged and ignored.
void LoadDefectListFromFile(int port, std::span<uint8_t> cmdBuf);
// With DumpPftFile on, writes the list (BU, channel, slot order; absent dies left out) and
// its count into the port's GDP list log.
void DumpOriginalGDPList(int port, std::span<const uint8_t> list, uint8_t mode);
