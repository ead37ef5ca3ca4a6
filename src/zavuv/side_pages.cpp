/*
 * Builds and writes the loader blocks' side pages. Each writer fills the first page slot of a
 * buffer from a file, a port table slot or the settings text. ReplicatePage then copies that slot
 * across the channels, WriteDumpFile saves a copy, and WriteLogicalPage stores it at a fixed
 * logical page. gPageText is the one state kept between calls: SetMPToolIniPageText stores a text
 * that each later VP_WriteMPToolIniPage reads.
 */
#include "zavuv/side_pages.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "tableformat/table_signature.h"
#include "zavuv/ini_engine.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/rdt_pattern_page.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

// True when the slot size is known and the buffer holds one slot per channel, with a channel count
// of 0 counted as 1. For example, a 16384-byte slot on 4 channels needs at least 65536 bytes.
bool BufferFits(std::span<uint8_t> buffer) {
    const std::size_t slot = PageSlotBytes();
    return slot != 0 && buffer.size() >= slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1);
}

constexpr std::size_t kLdpcTableBytes = 4096;

// One LDPC table page from the table's bytes: its first 4096 bytes (fewer leave zeros) after a
// cleared head of 8192 bytes, the rest of the page 0xAA (or zero).
bool WriteLdpc(uint8_t port, std::span<uint8_t> buffer, std::span<const uint8_t> table, int logical, bool aaFill,
               const char* dump) {
    // The whole first slot is zeroed, then at most 4096 table bytes go at its start. With aaFill,
    // bytes from 4096 up to the smaller of the slot and 16384 become 0xAA. A 16384-byte slot thus
    // ends with 12288 bytes of 0xAA, while a 32768-byte slot keeps zeros past byte 16384.
    const std::size_t slot = PageSlotBytes();
    std::fill_n(buffer.begin(), slot, uint8_t{0});
    const std::size_t take = std::min({table.size(), kLdpcTableBytes, slot});
    std::copy_n(table.begin(), take, buffer.begin());
    if (aaFill && slot > 4096)
        std::fill(buffer.begin() + 4096,
                  buffer.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(slot, 16384)), uint8_t{0xAA});
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    WriteDumpFile(dump, buffer.data(), slot * AP_FlashSet.ucChannel);
    return WriteLogicalPage(port, logical, 0, buffer, AP_Flash.ucSectorPerPage);
}

// The first 4096 bytes of the table file the path names, as many as it gives; a missing file
// gives none (logged with missing).
std::vector<uint8_t> LdpcTableOf(std::string_view path, const char* missing) {
    // Starts as 4096 zero bytes, so an empty path, a missing file or a short file leaves zeros
    // where nothing was read, and the page is still built from it.
    std::vector<uint8_t> table(kLdpcTableBytes, 0);
    if (!ReadFilePrefix(path, table))
        LogPrint("%s", missing);
    return table;
}

// Written by SetMPToolIniPageText and read through Get by every later VP_WriteMPToolIniPage.
HandedSettingsText gPageText;

} // namespace

bool ReadFilePrefix(std::string_view pathText, std::span<uint8_t> dest) {
    if (pathText.empty())
        return false;
    const std::string path = platform::ResolvePath(pathText).string();
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    // Returns true once the file opens, whatever fread delivers. A file shorter than dest leaves
    // the rest of dest as it was, so callers clear those bytes first.
    const std::size_t got = std::fread(dest.data(), 1, dest.size(), f);
    (void)got;
    std::fclose(f);
    return true;
}

namespace {

// Logical pages 1 and 2; each table comes from table(n) when its page is built.
template <class TableFn> bool WriteLdpcPages(uint8_t port, std::span<uint8_t> buffer, TableFn&& table) {
    if (!BufferFits(buffer))
        return false;
    const bool detail = DozLogOn(kDozLogDetail);
    if (detail)
        LogPrint("######### - AP_Param.sLDPCBin1 is %s\n", AP_Param.sLDPCBin1);
    // Page 2 is built only after page 1 is written, and table(n) runs just before its own page.
    // The file for page 2 is therefore read only when page 1 succeeded.
    bool ok = WriteLdpc(port, buffer, table(1), 1, true, "LDPCPage1.raw");
    if (ok) {
        if (detail)
            LogPrint("######### - AP_Param.sLDPCBin2 is %s\n", AP_Param.sLDPCBin2);
        ok = WriteLdpc(port, buffer, table(2), 2, true, "LDPCPage2.raw");
    }
    if (!ok)
        LogPrint("VP DownloadToLoaderBlock Fail - VP WriteLDPCPage\n");
    return ok;
}

} // namespace

bool VP_WriteLDPCPage(uint8_t port, std::span<uint8_t> buffer) {
    // The vector LdpcTableOf returns is a temporary of WriteLdpc's full expression, so the span
    // WriteLdpc receives stays valid for the whole write.
    return WriteLdpcPages(port, buffer, [](int n) {
        return n == 1 ? LdpcTableOf(settings::FieldText(AP_Param.sLDPCBin1), "Read AP_Param.sLDPCBin1 fail \n")
                      : LdpcTableOf(settings::FieldText(AP_Param.sLDPCBin2), "Read AP_INIState.LDPCFile2 fail \n");
    });
}

bool VP_WriteLDPCPageFrom(uint8_t port, std::span<uint8_t> buffer, std::span<const uint8_t> table1,
                          std::span<const uint8_t> table2) {
    return WriteLdpcPages(port, buffer, [&](int n) { return n == 1 ? table1 : table2; });
}

