/*
 * Edits fixed sixteen-slot arrays in place. The power-on list holds 0-based ports with 255 marking
 * a free slot; the Seq. map holds 1-based ports with 0 marking a free slot. Enter, Remove and Pack
 * keep the list, Align copies the packed list into the map, CheckDevicePortNum rebuilds the map
 * from the panels' texts, and AssignDiskLetters picks copy-image letters. Each change is logged.
 */
#include "app/power_on_order.h"

#include "zavuv/log.h"

#include <algorithm>
#include <charconv>

// The scan stops at the first free slot, so the already-present check sees the whole list only
// when it is packed, as Pack and Remove leave it.
void PowerOnSeqEnter(std::span<uint8_t, kSeqSlotCount> seq, int port) {
    for (int k = 0; k < kSeqSlotCount; ++k) {
        if (seq[k] == port) {
            LogPrint("port %d already set %d \n", port + 1, k);
            return;
        }
        if (seq[k] == kPowerOnFree) {
            seq[k] = static_cast<uint8_t>(port);
            LogPrint("port %d set %d \n", port + 1, k);
            return;
        }
    }
}

void PowerOnSeqPack(std::span<uint8_t, kSeqSlotCount> seq) {
    // stable_partition keeps the order of the ports: {3,255,1,255,...} becomes {3,1,255,...}.
    const auto end = std::stable_partition(seq.begin(), seq.end(), [](uint8_t v) { return v != kPowerOnFree; });
    std::fill(end, seq.end(), kPowerOnFree);
}

void PowerOnSeqRemove(std::span<uint8_t, kSeqSlotCount> seq, int port) {
    std::replace(seq.begin(), seq.end(), static_cast<uint8_t>(port), kPowerOnFree);
    PowerOnSeqPack(seq);
}

void PowerOnSeqAlign(std::span<uint8_t, kSeqSlotCount> seq, std::span<uint8_t, kSeqSlotCount> devicePortNum,
                     bool byPortMapping, bool powerOnSeq, bool pinMapping) {
    PowerOnSeqPack(seq);
    if (!byPortMapping || !powerOnSeq || pinMapping)
        return;
    for (int k = 0; k < kSeqSlotCount; ++k) {
        // For example, the list {3,1,255,...} gives the map {4,2,0,...}.
        devicePortNum[k] = seq[k] == kPowerOnFree ? 0 : static_cast<uint8_t>(seq[k] + 1);
        LogPrint("UI EnPowerOnSeq ##################### DevicePortNum[%d] =  %d \n", k, devicePortNum[k]);
    }
}

// A port that is already in any slot returns 1 and nothing changes; otherwise the first slot
// holding 0 takes it.
int AssignDevice2PortNum(std::span<uint8_t, kSeqSlotCount> devicePortNum, int port) {
    if (std::find(devicePortNum.begin(), devicePortNum.end(), port) != devicePortNum.end())
        return 1;
    const auto free = std::find(devicePortNum.begin(), devicePortNum.end(), 0);
    if (free == devicePortNum.end())
        return 0;
    *free = static_cast<uint8_t>(port);
    LogPrint("[jeb] AssignDevice2PortNum - Port %d to Device[%d] =  \n", port,
             static_cast<int>(free - devicePortNum.begin()) + 1);
    for (int k = 0; k < kSeqSlotCount; ++k)
        LogPrint("[jeb] AssignDevice2PortNum - AP_INIState.DevicePortNum[%d] = Port %d \n", k, devicePortNum[k]);
    return 1;
}

// The map is built locally and copied out only after every text passes, so a failure leaves
// devicePortNum untouched. Only the first 128 entries are read, and a slot stores the entry's
// index + 1: entry 2 with text "5" sets slot 4 to 3, and a second entry with "5" makes the result
// 0.
int CheckDevicePortNum(std::span<const SeqEntry> ports, bool byPortMapping,
                       std::span<uint8_t, kSeqSlotCount> devicePortNum) {
    uint8_t map[kSeqSlotCount] = {};
    if (byPortMapping) {
        const std::size_t count = std::min<std::size_t>(ports.size(), 128);
        for (std::size_t i = 0; i < count; ++i) {
            if (!ports[i].connected)
                continue;
            const std::string& t = ports[i].text;
            int n = 0;
            // Checking that the parse reaches the end rejects texts such as "5a" and " 5".
            const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
            // A text that is not a whole number ends the check before anything is written.
            if (t.empty() || ec != std::errc() || end != t.data() + t.size())
                return 0;
            if (n < 1 || n > kSeqSlotCount || map[n - 1] != 0)
                return 0;
            map[n - 1] = static_cast<uint8_t>(i + 1);
        }
    }
    for (int k = 0; k < kSeqSlotCount; ++k) {
        devicePortNum[k] = map[k];
        LogPrint("[jeb] CheckDevicePortNum - Device2Port[%d] = Port %d \n", k + 1, map[k]);
    }
    return 1;
}

// Entries are done in port order, so each later entry sees the letters already given to earlier
// ones. Letters of ineligible entries are kept and also count as held, while an entry's own old
// letter does not. When G..Z are all held, the loop ends with 'Z' left in the entry.
void AssignDiskLetters(std::span<char, 128> letters, std::span<const bool, 128> eligible) {
    for (int i = 0; i < 128; ++i) {
        if (!eligible[i])
            continue;
        LogPrint("######### - %d\n", i);
        for (char c = 'G'; c <= 'Z'; ++c) {
            letters[i] = c;
            bool held = false;
            for (int o = 0; o < 128 && !held; ++o)
                held = o != i && letters[o] == c;
            if (!held)
                break;
        }
    }
    for (int i = 0; i < 128; ++i)
        if (eligible[i])
            LogPrint("######### - tbl_DiskLetter[%d] is %c\n", i, letters[i]);
}
