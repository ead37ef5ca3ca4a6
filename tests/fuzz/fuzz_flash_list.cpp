// Arbitrary bytes as Flash.ini: never a crash or an overrun; a failed load leaves the list
// in force, a good one stays within the table's limits and its vendor ranges ascend.
#include "settings/flash_list.h"
#include "settings/notifier.h"
#include "settings/profile_ini.h"

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("fuzz_flash_" + std::to_string(::getpid()) + ".ini");
    static settings::ScopedNotifyCollector quiet;
    {
        // The inner scope closes the stream, so every byte is flushed to the file before
        // LoadFlashList opens it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    }
    // A snapshot of the table and its count, to compare against when the load fails.
    const auto before = FlashTable;
    const int beforeCount = nFlashCount;
    int vendors = 0;
    int parts = 0;
    const int ok = LoadFlashList(file, vendors, parts);
    // A result of 0 is a failed load: the reported part count must equal the earlier count and the
    // table's bytes must be unchanged.
    if (ok == 0 && (parts != beforeCount || std::memcmp(&before, &FlashTable, sizeof before) != 0)) {
        __builtin_trap();
    }
    if (vendors < 0 || vendors > kMaxFlashVendors || parts < 0 || parts > kMaxFlashRecords) {
        __builtin_trap();
    }
    // The start array is read up to index vendors: with 2 vendors, starts 0, 1 and 2 must ascend
    // and none may pass parts.
    for (int v = 0; v < vendors; ++v) {
        if (FlashVendorStart[v] > FlashVendorStart[v + 1] || FlashVendorStart[v + 1] > parts) {
            __builtin_trap();
        }
    }
    // The same file is read back through the profile reader, and no value may exceed its length
    // limit.
    const settings::ProfileIni ini(file);
    for (const auto& section : ini.ReadSections()) {
        for (const auto& key : ini.ReadSection(section)) {
            if (ini.ReadString(section, key, "").size() > settings::ProfileIni::kMaxValueLength) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
