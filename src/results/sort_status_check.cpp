/*
 * Reads a drive's SORT status block and, for a finished drive under AutoSorting, its further
 * status pages. ReadPortSortStatus polls the status under a time limit and a check of the drive
 * after each failed poll, then hands a tagged, finished status to ProcessFinishedDrive. That
 * function reads pages 0-1 for the die-info list and pages 2-5 for the factory bitmap, dumps each
 * page and builds one factory bad-block text per die. A lost drive stops the page reads, leaving
 * the record's lists as far as they got. ApplySortStatus later maps the record onto the port's
 * nExecuteStatus, nRDTState and nRDTResult.
 */
#include "results/sort_status_check.h"

#include "platform/whole_file.h"
#include "records/records.h"
#include "records/switches.h"
#include "results/result_reports.h"
#include "results/result_walks.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstring>

namespace {

// A status read ends after this many 3-second polls of a drive that answers busy.
constexpr uint32_t kStatusReadLimitMs = 60 * 3000;

void Dump(const SortStatusOptions& o, const std::string& name, const uint8_t* bytes, std::size_t n) {
    if (o.dumpDebugFile)
        WriteDumpFile((o.folder / name).string().c_str(), bytes, n);
}

// Reads status page n into buf; a failed read is logged and leaves buf zero, and the drive is
// checked: false with r.drive set when it stopped answering or reset.
bool ReadPage(uint8_t port, uint8_t page, std::vector<uint8_t>& buf, SortStatusRecord& r) {
    // Cleared first so a page never shows bytes left over from an earlier page.
    std::fill(buf.begin(), buf.end(), uint8_t{0});
    if (VC_RDT_SORT_STATUS(port, page, buf.data()) == 1)
        return true;
    LogPrint("Port(%d) SORT status page %d read failed\n", port + 1, page);
    // Cleared again after the failure, so the caller sees zeros rather than whatever the failed
    // command left.
    std::fill(buf.begin(), buf.end(), uint8_t{0});
    r.drive = CheckDriveAfterFailure(port, ResultMode::Neither);
    return false;
}

// Nothing is made of pages a drive that stopped answering or reset did not give.
bool LostDuringPages(uint8_t port, const SortStatusRecord& r) {
    if (!DriveLost(r.drive))
        return false;
    LogPrint("Port(%d) the drive %s while its SORT status pages were read: no die list or factory list made\n",
             port + 1, DriveLostWord(r.drive));
    return true;
}

void ProcessFinishedDrive(uint8_t port, const SortStatusOptions& o, SortStatusRecord& r) {
    r.processed = true;
    // piece is the flash page size capped at the buffer: 32 sectors per page give 16384 bytes, and
    // 64 sectors still give 16384.
    const std::size_t piece = std::min(o.pageBytes, kSortStatusPageBytes);
    std::vector<uint8_t> buf(kSortStatusPageBytes, 0);
    // Pages 0 and 1 share one buffer, so after this loop buf holds page 1 only; a failed page 1
    // leaves it zero and the die-info walk then finds nothing.
    for (uint8_t n = 0; n < 2; ++n) {
        if (ReadPage(port, n, buf, r))
            Dump(o, StrPrintf("CheckSORT_Page%d.raw", n), buf.data(), piece);
        if (LostDuringPages(port, r))
            return;
    }
    LogPrint("Page %d \n", 1);
    // Logs the first 1024 bytes of page 1 as 64 lines of 16 bytes, each prefixed by its offset.
    for (std::size_t at = 0; at < 1024; at += 16) {
        const uint8_t* b = buf.data() + at;
        LogPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                 static_cast<unsigned>(at), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11],
                 b[12], b[13], b[14], b[15]);
    }
    // Only the first piece bytes of page 1 are walked: dieInfoNum counts the records and
    // totalBadCount sums their BadBlockCount.
    const auto records = WalkDieInfo(std::span<const uint8_t>(buf.data(), piece));
    r.dieInfoNum = static_cast<int>(records.size());
    for (const auto& rec : records)
        r.totalBadCount += rec.BadBlockCount;
    LogPrint("TotalBadCount = %d ,DieInfoNum = %d \n", static_cast<int>(r.totalBadCount), r.dieInfoNum);
    // The bitmap: pages 2-5, one page-size piece each.
    std::vector<uint8_t> bitmap(4 * piece, 0);
    for (uint8_t n = 2; n <= 5; ++n) {
        if (!ReadPage(port, n, buf, r)) {
            // A lost drive ends processing here, before any factory text is made for any die.
            if (LostDuringPages(port, r))
                return;
            continue; // its piece reads as zeros
        }
        Dump(o, StrPrintf("CheckSORT_Page%d.raw", n), buf.data(), piece);
        // Page n's piece goes at offset (n-2)*piece; for example, page 4 with a 16384-byte piece
        // lands at 32768.
        std::copy_n(buf.begin(), piece, bitmap.begin() + static_cast<std::ptrdiff_t>((n - 2) * piece));
    }
    Dump(o, "CheckSORT_AllFBB.raw", bitmap.data(), bitmap.size());
    // dies is the die-index count per channel; for example, 4 CEs with 2 dies each give indexes
    // 0-7, named F_Bk0(0) up to F_Bk3(1).
    const int dies = o.ces * std::max(o.diePerCe, 1);
    for (int c = 0; c < o.channels; ++c)
        for (int d = 0; d < dies; ++d) {
            const int per = std::max(o.diePerCe, 1);
            const std::string name = StrPrintf("F_Bk%01d(%01d)Ch%01d.ms0", d / per, d % per, c);
            std::string text = FactoryDieLines(bitmap, c, d, o);
            // The text is kept in factoryFiles whether or not it was written; a failed write is
            // only logged.
            if (o.dumpDebugFile && !platform::WriteFileWhole(o.folder / name, text))
                LogPrint("%s not written\n", name.c_str());
            r.factoryFiles.emplace_back(name, std::move(text));
        }
}

} // namespace

