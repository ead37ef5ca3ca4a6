#pragma once
// The whole-info page of the sorting-log tests: serial, thresholds, SFR values, the firmware
// versions and a run time. The version text at byte 64 and the die results are each test's.
#include <cstdint>
#include <cstring>
#include <vector>

inline std::vector<uint8_t> SortingWholeInfoPage() {
    std::vector<uint8_t> page(16384, 0);
    std::memcpy(page.data() + 16, "VDRSLT0001", 10);
    page[174] = 0x99;
    page[1280] = 3;
    page[1281] = 0x34;
    page[1282] = 0x12;
    std::memcpy(page.data() + 4656, "DOZ-1.02.03", 11);
    std::memcpy(page.data() + 4672, "GDP-2.01", 8);
    std::memcpy(page.data() + 4688, "SIM-BURNIN-RUN-1", 16);
    page[8] = 0x40; // run ticks
    page[9] = 0x9F;
    page[10] = 0x05;
    return page;
}
