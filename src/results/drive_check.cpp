/*
 * Decides, after a failed drive command, whether the drive still answers, and tracks that verdict
 * for a reader of result pages. ResultReadWatch runs CheckDriveAfterFailure after each refused
 * command. On bridge paths it keeps the first page read good and reads it again after a failure or
 * a missing mark. Once the state is lost, it records the refused block and page and returns true
 * to every later call.
 */
#include "results/drive_check.h"

#include "platform/stop.h"
#include "records/ap_flash.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/str_printf.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <algorithm>
#include <array>

namespace {
// A register every firmware reads: the first byte of the chip id.
constexpr uint32_t kChipIdRegister = 0xFFFFFFF0;

uint16_t PhysicalPage(uint16_t logical) {
    // Logical pages past the page map pass through as physical.
    return logical < kPageMapEntries ? wPageMap[logical] : logical;
}
} // namespace

ResultMode RunningMode(uint8_t port) {
    // RDT is asked first, so a port that answers yes to both counts as RDT.
    if (VP_IsRDTMode(port) == kModeYes)
        return ResultMode::Rdt;
    return VP_IsGDPMode(port) == kModeYes ? ResultMode::Gdp : ResultMode::Neither;
}

DriveState CheckDriveAfterFailure(uint8_t port, ResultMode found) {
    // A command that the port's stop failed was never sent: it tells nothing of the drive.
    if (platform::ThreadStopRequested())
        return DriveState::Answers;
    // On a bridge path the bridge would answer IDENTIFY itself, so the mode query is skipped and
    // the vendor command alone decides.
    const bool bridgePath = IsBridgePathPort(port);
    bool loader = false;
    if (!bridgePath) {
        int mode = kModeYes;
        if (found == ResultMode::Gdp) {
            mode = VP_IsGDPMode(port);
        } else if (found == ResultMode::Rdt) {
            mode = VP_IsRDTMode(port);
        } else {
            // A loader serves no status query: its register read asks it instead.
            mode = VP_IsLoaderMode(port);
            loader = mode == kModeYes;
            // A No from the loader query becomes Yes so the drive is not called reset; the status
            // query below still decides.
            if (mode == kModeNo)
                mode = kModeYes;
        }
        if (mode == kModeIdentifyFailed) {
            LogPrint("######### - Port(%d) does not answer IDENTIFY: the drive stopped answering\n", port + 1);
            return DriveState::StoppedAnswering;
        }
        if (mode == kModeNo) {
            LogPrint("######### - Port(%d) answers IDENTIFY without the %s it ran: the drive reset\n", port + 1,
                     found == ResultMode::Gdp ? "GDP program" : "RDT firmware");
            return DriveState::FirmwareGone;
        }
    }
    uint8_t status = 0, extra = 0;
    // Only a return of 1 counts as an answer.
    if (loader ? VC_LDR_ReadReg(port, kChipIdRegister, &status) == 1 : VC_GDP_GetReturn(port, &status, &extra) == 1)
        return DriveState::Answers;
    // With IDENTIFY unchecked, a silent vendor command means the drive is gone.
    if (bridgePath) {
        LogPrint("######### - Port(%d) does not answer its status query: the drive stopped answering\n", port + 1);
        return DriveState::StoppedAnswering;
    }
    LogPrint("######### - Port(%d) answers IDENTIFY but not its status query: the drive reset\n", port + 1);
    return DriveState::VendorOff;
}

const char* DriveLostWord(DriveState s) {
    return s == DriveState::VendorOff || s == DriveState::FirmwareGone || s == DriveState::PageNotAsBefore ||
                   s == DriveState::RefusesPages
               ? "reset"
               : "stopped answering";
}

std::string DriveResetWhy(DriveState s, ResultMode found) {
    if (s == DriveState::VendorOff)
        return "it answered IDENTIFY but not the vendor command that followed";
    if (s == DriveState::FirmwareGone)
        return std::string("it answered IDENTIFY without the ") +
               (found == ResultMode::Gdp ? "GDP program" : "RDT firmware") + " it ran";
    if (s == DriveState::PageNotAsBefore)
        return "a page it had given before was not given alike when read again";
    if (s == DriveState::RefusesPages)
        return "it refused two page reads in a row before any page read good";
    return {};
}

