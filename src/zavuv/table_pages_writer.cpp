/*
 * Fills and writes the loader blocks' table pages 3 to 45 one page at a time. VP_WriteTables
 * copies each page from the table engine's output and replaces some with generated content: the
 * DOZ information page from BuildDozInfoPage, erase counts, marker pages and the TCG image from
 * BuildOpalImage. It then replicates the page across channels, dumps it to a file and writes it at
 * the physical page that wPageMap gives. The TCG image is built once before the loop and used page
 * by page from page 30 on. MaskedPsid keeps the PSID out of the log.
 */
#include "zavuv/table_pages_writer.h"

#include "records/fixed_text.h"
#include "records/records.h"
#include "tableformat/doz_table_set.h"
#include "tableformat/table_signature.h"
#include "zavuv/ap_instance.h"
#include "zavuv/file_helpers.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/identity_marks.h"
#include "zavuv/le_bytes.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/side_pages.h"

#include "platform/paths.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// Copies at most width bytes of text into the field and zero-pads the rest of it.
void PutText(std::span<uint8_t> page, std::size_t at, std::size_t width, std::string_view text) {
    // Longer text is cut; the caller keeps at + width inside the page.
    const std::size_t n = std::min(text.size(), width);
    std::memcpy(page.data() + at, text.data(), n);
    std::fill_n(page.begin() + static_cast<std::ptrdiff_t>(at + n), width - n, uint8_t{0});
}

// The sixteen bytes copied to the start of marker pages 26-29.
constexpr uint8_t kMarkerSignature[16] = {0xE8, 0xDC, 0x55, 0xAA, 'D', 'V', 'A', '7',
                                          '7',  'A',  '0',  'V',  '0', '0', '0', 0};

} // namespace

// Example: "ABCDEFG" becomes "ABCD***"; four characters or fewer come out unchanged.
std::string MaskedPsid(std::string_view psid) {
    std::string out(psid.substr(0, std::min<std::size_t>(4, psid.size())));
    out.append(psid.size() > 4 ? psid.size() - 4 : 0, '*');
    return out;
}

// Layout by byte offset: 0-511 kept SMART sector, 512-559 three version and time texts, 560 remap
// table, 592 run config, 624 model, 664 serial, 684 firmware version, 692 controller model, 698
// WWN, 720 sort results, 784 marker text, 799 name length, 800 name, 832 extra-parameter file, 880
// file sizes, 1024 pair-page data, 5120-7167 virtual plane map.
bool BuildDozInfoPage(uint8_t port, std::span<uint8_t> page, std::string_view serial, std::string_view wwn) {
    if (port >= kApPortCount || page.size() < 7168)
        return false;
    const AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    // Every byte not written below, including the SMART sector when none is kept, reads 0xFF.
    std::fill(page.begin(), page.end(), uint8_t{0xFF});
    if (s.enKeepSmartInfo && inst.bSmartInfoKept && inst.pSmartInfoBuf.size() >= 512)
        std::memcpy(page.data(), inst.pSmartInfoBuf.data(), 512);
    PutText(page, 512, 16, settings::FieldText(AP_OtSet.sDOZVer));
    PutText(page, 528, 16, settings::FieldText(AP_OtSet.sGDPVer));
    PutText(page, 544, 16, settings::FieldText(AP_OtSet.sMPTime));
    std::memcpy(page.data() + 560, s.bBank_Ch_Remap, 32);
    std::memcpy(page.data() + 592, inst.bRunConfig, 16);
    PutText(page, 624, 40, settings::Utf8Prefix(settings::FieldText(AP_OtSet.ModelNum), 40));
    PutText(page, 664, 20, serial);
    PutText(page, 684, 8, settings::Utf8Prefix(settings::FieldText(AP_OtSet.FirmwareVer), 8));
    PutText(page, 692, 6, settings::FieldText(AP_FwSet.ControllerModel));
    PutText(page, 698, 9, wwn);
    std::memcpy(page.data() + 720, s.wSortRsltBlk, 64);
    std::memcpy(page.data() + 784, "AUTOGETNANDINFO", 15);
    const std::string_view name = settings::FieldText(AP_FlashSet.FlashFullName);
    // The name follows a one-byte length prefix.
    page[799] = static_cast<uint8_t>(name.size());
    std::memcpy(page.data() + 800, name.data(), name.size());
    std::memcpy(page.data() + 832, s.ExtParaFile, 48);
    std::memcpy(page.data() + 880, inst.bFileSizeRecord, 16);
    UpdatePairPageGDP(page.subspan(1024, 256), AP_Flash.PairPageId);
    const DozTableSet& tables = PortTableSet(port);
    std::memcpy(page.data() + 5120, tables.pVirtualPlaneMap.data(), 2048);
    return true;
}