// Channels are capped at 4 and CEs at 16, and diePerCe is raised to at least 1 so the die-index
// divisions never divide by zero.
SortStatusOptions SortStatusOptionsFromSettings(const std::filesystem::path& folder) {
    SortStatusOptions o;
    o.autoSorting = AP_RDT_Param.AutoSorting != 0;
    o.dumpDebugFile = DumpDebugFile.load() != 0;
    o.folder = folder;
    o.channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    o.ces = std::min<int>(AP_FlashSet.ucBank, 16);
    o.diePerCe = std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    o.planes = AP_FlashSet.ucPlanes;
    // The page size is sectors per page times 512 bytes.
    o.pageBytes = static_cast<std::size_t>(AP_Flash.ucSectorPerPage) * 512;
    // Cell type 3 selects a 1000-byte per-die bitmap, and any other type selects 784.
    o.bitmapBytes = AP_FlashSet.ucCellType == 3 ? 1000 : 784;
    return o;
}

// Walks this die's part of the bitmap and adds one BadUnitLine for each unit the walk returns,
// splitting d into bank d/per and LUN d%per. A die with no units yields an empty string.
std::string FactoryDieLines(std::span<const uint8_t> bitmap, int c, int d, const SortStatusOptions& o) {
    const FactoryWalk walk = WalkFactoryBitmap(bitmap, bitmap.size(), static_cast<uint8_t>(c), static_cast<uint8_t>(d),
                                               o.bitmapBytes, o.planes);
    const int per = std::max(o.diePerCe, 1);
    ReportDie die;
    die.uiCh = static_cast<uint8_t>(c);
    die.uiBk = static_cast<uint8_t>(d / per);
    die.lun = static_cast<uint8_t>(d % per);
    std::string text;
    for (const auto& u : walk.units)
        text += BadUnitLine(die, u.unit, UnitBlocks(u.unit, u.mask, o.planes));
    return text;
}

