/*
 * Recovers a drive's stored settings text and firmware image for a restart, from a port in RDT or
 * in system mode. CurrentRestartGeometry takes the flash layout, flash name and program folder
 * from global state; ReadStoredOnRdtPort and ReadStoredOnSysPort each check the port's mode, wrap
 * their page read, and pass what they read through the checks of stored_image_check before placing
 * it in StoredRestart. Each rejected copy is logged and adds a reason, prefixed with its location,
 * to out.refusals; a later accepted copy replaces an earlier one.
 */
#include "mprun/stored_image_restart.h"

#include "flashtables/sysfw_table_checks.h"
#include "platform/paths.h"
#include "records/records.h"
#include "settings/mptool_ini_values.h"
#include "zavuv/ap_instance.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"

#include <algorithm>
#include <cstring>

namespace mprun {

namespace {

// Logical page numbers within a loader block, read through the page map; kFwBinInfoOffset is a
// byte offset inside page 23.
constexpr int kSettingsPage = 10;
constexpr int kHeaderPage = 11;
constexpr int kSysInfoPage = 23;
constexpr std::size_t kFwBinInfoOffset = 880;
constexpr int kSysImageHeadPage = 53;
constexpr int kSysImageFirstPage = 54;

void Refuse(StoredRestart& out, const std::string& where, const std::string& why) {
    LogPrint("######### - %s: %s\n", where.c_str(), why.c_str());
    out.refusals.push_back(where + ": " + why);
}

} // namespace

RestartGeometry CurrentRestartGeometry() {
    RestartGeometry g;
    // Channels are capped at 4 and banks at 8, which bounds the scan below.
    g.channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    g.banks = std::min<int>(AP_FlashSet.ucBank, 8);
    g.sectorsPerPage = AP_Flash.ucSectorPerPage;
    std::copy(std::begin(AP_FlashSet.wPageMap), std::end(AP_FlashSet.wPageMap), g.pageMap.begin());
    // strnlen keeps the name within the field even without a terminating NUL.
    g.flashName.assign(AP_INIState.FlashUniName, strnlen(AP_INIState.FlashUniName, sizeof AP_INIState.FlashUniName));
    g.programDir = platform::ProgramDir();
    // The current value is looked up when a check runs.
    g.currentPath = [](const settings::IniPathKey& k) { return settings::CurrentIniPathValue(k); };
    return g;
}

// Channels, then banks, then blocks 0 to 3 are tried in order; a block counts only when its page 0
// carries the loader signature. The settings and the image of a block are checked independently,
// so one can be taken without the other.
void ScanStoredBlocks(const RestartGeometry& g, const StoredPageReader& read, StoredRestart& out) {
    const std::size_t pageBytes = g.PageBytes();
    if (pageBytes == 0)
        return;
    std::vector<uint8_t> page(pageBytes);
    for (int c = 0; c < g.channels; ++c)
        for (int b = 0; b < g.banks; ++b)
            for (int n = 0; n < 4; ++n) {
                // The scan ends as soon as both a settings text and an image have been accepted.
                if (out.iniText && out.image)
                    return;
                const std::string where =
                    "CH " + std::to_string(c) + " CE " + std::to_string(b) + " block " + std::to_string(n);
                // Zeroing before each read keeps bytes of an earlier page out of a short read.
                std::fill(page.begin(), page.end(), uint8_t{0});
                if (!read(c, b, n, g.pageMap[0], page) || !IsLoaderBlockSignature(page))
                    continue;
                std::fill(page.begin(), page.end(), uint8_t{0});
                // A settings page that does not read is passed over silently; the image is still
                // tried.
                if (read(c, b, n, g.pageMap[kSettingsPage], page)) {
                    std::string text;
                    const std::string why = CheckStoredIni(page, g.flashName, g.programDir, g.currentPath, text);
                    if (why.empty())
                        out.iniText = std::move(text);
                    else
                        Refuse(out, where, why);
                }
                std::fill(page.begin(), page.end(), uint8_t{0});
                // Without the header the image has no size or pages: nothing of it is taken.
                if (!read(c, b, n, g.pageMap[kHeaderPage], page))
                    continue;
                const StoredImageHeader h = ReadStoredImageHeader(page);
                LogPrint("bin file Size %d FWBinStartPageNo %d RemainPage %d\n", static_cast<int>(h.size), h.firstPage,
                         h.pageCount);
                if (const std::string why = CheckK2Header(h, pageBytes, static_cast<int>(g.pageMap.size()));
                    !why.empty()) {
                    Refuse(out, where, why);
                    continue;
                }
                // The pages are read whole and then cut to the header's size: 5 pages of 16384
                // bytes (81920) are cut to 73728.
                std::vector<uint8_t> image(static_cast<std::size_t>(h.pageCount) * pageBytes);
                bool whole = true;
                for (int i = 0; i < h.pageCount && whole; ++i) {
                    const std::span<uint8_t> slot(image.data() + static_cast<std::size_t>(i) * pageBytes, pageBytes);
                    whole = read(c, b, n, g.pageMap[static_cast<std::size_t>(h.firstPage + i)], slot);
                }
                if (!whole) {
                    Refuse(out, where, "an image page did not read");
                    continue;
                }
                image.resize(h.size);
                // K 2's image is checked without pageBytes, so its code parts need not fill whole
                // pages.
                if (const std::string why = CheckStoredImage(image); !why.empty()) {
                    Refuse(out, where, why);
                    continue;
                }
                out.image = std::move(image);
            }
}

StoredModeAnswer ReadStoredOnRdtPort(int port, const RestartGeometry& g, StoredRestart& out) {
    const auto p = static_cast<uint8_t>(port);
    if (VP_IsRDTMode(p) == 0)
        return StoredModeAnswer::Wrong;
    VP_EnableVendorCmd(p, true);
    // The read places the page in its channel's slot, so the buffer takes one page per channel and
    // at least 0x10000 bytes; channel 2 with 16384-byte pages starts at 32768.
    std::vector<uint8_t> buffer(std::max<std::size_t>(0x10000, static_cast<std::size_t>(g.channels) * g.PageBytes()));
    const StoredPageReader read = [&](int c, int b, int block, int page, std::span<uint8_t> into) {
        std::fill(buffer.begin(), buffer.end(), uint8_t{0});
        if (!VA_ReadPage(p, static_cast<uint8_t>(c), static_cast<uint8_t>(b), static_cast<uint16_t>(block),
                         static_cast<uint16_t>(page), 0, 0, buffer, g.sectorsPerPage,
                         static_cast<uint8_t>(g.sectorsPerPage), false))
            return false;
        // The read lands in the channel's slot.
        const std::size_t from = static_cast<std::size_t>(c) * g.PageBytes();
        if (from + into.size() > buffer.size())
            return false;
        std::memcpy(into.data(), buffer.data() + from, into.size());
        return true;
    };
    ScanStoredBlocks(g, read, out);
    return StoredModeAnswer::Right;
}

// found is set only when the settings text is accepted, and images are read only after that; every
// answer past the mode check is Right, even when nothing was found.
StoredModeAnswer ReadStoredOnSysPort(int port, const RestartGeometry& g, StoredRestart& out, bool& found) {
    const auto p = static_cast<uint8_t>(port);
    found = false;
    if (VP_IsSystemMode(p) == 0)
        return StoredModeAnswer::Wrong;
    VP_EnableVendorCmd(p, true);
    std::vector<uint8_t> buffer(kSysCodeBlockBufferBytes, 0);
    // Without stored settings the port is done and found stays false.
    if (!FW_CheckMPToolIni(p, buffer))
        return StoredModeAnswer::Right;
    const std::string where = "Port " + std::to_string(port + 1);
    std::string text;
    if (const std::string why = CheckStoredIni(buffer, g.flashName, g.programDir, g.currentPath, text); !why.empty()) {
        Refuse(out, where, why);
        return StoredModeAnswer::Right;
    }
    out.iniText = std::move(text);
    found = true;

    const SysFwPortRecords& r = SysFwPort(port);
    const AP_Instance_T& inst = AP_Instance[port];
    // The port's own sectors per page are used when its record has them, else the geometry's.
    const uint32_t sectors = r.flash.ucSectorPerPage != 0 ? r.flash.ucSectorPerPage : g.sectorsPerPage;
    const std::size_t pageBytes = std::size_t{sectors} * 512;
    const uint8_t channel = r.ucLdBKCHlocation;
    const uint8_t bank = r.ucLdBKBKlocation;
    // At most two loader blocks are read.
    const int blocks = std::min<int>(inst.ucLoaderBlockNum, 2);
    for (int i = 0; i < blocks; ++i) {
        const uint16_t block = inst.wLoaderBlock[i];
        const auto unit = static_cast<uint16_t>(BlockToBlockUnit(block, r.flashSet));
        LogPrint("ucLdBKBK = %d ,ucLdBKCH = %d, ucLoaderBlockCount = %d\t\n", bank, channel, blocks);
        LogPrint("VP_PROC CheckTables  Index =%d ,  codeBlockUnit = %d, codeBlock = %d  \n", i, unit, block);
        const std::string at = where + " block " + std::to_string(block);
        const auto readPage = [&](int logical) {
            // Logical pages within the page map are mapped; higher numbers are used as they are.
            const uint16_t physical = logical < kPageMapEntries ? r.flashSet.wPageMap[logical] : logical;
            if (!VA_SysReadPage(p, channel, bank, unit, block, physical, 1, 1, buffer, sectors))
                return false;
            const std::size_t from = std::size_t{channel} * pageBytes;
            // The channel's slot is moved to the buffer's start, so the callers below always copy
            // from offset 0; channel 0 needs no move.
            if (from != 0 && from + pageBytes <= buffer.size())
                std::memmove(buffer.data(), buffer.data() + from, pageBytes);
            return true;
        };
        // The record's 16 bytes at offset 880 must fit in one page.
        if (pageBytes < kFwBinInfoOffset + 16 || !readPage(kSysInfoPage)) {
            Refuse(out, at, "the image record did not read");
            continue;
        }
        // The record shares K 2's header layout: size in bytes 0 to 3, page count in byte 4.
        const StoredImageHeader info =
            ReadStoredImageHeader(std::span<const uint8_t>(buffer).subspan(kFwBinInfoOffset, 16));
        if (const std::string why = CheckK3Info(info.size, info.firstPage, pageBytes); !why.empty()) {
            Refuse(out, at, why);
            continue;
        }
        const int count = info.firstPage; // byte 4 of the record: the page count
        // The image is 4096 bytes from page 53, then count whole pages from page 54: 2 pages of
        // 16384 bytes make 36864 bytes before the cut to the size.
        std::vector<uint8_t> image(kSysImageHeadBytes + static_cast<std::size_t>(count) * pageBytes);
        bool whole = readPage(kSysImageHeadPage);
        if (whole)
            std::memcpy(image.data(), buffer.data(), kSysImageHeadBytes);
        for (int k = 0; k < count && whole; ++k) {
            whole = readPage(kSysImageFirstPage + k);
            if (whole)
                std::memcpy(image.data() + kSysImageHeadBytes + static_cast<std::size_t>(k) * pageBytes, buffer.data(),
                            pageBytes);
        }
        if (!whole) {
            Refuse(out, at, "an image page did not read");
            continue;
        }
        image.resize(info.size);
        // pageBytes is passed because each code part starts on a page of its own in this copy.
        if (const std::string why = CheckStoredImage(image, pageBytes); !why.empty()) {
            Refuse(out, at, why);
            continue;
        }
        out.image = std::move(image); // the last good block wins
    }
    return StoredModeAnswer::Right;
}

} // namespace mprun