OpalResult BuildOpalImage(uint8_t port, std::span<uint8_t> image, std::string_view psid) {
    const AP_INIState_T& s = RunINIState();
    // Bytes not taken by the head, the file, the MSID or the PSID stay 0x5A.
    std::fill(image.begin(), image.end(), uint8_t{0x5A});
    const std::string path = platform::ResolvePath(settings::FieldText(AP_Param.sOPALBin)).string();
    // An empty setting counts as no file, and no open is tried.
    std::FILE* f = AP_Param.sOPALBin[0] ? std::fopen(path.c_str(), "rb") : nullptr;
    if (!f) {
        LogPrint("######### - Can't open OPAL.bin!\n");
        return OpalResult::NoFile;
    }
    const uint64_t length = GetFileLength(path);
    // Example: 16 pages of 4096 bytes make 65536 bytes, so the file may take at most 65516 bytes
    // after the 20-byte head.
    if (length > image.size() - kOpalHeadBytes) {
        std::fclose(f);
        LogPrint("Port(%d) OPAL.bin of %llu bytes does not fit its %d-page image\n", port + 1,
                 static_cast<unsigned long long>(length), kOpalImagePages);
        return OpalResult::TooLong;
    }
    // Head: 16 signature bytes, then the file length as little-endian 32 bits at offset 16; the
    // file starts at byte 20.
    std::memcpy(image.data(), kOpalSignature.bytes, 16);
    PutLe32(image, 16, static_cast<uint32_t>(length));
    const std::size_t got = std::fread(image.data() + kOpalHeadBytes, 1, static_cast<std::size_t>(length), f);
    std::fclose(f);
    // A short read is reported as NoFile, which the caller treats as no image and goes on.
    if (got != length) {
        LogPrint("Port(%d) OPAL.bin: read %zu of %llu bytes\n", port + 1, got, static_cast<unsigned long long>(length));
        return OpalResult::NoFile;
    }
    // The MSID goes to two fixed offsets, over whatever the file held there.
    PutText(image, kOpalMsidOffset1, 32, settings::FieldText(s.MSID));
    PutText(image, kOpalMsidOffset2, 32, settings::FieldText(s.MSID));
    // The PSID is written only when enabled and when its field fits inside the image.
    if (s.EnPSID && image.size() >= kOpalPsidOffset + 32)
        PutText(image, kOpalPsidOffset, 32, psid);
    return OpalResult::Built;
}

