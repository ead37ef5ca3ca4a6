#pragma once
// The ground of the test-procedure tests: the device-operation ports with a flash of two
// channels by two CEs selected (the simulated drive's default board), every check of the
// flash module item on, and a decoder of the records a procedure left.
#include "devops_fixture.h"
#include "sim/sim_faults.h"
#include "zavuv/flash_module_check.h"
#include "zavuv/gdp_error_log.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace procs_test {

using namespace devops_test;

// The simulated drive's default flash ID.
inline constexpr uint8_t kFlashId[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72};

// Settings of a run whose flash is the simulated default: 2 channels x 2 CEs, one die each.
inline void SelectSimFlash(AP_INIState_T& s) {
    AP_FlashSet.ucFlashMaker = 0;
    AP_FlashSet.ucChannel = 2;
    AP_FlashSet.ucBank = 2;
    AP_FlashSet.ucDiePerCE = 1;
    std::copy(std::begin(kFlashId), std::end(kFlashId), AP_FwSet.FlashID);
    std::fill(std::begin(s.b_die_2_cech_GDP), std::end(s.b_die_2_cech_GDP), uint8_t{0xFF});
    std::memset(s.bBank_Ch_Power, 0xFF, sizeof s.bBank_Ch_Power);
    for (int ch = 0; ch < 2; ++ch) {
        for (int ce = 0; ce < 2; ++ce) {
            s.bBank_Ch_Power[ch][ce] = 2; // in use, a power group of two channels
            s.b_die_2_cech_GDP[ce * 4 + ch] = static_cast<uint8_t>(ce * 2 + ch);
        }
    }
    s.bCheckFlashID = 1;
    s.CheckFlashMask = 63;
    s.bCheckCHCE = 1;
    s.bCheckUNIC = 1;
    s.bCheckVID = 1;
    const uint8_t thresholds[5] = {2, 2, 0xE, 8, 0};
    std::copy(std::begin(thresholds), std::end(thresholds), s.bCheckVIDThreshold);
    s.wCheckM26N28AssignBLK = 1;
    s.wAssignBLK = 0xFFFF;
    AP_RDT_Param.tProgThreshold = 200;
}

// The operator text of the records a flash module check left, decoded with the port's own
// scan-result list; the error-code row (or -1) in *code.
inline std::string DecodeCheck(uint8_t port, const std::vector<uint8_t>& buffer, int* code = nullptr) {
    std::string text;
    int row = -1;
    ParseGDPErrorLog(CheckRecordCount(buffer), std::span<const uint8_t>(buffer).subspan(kCheckRecordsOffset), text,
                     &row, AP_Instance[port].ScanResultList);
    if (code)
        *code = row;
    return text;
}

// Injects a fault on every command of one vendor opcode (after `skip` of them pass).
inline void FaultOn(sim::SimDrive& drive, uint8_t opcode, sim::FaultAction action = sim::FaultAction::Fail,
                    int skip = 0) {
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = opcode;
    rule.action = action;
    rule.skip = skip;
    drive.AddFault(rule);
}

class ProcsTest : public DevOpsTest {
protected:
    ProcsTest() { SelectSimFlash(AP_INIState); }

    // A drive of the port kind running GDP with its tunnel open and these diagnostics.
    std::shared_ptr<sim::SimDrive> Gdp(uint8_t port, const sim::SimDiagnostics& diag = {}) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.diagnostics = diag;
        return port == kSata ? AttachSata(cfg) : AttachBridge(cfg);
    }
};

} // namespace procs_test