SortStatusRecord ReadPortSortStatus(uint8_t port, const SortStatusOptions& o) {
    SortStatusRecord r;
    r.port = port;
    // Vendor commands are enabled before any status command is sent.
    VP_EnableVendorCmd(port, true);
    std::vector<uint8_t> buf(kSortStatusPageBytes, 0);
    {
        // After a failed status read the drive is checked: one that stopped answering or reset
        // ends the read at once instead of waiting out its failed reads.
        const GdpPollLimitScope limit(kStatusReadLimitMs);
        // The check stores the drive's state in r and returns false for a lost drive, which ends
        // the poll. Both scopes close at the brace, so a finished drive's page reads run without
        // them.
        const GdpPollFailureCheckScope check([&r](uint8_t p) {
            r.drive = CheckDriveAfterFailure(p, ResultMode::Neither);
            return !DriveLost(r.drive);
        });
        if (!VP_PROC_SORT_STATUS(port, buf)) {
            // The poll may have ended for another reason (the bound, the status block's read).
            if (!DriveLost(r.drive))
                r.drive = CheckDriveAfterFailure(port, ResultMode::Neither);
            return r;
        }
    }
    r.read = true;
    // A block that does not start with "SORT" counts as read but untagged, and ApplySortStatus
    // treats it like an unread one.
    if (std::memcmp(buf.data(), "SORT", 4) != 0) {
        LogPrint("VP PROC_SORT_STATUS return no log \n");
        return r;
    }
    r.tagged = true;
    r.status = buf[4];
    // Statuses 2, 4, 5 and 6 count as finished; ApplySortStatus grades 2 as Fail and 4-6 as Pass.
    const bool finished = r.status == 2 || r.status == 4 || r.status == 5 || r.status == 6;
    if (finished && o.autoSorting)
        ProcessFinishedDrive(port, o, r);
    return r;
}

SortStatusOutcome ApplySortStatus(const SortStatusRecord& r, PortDevInfo& rec, int& unreadable, int limit) {
    if (!r.read || !r.tagged) {
        // Only a port still sorting can be trapped by a status that never reads again.
        if (rec.nRDTState != 3)
            return SortStatusOutcome::Unchanged;
        // A lost drive ends the port at once without counting. Otherwise each failed check raises
        // the count, and with limit 8 the eighth failure in a row ends the port.
        if (DriveLost(r.drive)) {
            LogPrint("Port %d: the drive %s during its SORT status read, ended as Done-Fail\n", r.port + 1,
                     DriveLostWord(r.drive));
        } else if (++unreadable < limit) {
            return SortStatusOutcome::Unchanged;
        } else {
            LogPrint("Port %d: SORT status unreadable %d times, ended as Done-Fail\n", r.port + 1, unreadable);
        }
        // Both give-up paths reset the counter and set Done with result 2, the same result a
        // status of 2 writes.
        unreadable = 0;
        rec.nExecuteStatus = 4;
        rec.nRDTState = 4;
        rec.nRDTResult = 2;
        return SortStatusOutcome::GaveUp;
    }
    // Any tagged read resets the count, even one with a status that is not known.
    unreadable = 0;
    // The raw status is stored first, and only the default case overwrites it with 2.
    rec.nRDTResult = r.status;
    switch (r.status) {
    case 0:
    case 1:
    case 8:
        rec.nExecuteStatus = 3;
        rec.nRDTState = 3;
        return SortStatusOutcome::Sorting;
    case 4:
    case 5:
    case 6:
        LogPrint("SORT_RESULT_PASS \n");
        rec.nExecuteStatus = 4;
        rec.nRDTState = 4;
        return SortStatusOutcome::Passed;
    case 2:
        LogPrint("SORT_RESULT_FAIL \n");
        rec.nExecuteStatus = 4;
        rec.nRDTState = 4;
        return SortStatusOutcome::Failed;
    // Any status not listed above (3, 7 or 9-255) ends the port with result 2.
    default:
        LogPrint("PROC_SORT_STATUS  not SORT ongoing string \n");
        rec.nExecuteStatus = 4;
        rec.nRDTState = 4;
        rec.nRDTResult = 2;
        return SortStatusOutcome::Unknown;
    }
}

// Every line ends in CR LF, the last one included; with no lines the text is the header alone.
std::string SortResultIniText(std::span<const std::string> lines) {
    std::string text = "[Result]\r\n";
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}