bool VP_WriteTables(uint8_t port, std::span<uint8_t> buffer, std::span<const uint8_t> tablePages, std::string_view psid,
                    std::string_view serial, std::string_view wwn) {
    // The buffer must hold one slot per channel for ReplicatePage; a channel count of 0 is treated
    // as 1.
    const std::size_t slot = PageSlotBytes();
    const std::size_t channels = std::max<std::size_t>(AP_FlashSet.ucChannel, 1);
    if (port >= kApPortCount || slot == 0 || slot > kDozTableSlotSize || buffer.size() < slot * channels)
        return false;
    if (DozLogOn(kDozLogDetail))
        LogPrint("######### - [%d]VP WriteTables\n", port);
    const AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    const bool remapOn = AP_Flash.RemapEnable != 0;
    const bool downloadOnly = IsDownloadOnlyRun();
    std::vector<uint8_t> opal;
    // TooLong aborts the whole write; NoFile leaves opal empty, and pages 30-45 then go out as the
    // table engine gave them.
    if (s.bEnOPAL) {
        opal.assign(slot * kOpalImagePages, 0x5A);
        const OpalResult r = BuildOpalImage(port, opal, psid);
        if (r == OpalResult::TooLong)
            return false;
        if (r != OpalResult::Built)
            opal.clear();
    }
    // Checked after the TCG build, so a too-long file is reported first; 51 slots cover logical
    // pages 3 to 53, although only 3 to 45 are written.
    if (tablePages.size() < 51 * slot) {
        LogPrint("Port(%d) VP WriteTables: %zu bytes of table pages, %zu needed\n", port + 1, tablePages.size(),
                 51 * slot);
        return false;
    }
    for (int i = 3; i <= 45; ++i) {
        const std::span<uint8_t> page = buffer.first(slot);
        // Without remap, pages 11-14 go out as 0x5A filler across every channel instead of table
        // data.
        if (!remapOn && i >= 11 && i <= 14) {
            std::fill(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(slot * channels), uint8_t{0x5A});
        } else {
            // The table-page reader hands over one page per logical page, 3 to 53.
            std::memcpy(page.data(), tablePages.data() + static_cast<std::size_t>(i - 3) * slot, slot);
            // Page 23 is replaced except in a download-only run, where the table engine's page
            // stays. The build buffer has at least 7168 bytes because BuildDozInfoPage refuses
            // anything smaller; only its first slot bytes reach the page.
            if (i == 23 && !downloadOnly) {
                std::vector<uint8_t> doz(std::max<std::size_t>(slot, 7168));
                BuildDozInfoPage(port, doz, serial, wwn);
                std::memcpy(page.data(), doz.data(), slot);
            } else if (i == 24 || i == 25) {
                // Page 24 takes the kept buffer's first slot, page 25 its second.
                const std::size_t from = static_cast<std::size_t>(i - 24) * slot;
                if (s.enKeepEraseCount && inst.bEraseCountKept && inst.pEraseCountBuf.size() >= from + slot) {
                    std::memcpy(page.data(), inst.pEraseCountBuf.data() + from, slot);
                    char name[40];
                    std::snprintf(name, sizeof name, "EC_Buf_%2.2d_%2.2d.raw", i, 0);
                    WriteDumpFile(name, page.data(), slot);
                } else {
                    // Without kept counts, every 32-bit word of the page holds the little-endian
                    // value 1.
                    for (std::size_t b = 0; b < slot; ++b)
                        page[b] = (b % 4 == 0) ? 1 : 0;
                }
            } else if (i >= 26 && i <= 29 && s.enTestItemIndex[9]) {
                std::fill(page.begin(), page.end(), uint8_t{0});
                std::memcpy(page.data(), kMarkerSignature, 16);
                page[32] = 0xCD;
                page[33] = 0xAB;
            } else if (i >= 30 && !opal.empty()) {
                std::memcpy(page.data(), opal.data() + static_cast<std::size_t>(i - 30) * slot, slot);
                if (i == 30) {
                    LogPrint("write PSID : %s\n", MaskedPsid(psid).c_str());
                    // The dump leaves the PSID out.
                    std::vector<uint8_t> dump(opal);
                    if (dump.size() >= kOpalPsidOffset + 32)
                        std::fill_n(dump.begin() + kOpalPsidOffset, 32, uint8_t{0});
                    WriteDumpFile("WritetoNandOpalBin.raw", dump.data(), dump.size());
                }
            }
        }
        // Copies the first slot into every channel's slot before the dump and the write.
        ReplicatePage(buffer, slot, static_cast<int>(channels));
        char name[40];
        // Dump names use the physical page from wPageMap, not the logical index.
        std::snprintf(name, sizeof name, "WriteTable_Page%2.2d.raw", wPageMap[i]);
        WriteDumpFile(name, buffer.data(), slot * channels);
        // The information page carries the serial number and the WWN: from here the drive may hold them.
        if (i == 23 && !downloadOnly)
            MarkIdentitySent(port, kMarkSerial | kMarkWwn);
        // Any failed write stops the loop; pages already written are not undone here.
        if (!VP_WriteDataToLoaderBlock(port, wPageMap[i], 1, 0, buffer, AP_Flash.ucSectorPerPage,
                                       AP_Flash.ucSectorPerPage))
            return false;
    }
    return true;
}
