#include "results/uart_log.h"

#include "platform/stop.h"
#include "records/ap_flash.h"
#include "results/result_file_writer.h"
#include "results/result_page_read.h"
#include "zavuv/convert.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_exec.h"

#include <optional>
#include <system_error>
#include <utility>
#include <vector>

namespace {

// The one message of a log that the drive's loss ended, with what was saved.
std::string LostText(const UartLogRequest& rq, DriveState lost, uint16_t block, int page, int saved,
                     const std::filesystem::path& folder) {
    const std::string kept =
        saved == 0 ? std::string("no page was saved")
                   : StrPrintf("%d page%s saved in %s", saved, saved == 1 ? " was" : "s were", folder.string().c_str());
    return StrPrintf("The drive on Port %d %s (block %u page %d): the UART log ends there; ", rq.port + 1,
                     DriveLostWord(lost), block, page) +
           kept + ".";
}

} // namespace

std::string UartLogPageName(uint8_t channel, uint8_t bank, uint8_t lun, int page) {
    return StrPrintf("Sorting_CH%02x_BK%02x_Lun%02x_UartLog_Page%d.raw", channel, bank, lun, page);
}

UartLogResult GetUartLog(const UartLogRequest& rq, const std::function<void(const std::string&)>& message) {
    LogPrint("GetUartLog btn\n");
    UartLogResult result;
    result.refused = true;
    const int channels = AP_FlashSet.ucChannel, banks = AP_FlashSet.ucBank;
    const int blocks = AP_Flash.wICBlock / std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    const auto ch = StrToInt(rq.channel), bk = StrToInt(rq.bank), blk = StrToInt(rq.block);
    for (const auto* v : {&ch, &bk, &blk})
        if (!v->ok) {
            message(v->error);
            return result;
        }
    if (ch.value < 0 || ch.value >= channels || ch.value >= 4 || bk.value < 0 || bk.value >= banks || blk.value < 0 ||
        blk.value > 0xFFFF || blk.value >= blocks) {
        message(StrPrintf("Uart log: channel %d, bank %d, block %d is not on this flash (%d channels, %d banks, %d "
                          "blocks).",
                          ch.value, bk.value, blk.value, channels, banks, blocks));
        return result;
    }
    if (rq.logPath.empty()) {
        message("No result folder yet: open the drive's sorting result first.");
        return result;
    }
    result.refused = false;
    const auto channel = static_cast<uint8_t>(ch.value), bank = static_cast<uint8_t>(bk.value);
    const auto block = static_cast<uint16_t>(blk.value);
    const uint8_t lun = 0;
    const std::filesystem::path folder = rq.logPath / "SORTFWUartLog";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directory(folder, ec))
        message("Cannot create UartLog directory.");
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    const std::size_t pageBytes = static_cast<std::size_t>(spp) * 512;
    // The file takes 16 KB from the channel's slot whatever the page size.
    std::vector<uint8_t> buffer(channel * pageBytes + std::max(pageBytes, kUartLogPageFileBytes), 0);
    const auto bankSent = static_cast<uint8_t>(lun * banks + bank);
    // After a failed read or status query the watch asks what became of the drive: one that
    // stopped answering or reset ends the log with one message, not a box per page. On a bridge
    // path, whose bridge answers the status query in the drive's place, it reads the first page
    // that read good again; before any page read good, a refused page's box waits for the next
    // page, and a second refusal in a row is a drive that reset.
    ResultReadWatch watch(rq.port, rq.found);
    const bool bridgePath = IsBridgePathPort(rq.port);
    std::optional<int> refusedFirst;
    const auto box = [&](int page) { message(StrPrintf("RDT Page read: fail. Block:%u  Page:%u", block, page)); };
    const auto lostAt = [&](int page) {
        const std::string text = LostText(rq, watch.state, block, page, result.pagesSaved, folder);
        LogPrint("%s\n", text.c_str());
        message(text);
    };
    for (int p = kUartLogFirstPage; p < AP_Flash.wPagesNum; ++p) {
        // The window closed: what was saved stays, nothing more is read or shown.
        const auto stopped = [&] {
            if (!platform::ThreadStopRequested())
                return false;
            result.stopped = true;
            LogPrint("GetUartLog stopped at page %d: %d page(s) saved\n", p, result.pagesSaved);
            return true;
        };
        if (stopped())
            break;
        std::fill(buffer.begin(), buffer.end(), 0);
        const auto page = static_cast<uint16_t>(p);
        const PageReadOutcome r = ReadNandPage(rq.port, channel, bankSent, block, page, buffer);
        if (r == PageReadOutcome::Ok) {
            LogPrint("Read Uart C:%d B:%d Page:%d Success\n", channel, bankSent, p);
            if (refusedFirst)
                box(*std::exchange(refusedFirst, std::nullopt));
            watch.AfterPageRead(channel, bankSent, block, page, r, PageSlot(buffer, channel, pageBytes));
            if (SortingResultWriteFile(folder / UartLogPageName(channel, bank, lun, p),
                                       buffer.data() + channel * pageBytes, kUartLogPageFileBytes) != 0)
                ++result.pagesSaved;
            continue;
        }
        if (r == PageReadOutcome::ReadCommandFail)
            LogPrint("Read command fail (09)\n");
        else if (r == PageReadOutcome::StatusCommandFail)
            LogPrint("Read Uart C:%d B:%d Page:%d Sts Command Fail\n", channel, bankSent, p);
        else
            LogPrint("Read Uart C:%d B:%d Page:%d Status Fail\n", channel, bankSent, p);
        if (stopped())
            break;
        if (watch.AfterPageRead(channel, bankSent, block, page, r)) {
            lostAt(p);
            break;
        }
        // Before any page read good, a bridge path tells a reset by a second refusal in a row:
        // of the next page after a refused read, of the same page after a failed status query.
        const bool unknown = bridgePath && !watch.known;
        const auto refusedAgain = [&](int first, int second) {
            watch.state = DriveState::RefusesPages;
            LogPrint("######### - Port(%d) refused pages %d and %d of block %u and gave none before: the drive "
                     "reset\n",
                     rq.port + 1, first, second, block);
            lostAt(first);
        };
        if (r == PageReadOutcome::StatusCommandFail && unknown) {
            std::fill(buffer.begin(), buffer.end(), 0);
            if (ReadNandPage(rq.port, channel, bankSent, block, page, buffer) != PageReadOutcome::Ok)
                refusedAgain(p, p);
        }
        // A failed or negative status ends the log.
        if (r != PageReadOutcome::ReadCommandFail)
            break;
        if (unknown) {
            if (refusedFirst) {
                refusedAgain(*std::exchange(refusedFirst, std::nullopt), p);
                break;
            }
            refusedFirst = p;
            continue;
        }
        box(p);
    }
    result.drive = watch.state;
    // The refused page whose box waited: the log ended without telling more of it.
    if (refusedFirst && !result.stopped && !DriveLost(watch.state))
        box(*refusedFirst);
    return result;
}