std::string ResultReadWatch::ResetWhy() const {
    // Only PageNotAsBefore with a kept page names that page; every other case uses the general
    // sentence for the state.
    if (state != DriveState::PageNotAsBefore || !known)
        return DriveResetWhy(state, found);
    return StrPrintf("block %u page %u, which it had given before, %s when read again", known->block, known->page,
                     knownRefused ? "was refused" : "came back different");
}

bool ResultReadWatch::AfterRead(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t logical, PageReadOutcome r,
                                std::span<const uint8_t> slot) {
    return AfterPageRead(ch, bank, blockRead, PhysicalPage(logical), r, slot);
}

bool ResultReadWatch::AfterPageRead(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t pageRead, PageReadOutcome r,
                                    std::span<const uint8_t> slot) {
    // A lost drive is sent nothing more: later calls return true at once.
    if (Lost())
        return true;
    const bool bridgePath = IsBridgePathPort(port);
    if (r == PageReadOutcome::Ok) {
        // Only the first good page with a non-empty slot is kept, and it is never replaced.
        if (bridgePath && !known && !slot.empty())
            known = KnownPage{ch, bank, blockRead, pageRead, std::vector<uint8_t>(slot.begin(), slot.end())};
        return false;
    }
    // A refused command gets the full check. A failed status is left alone off a bridge path, but
    // on a bridge path it goes on to the reread below.
    if (r == PageReadOutcome::ReadCommandFail || r == PageReadOutcome::StatusCommandFail)
        state = CheckDriveAfterFailure(port, found);
    else if (!bridgePath)
        return false; // a failed status is the drive's answer
    // On a bridge path even an Answers verdict is tested by rereading the known page, since the
    // bridge answers for the drive.
    if (!Lost() && bridgePath && !KnownPageAsBefore())
        state = DriveState::PageNotAsBefore;
    return NoteLost(ch, bank, blockRead, pageRead);
}

bool ResultReadWatch::WithoutMark(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t logical) {
    if (Lost())
        return true;
    // Off a bridge path, a missing mark is only bad data.
    if (!IsBridgePathPort(port) || KnownPageAsBefore())
        return false;
    state = DriveState::PageNotAsBefore;
    return NoteLost(ch, bank, blockRead, PhysicalPage(logical));
}

bool ResultReadWatch::KnownPageAsBefore() {
    // While the port's stop is raised nothing is sent: the failure was the stop's.
    if (!known || platform::ThreadStopRequested())
        return true;
    const std::size_t pageBytes = ResultPageBytes();
    // The buffer holds ch + 1 page slots so that channel ch's slot fits: ch 2 with 4096-byte pages
    // needs 12288 bytes.
    std::vector<uint8_t> buffer((static_cast<std::size_t>(known->ch) + 1) * pageBytes, 0);
    const PageReadOutcome r = ReadNandPage(port, known->ch, known->bank, known->block, known->page, buffer);
    const std::span<const uint8_t> again = PageSlot(buffer, known->ch, pageBytes);
    knownRefused = r != PageReadOutcome::Ok;
    // Passing both ranges makes a difference in length also count as changed.
    const bool same = !knownRefused && std::equal(again.begin(), again.end(), known->bytes.begin(), known->bytes.end());
    LogPrint("Port(%d) C:%d B:%d Block:%u Page:%u read again: %s\n", port + 1, known->ch, known->bank, known->block,
             known->page,
             same           ? "as before"
             : knownRefused ? "refused"
                            : "not as before");
    return same;
}

bool ResultReadWatch::NoteLost(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t pageRead) {
    // A failure that left the drive answering records nothing, and the reader carries on.
    if (!Lost())
        return false;
    block = blockRead;
    page = pageRead;
    LogPrint("######### - Port(%d) C:%d B:%d Block:%u Page:%u: the read was refused and the drive %s\n", port + 1, ch,
             bank, block, page, DriveLostWord(state));
    return true;
}