bool VP_WriteRdtLDPCPage(uint8_t port, std::span<uint8_t> buffer) {
    if (!BufferFits(buffer))
        return false;
    const AP_INIState_T& s = RunINIState();
    LogPrint("######### - AP_INIState.GDPLDPCFile1 is %s\n", s.GDPLDPCFile1);
    // The RDT tables go to logical pages 3 and 4 without the 0xAA fill, so bytes past the first
    // 4096 stay zero. Their file names come from RunINIState, and the log lines are printed
    // whatever the detail level.
    if (!WriteLdpc(port, buffer,
                   LdpcTableOf(settings::FieldText(s.GDPLDPCFile1), "Read AP_INIState.GDPLDPCFile1 fail \n"), 3, false,
                   "LDPCPage1.raw"))
        return false;
    LogPrint("######### - AP_INIState.GDPLDPCFile2 is %s\n", s.GDPLDPCFile2);
    return WriteLdpc(port, buffer,
                     LdpcTableOf(settings::FieldText(s.GDPLDPCFile2), "Read AP_INIState.GDPLDPCFile2 fail \n"), 4,
                     false, "LDPCPage2.raw");
}

bool VP_WriteNandTablePage(uint8_t port, std::span<uint8_t> buffer) {
    if (!BufferFits(buffer))
        return false;
    const std::size_t slot = PageSlotBytes();
    struct Table {
        std::string_view path;
        const char* name;
        const char* missing;
        const char* dump;
    } tables[] = {
        {settings::FieldText(AP_Param.NandMENSDR), "NandMENSDR", "Read AP_Param.NandMENSDR fail \n", "NANDPage1.raw"},
        {settings::FieldText(AP_Param.NandMENDDR), "NandMENDDR", "Read AP_Param.NandMENDDR fail \n", "NANDPage2.raw"}};
    for (int i = 0; i < 2; ++i) {
        const Table& t = tables[i];
        if (DozLogOn(kDozLogDetail))
            LogPrint("######### - VP WriteLDPCPage AP_Param.%s is %.*s\n", t.name, static_cast<int>(t.path.size()),
                     t.path.data());
        // Each NAND page takes up to 0x4000 bytes from its file, or the slot if smaller. A missing
        // file still writes an all-zero page. A failed write of page 46 returns before page 47 is
        // built.
        std::fill_n(buffer.begin(), slot, uint8_t{0});
        if (!ReadFilePrefix(t.path, buffer.first(std::min<std::size_t>(0x4000, slot))))
            LogPrint("%s", t.missing);
        ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
        WriteDumpFile(t.dump, buffer.data(), slot * AP_FlashSet.ucChannel);
        if (!WriteLogicalPage(port, 46 + i, 1, buffer, AP_Flash.ucSectorPerPage))
            return false;
    }
    return true;
}

bool VP_WritePartialGoodPage(uint8_t port) {
    const std::size_t slot = PageSlotBytes();
    if (slot == 0 || slot > kDozTableSlotSize)
        return false;
    std::vector<uint8_t> buffer(slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1));
    DozTableSet& tables = PortTableSet(port);
    platform::SleepMs(10);
    for (int i = 0; i < 4; ++i) {
        const std::span<uint8_t> pg = tables.Slot(kTablePartialGood + static_cast<std::size_t>(i));
        // Only the first channel's slot gets table bytes; without ReplicatePage here, the other
        // slots keep the vector's zeros. Table slots kTablePartialGood to kTablePartialGood + 3 go
        // to logical pages 48 to 51 in that order.
        std::memcpy(buffer.data(), pg.data(), slot);
        WriteDumpFile("PartialTbl.raw", buffer.data(), slot);
        LogPrint("Write Partial Good Page:%d\n", 48 + i);
        if (!WriteLogicalPage(port, 48 + i, 1, buffer, AP_Flash.ucSectorPerPage)) {
            LogPrint("VP DownloadToLoaderBlock Fail - VP WritePartialGoodPage\n");
            return false;
        }
    }
    return true;
}

void SetMPToolIniPageText(std::optional<std::string> text) {
    gPageText.Set(std::move(text));
}

bool VP_WriteMPToolIniPage(uint8_t port, std::span<uint8_t> buffer) {
    if (!BufferFits(buffer))
        return false;
    const std::size_t slot = PageSlotBytes();
    // The page keeps a whole text with its end, or none: a cut text is no settings.
    std::string text = gPageText.Get();
    // The room must also hold the NUL, so the text must be strictly shorter. With a room of 16384,
    // a 16383-byte text fits, and its NUL comes from the zeroed slot at byte 16383. A 16384-byte
    // text is cleared instead.
    if (const std::size_t room = K1SettingsRoom(slot); text.size() >= room) {
        LogPrint("Port(%d) MP-tool INI of %zu bytes does not fit the page's %zu bytes with its end: the page "
                 "keeps no settings\n",
                 port + 1, text.size(), room);
        text.clear();
    }
    std::fill_n(buffer.begin(), slot, uint8_t{0});
    std::memcpy(buffer.data(), text.data(), text.size());
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    WriteDumpFile("MPTtoolIni.raw", buffer.data(), slot);
    if (!WriteLogicalPage(port, 52, 1, buffer, AP_Flash.ucSectorPerPage))
        return false;
    // Page 53 reuses the buffer: it is cleared and then takes up to 4096 bytes of the file sSysBin
    // names. A missing file leaves the page zero, and it is still written.
    std::fill_n(buffer.begin(), slot, uint8_t{0});
    if (!ReadFilePrefix(settings::FieldText(AP_Param.sSysBin), buffer.first(std::min<std::size_t>(4096, slot))))
        LogPrint("Read File fail \n");
    platform::SleepMs(200);
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    WriteDumpFile("MPTtoolIni.raw", buffer.data(), slot);
    return WriteLogicalPage(port, 53, 1, buffer, AP_Flash.ucSectorPerPage);
}
