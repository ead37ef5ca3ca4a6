/*
 * Builds the names of a port's table log files, fills a command buffer from the engineer's
 * defect-list file, and dumps the drive's list sorted by unit and die. TableLogPath,
 * PortSerialText and GdpListLogPrefix together supply the dump's file name.
 */
#include "flashtables/table_log_files.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <vector>

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/run_state.h"
#include "records/switches.h"
#include "tableformat/table_geometry.h"
#include "tableformat/table_records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"

std::string PortSerialText(int port) {
    // Checking the port range first keeps AP_Instance from being indexed out of bounds.
    if (port < 0 || port >= kApPortCount)
        return {};
    const char* text = AP_Instance[port].sSerialNum;
    // strnlen stops at the array end, so a serial that fills the whole field without a terminator
    // still gives a bounded string.
    return {text, strnlen(text, sizeof AP_Instance[port].sSerialNum)};
}

std::filesystem::path TableLogPath(const char* prefix, int port, const char* serialText, const std::tm& local) {
    char tail[32];
    // tm_mon counts from 0, hence +1: March 5 at 14:07 gives "_03051407.log".
    std::snprintf(tail, sizeof tail, "_%02d%02d%02d%02d.log", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min);
    const std::string serial = platform::SafeFileNameComponent(serialText ? serialText : "");
    const std::string name = std::string(prefix) + "_" + std::to_string(port) + "_" + serial + tail;
    return platform::ProgramDir() / "log" / name;
}

const char* GdpListLogPrefix(uint8_t mode) {
    // The bits are tested in this order, so mode 0x21 gives ERA and 0x24 gives RDT.
    if (mode & 0x01)
        return "ERA";
    if (mode & 0x20)
        return "RDT";
    if (mode & 0x04)
        return "L2E";
    return "FAC";
}

void LoadDefectListFromFile(int port, std::span<uint8_t> cmdBuf) {
    (void)port;
    const TableGeometry geo = CaptureTableGeometry(RunINIState());
    // Only one page, or the whole buffer if that is smaller, is cleared and filled.
    const std::size_t cleared = std::min<std::size_t>(std::size_t(geo.ucSectorPerPage) * 512, cmdBuf.size());
    std::memset(cmdBuf.data(), 0, cleared);
    platform::SleepMs(10);
    const std::filesystem::path path = platform::ProgramDir() / "QH_DEF_LIST.log";
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (!f) {
        LogPrint("Load File Fail\n");
        return;
    }
    LogPrint("Load From File\n");
    // One 4-byte slot is held back as the zero terminator: a 16 KB page gives 4096 slots and 4095
    // entries, and fewer than 4 cleared bytes give none.
    const std::size_t maxEntries = cleared / 4 > 0 ? cleared / 4 - 1 : 0;
    std::size_t n = 0;
    unsigned value = 0;
    // Reading stops at the end of file or the first token that is not hex; values past the limit
    // are logged but never stored.
    while (std::fscanf(f, "%X", &value) == 1) {
        if (n >= maxEntries) {
            LogPrint("%08X ignored: the list is full (%d entries)\n", value, int(maxEntries));
            continue;
        }
        LogPrint("%08X\n", value);
        const uint32_t rec = value;
        std::memcpy(cmdBuf.data() + 4 * n, &rec, sizeof rec);
        ++n;
    }
    std::fclose(f);
}

void DumpOriginalGDPList(int port, std::span<const uint8_t> list, uint8_t mode) {
    if (!DumpPftFile.load(std::memory_order_relaxed))
        return;
    const AP_INIState_T& ini = RunINIState();
    const TableGeometry geo = CaptureTableGeometry(ini);
    LogPrint("PFT MODE=0x%X\n", mode);
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    const std::filesystem::path path = TableLogPath(GdpListLogPrefix(mode), port, PortSerialText(port).c_str(), local);
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    std::FILE* f = std::fopen(path.c_str(), "w");
    if (!f) {
        LogPrint("1. Create File Fail. errno=%d\n", errno);
        return;
    }
    LogPrint("===[%d] Original GDP List===\n", port);
    struct Item {
        uint16_t unit;
        uint8_t chBank;
        std::size_t index;
        uint32_t rec;
    };
    std::vector<Item> items;
    // The walk stops at the first zero record or the last whole 4-byte record, and records of
    // absent dies are dropped.
    for (std::size_t i = 0; i + 4 <= list.size(); i += 4) {
        uint32_t rec;
        std::memcpy(&rec, list.data() + i, sizeof rec);
        if (rec == 0)
            break;
        if (geo.Present(BadRecChannel(rec), BadRecSlot(rec)))
            items.push_back({BadRecUnit(rec), BadRecChBank(rec), i, rec});
    }
    // Channel in bits 6-7 and slot in bits 0-5: the byte orders channel, then slot.
    std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) {
        // stable_sort keeps list order among records with equal unit and channel/slot byte.
        return a.unit != b.unit ? a.unit < b.unit : a.chBank < b.chBank;
    });
    // With bit 0x01 set, the file is still created and truncated but gets no lines.
    const bool on = (ini.wDisableDozLog & 0x01) == 0;
    for (const Item& it : items)
        if (on)
            LogPrintPft(f, "%08X\n", it.rec);
    if (on)
        LogPrintPft(f, "\nCOUNT=%d\n", int(items.size()));
    std::fclose(f);
}
