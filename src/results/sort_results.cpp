/*
 * Reads the drive's result-block table with the GDP scan command and unpacks it into the channel
 * by die-slot array. CheckSortingResult only adds a log line before the scan.
 */
#include "results/sort_results.h"

#include "zavuv/gdp_program.h"
#include "zavuv/log.h"

#include <cstring>
#include <vector>

bool ScanResultBlocks(uint8_t port, ResultBlockTable& table) {
    for (auto& row : table)
        row.fill(0);
    std::vector<uint8_t> list(512, 0);
    uint8_t status = 0;
    if (!VA_GDP_ScanRsltBlk(port, list.data(), &status)) {
        LogPrint("Port(%d) result-block scan failed\n", port + 1);
        return false;
    }
    // The reply holds the table as 16-bit little-endian block numbers, channel by channel.
    for (std::size_t c = 0; c < kResultChannels; ++c)
        for (std::size_t d = 0; d < kResultDieSlots; ++d) {
            // Each entry is two bytes; for example, channel 1, slot 3 reads bytes (1*16+3)*2 = 38
            // and 39.
            const std::size_t at = (c * kResultDieSlots + d) * 2;
            table[c][d] = static_cast<uint16_t>(list[at] | list[at + 1] << 8);
        }
    return true;
}

bool CheckSortingResult(uint8_t port, ResultBlockTable& table) {
    LogPrint("Port(%d)    CheckSortingResult\n", port + 1);
    return ScanResultBlocks(port, table);
}
