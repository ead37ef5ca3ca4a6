/*
 * Saves a port's DPD block to a raw file. DumpDpd turns on vendor commands and reads memory type 3
 * into a zeroed buffer. It then writes kDpdSize bytes from kDpdOffset to the file that DpdDumpName
 * names inside folder.
 */
#include "mprun/dpd_dump.h"

#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/vendor_cmd.h"

#include <cstdio>
#include <vector>

namespace mprun {

std::filesystem::path DpdDumpName(int port) {
    char name[32];
    // Port is 0-based and the name 1-based: port 0 gives DPD_Dump_01.raw, port 9 gives
    // DPD_Dump_10.raw.
    std::snprintf(name, sizeof name, "DPD_Dump_%02d.raw", port + 1);
    return name;
}

bool DumpDpd(int port, const std::filesystem::path& folder, std::string& why) {
    why.clear();
    const auto p = static_cast<uint8_t>(port);
    VP_EnableVendorCmd(p, true);
    std::vector<uint8_t> work(0x20000, 0);
    // A failed read returns false and leaves why empty, which is how callers tell it from a failed
    // save.
    if (VC_LDR_ReadRAM(p, 3, 0, work.data(), 8) != 1)
        return false;
    const std::string file = (folder / DpdDumpName(port)).string();
    std::string reason;
    if (!WriteDumpFileChecked(file.c_str(), work.data() + kDpdOffset, kDpdSize, reason)) {
        why = file + " " + reason;
        LogPrint("######### - Port(%d) Dump DPD: %s\n", port + 1, why.c_str());
        return false;
    }
    return true;
}

} // namespace mprun
