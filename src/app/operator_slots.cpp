/*
 * Builds, at each START, the table of what the operator gave for every port and the identities
 * each port's drive must confirm. OperatorSlots first refreshes the PortSN and PortWWN slots of
 * gZQGlobal from the device boxes, then copies each port's four slots and the drive's reported
 * serial into a PortSlots row. IdentitiesToConfirm reads those rows against what AP_Instance
 * records as already sent to the port. Rows past the smaller of kMainPortCount and kApPortCount
 * stay value-initialized.
 */
#include "app/operator_slots.h"

#include "app/main_globals.h"
#include "mprun/port_run_fields.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "zavuv/ap_instance.h"
#include "zavuv/identify_ops.h"

#include <cstring>

namespace app {

void FillDeviceBoxSlots() {
    if (AP_INIState.BarCodeInputMode != 2)
        return;
    // All ports' SN and WWN slots are cleared first, so a port that no mapped Seq. slot names ends
    // with empty slots.
    for (int p = 0; p < kMainPortCount; ++p) {
        std::memset(gZQGlobal.PortSN[p], 0, sizeof gZQGlobal.PortSN[p]);
        std::memset(gZQGlobal.PortWWN[p], 0, sizeof gZQGlobal.PortWWN[p]);
    }
    if (AP_INIState.EnAutoAlignmentByPortMapping == 0)
        return;
    for (std::size_t k = 0; k < std::size(AP_INIState.DevicePortNum); ++k) {
        // DevicePortNum holds 1-based port numbers, so 3 fills index 2 and an unset 0 becomes -1
        // and is skipped.
        const int port = AP_INIState.DevicePortNum[k] - 1;
        if (port < 0 || port >= kMainPortCount)
            continue;
        settings::StoreText(gZQGlobal.PortSN[port], settings::FieldText(AP_INIState.sDeviceSerialNum[k]));
        settings::StoreText(gZQGlobal.PortWWN[port], settings::FieldText(AP_INIState.sDeviceWWN[k]));
    }
}

std::array<PortSlots, 128> OperatorSlots() {
    FillDeviceBoxSlots(); // what was typed since the last redraw
    std::array<PortSlots, 128> table{};
    for (int p = 0; p < kMainPortCount && p < kApPortCount; ++p) {
        PortSlots& slot = table[static_cast<std::size_t>(p)];
        slot.sn = settings::FieldText(gZQGlobal.PortSN[p]);
        slot.wwn = settings::FieldText(gZQGlobal.PortWWN[p]);
        slot.ppid = settings::FieldText(gZQGlobal.PortPPID[p]);
        slot.psid = settings::FieldText(gZQGlobal.PortPSID[p]);
        // The serial the drive reported at its discovery, without the blanks IDENTIFY pads it with.
        slot.driveSN = DriveSerialText(AP_Instance[p].sOldSN);
    }
    return table;
}

std::array<IdentityToConfirm, 128> IdentitiesToConfirm(const std::array<PortSlots, 128>& slots) {
    std::array<IdentityToConfirm, 128> confirm{};
    const AP_INIState_T& s = AP_INIState;
    for (int p = 0; p < kMainPortCount && p < kApPortCount; ++p) {
        const PortSlots& slot = slots[static_cast<std::size_t>(p)];
        IdentityToConfirm& c = confirm[static_cast<std::size_t>(p)];
        const std::string serial = SlotSerial(s, slot);
        // In firmware-update mode the drive's own serial also needs confirming; ownSerial marks
        // that case, where the serial is not the one sent.
        const bool driveOwn = s.EnUpdateFirmwareMode != 0 && serial == slot.driveSN;
        if (!serial.empty() && (serial == AP_Instance[p].sSentSN || driveOwn)) {
            c.serial = serial;
            c.ownSerial = serial != AP_Instance[p].sSentSN;
        }
        // The WWN as AssignSerial takes it from the slot.
        if (WwnFromSlot(s, slot) && slot.wwn == AP_Instance[p].sSentWWN) {
            c.wwn = slot.wwn;
            c.wwnWords = ImageWwnText(slot.wwn, s);
        }
    }
    return confirm;
}

} // namespace app
