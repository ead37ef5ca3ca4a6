#include "app/operator_slots.h"

#include "app/main_globals.h"
#include "records/ap_inistate.h"
#include "records/fixed_text.h"
#include "zavuv/ap_instance.h"

#include <cstring>

namespace app {

void FillDeviceBoxSlots() {
    if (AP_INIState.BarCodeInputMode != 2)
        return;
    for (int p = 0; p < kMainPortCount; ++p) {
        std::memset(gZQGlobal.PortSN[p], 0, sizeof gZQGlobal.PortSN[p]);
        std::memset(gZQGlobal.PortWWN[p], 0, sizeof gZQGlobal.PortWWN[p]);
    }
    if (AP_INIState.EnAutoAlignmentByPortMapping == 0)
        return;
    for (std::size_t k = 0; k < std::size(AP_INIState.DevicePortNum); ++k) {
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
        std::string drive(settings::FieldText(AP_Instance[p].sOldSN));
        drive.erase(drive.find_last_not_of(' ') + 1);
        slot.driveSN = std::move(drive);
    }
    return table;
}

} // namespace app
