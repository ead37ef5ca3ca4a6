#include "results/drive_check.h"

#include "platform/stop.h"
#include "records/ap_flash.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/vendor_cmd.h"
#include "zavuv/vendor_exec.h"

#include <array>

namespace {
// A register every firmware reads: the first byte of the chip id.
constexpr uint32_t kChipIdRegister = 0xFFFFFFF0;
} // namespace

ResultMode RunningMode(uint8_t port) {
    if (VP_IsRDTMode(port) == kModeYes)
        return ResultMode::Rdt;
    return VP_IsGDPMode(port) == kModeYes ? ResultMode::Gdp : ResultMode::Neither;
}

DriveState CheckDriveAfterFailure(uint8_t port, ResultMode found) {
    // A command that the port's stop failed was never sent: it tells nothing of the drive.
    if (platform::ThreadStopRequested())
        return DriveState::Answers;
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
    if (loader ? VC_LDR_ReadReg(port, kChipIdRegister, &status) == 1 : VC_GDP_GetReturn(port, &status, &extra) == 1)
        return DriveState::Answers;
    if (bridgePath) {
        LogPrint("######### - Port(%d) does not answer its status query: the drive stopped answering\n", port + 1);
        return DriveState::StoppedAnswering;
    }
    LogPrint("######### - Port(%d) answers IDENTIFY but not its status query: the drive reset\n", port + 1);
    return DriveState::VendorOff;
}

const char* DriveLostWord(DriveState s) {
    return s == DriveState::VendorOff || s == DriveState::FirmwareGone ? "reset" : "stopped answering";
}

std::string DriveResetWhy(DriveState s, ResultMode found) {
    if (s == DriveState::VendorOff)
        return "it answered IDENTIFY but not the vendor command that followed";
    if (s == DriveState::FirmwareGone)
        return std::string("it answered IDENTIFY without the ") +
               (found == ResultMode::Gdp ? "GDP program" : "RDT firmware") + " it ran";
    return {};
}

bool ResultReadWatch::AfterRead(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t logical, PageReadOutcome r) {
    if (Lost())
        return true;
    // A failed status is the drive's answer.
    if (r != PageReadOutcome::ReadCommandFail && r != PageReadOutcome::StatusCommandFail)
        return false;
    state = CheckDriveAfterFailure(port, found);
    if (!Lost())
        return false;
    block = blockRead;
    page = logical < kPageMapEntries ? wPageMap[logical] : logical;
    LogPrint("######### - Port(%d) C:%d B:%d Block:%u Page:%u: the read was refused and the drive %s\n", port + 1, ch,
             bank, block, page, DriveLostWord(state));
    return true;
}
