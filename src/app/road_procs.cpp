#include "app/road_procs.h"

#include "platform/stop.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/controller_ops.h"
#include "zavuv/controller_tests.h"
#include "zavuv/error_code_table.h"
#include "zavuv/flash_interface_test.h"
#include "zavuv/flash_module_check.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

namespace app {

namespace {

constexpr std::size_t kResultBufferSize = std::size_t{128} * 1024;
constexpr std::size_t kErrorBlockRecords = 32; // records of the diagnostic error block start here

// ErrorCodeTable rows of the four items.
constexpr int kRowFlashModule = 1;
constexpr int kRowBusInterface = 3;
constexpr int kRowFlashInterface = 4;
constexpr int kRowDram = 5;

std::string TestItemName(int row) {
    const ErrorCodeEntry& e = ErrorCodeTable[static_cast<std::size_t>(row)];
    return {e.testItemName, strnlen(e.testItemName, sizeof e.testItemName)};
}

std::string FailureText(int row) {
    const ErrorCodeEntry& e = ErrorCodeTable[static_cast<std::size_t>(row)];
    return {e.failureText, strnlen(e.failureText, sizeof e.failureText)};
}

// Prints the operator text one line at a time under the port.
void PrintLines(int port, const std::string& text, std::ostream& out) {
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        std::string line = text.substr(start, end - start);
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (!line.empty())
            out << StrPrintf("Port(%d):     %s\n", port + 1, line.c_str());
        start = end + 1;
    }
}

// The road has no die-map derivation yet: while the maps are still empty, every channel x CE
// of the selected flash counts as in use (one power group per CE), each die in the GDP map.
void FillMapsWhenUnderived(AP_INIState_T& s) {
    for (const auto& row : s.bBank_Ch_Power)
        for (uint8_t cell : row)
            if (cell != 0)
                return;
    std::memset(s.bBank_Ch_Power, 0xFF, sizeof s.bBank_Ch_Power);
    std::memset(s.b_die_2_cech_GDP, 0xFF, sizeof s.b_die_2_cech_GDP);
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4), ces = std::min<int>(AP_FlashSet.ucBank, 8);
    const int dies = std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    for (int ch = 0; ch < channels; ++ch) {
        for (int ce = 0; ce < ces; ++ce) {
            s.bBank_Ch_Power[ch][ce] = static_cast<uint8_t>(channels);
            for (int lun = 0; lun < dies && ce * dies + lun < 16; ++lun)
                s.b_die_2_cech_GDP[(ce * dies + lun) * 4 + ch] = static_cast<uint8_t>((ch << 4) | (ce * dies + lun));
        }
    }
}

} // namespace

void RunTestItemsOnPort(RoadPort& p, std::ostream& out) {
    const auto port = static_cast<uint8_t>(p.port);
    AP_INIState_T settings = AP_INIState;
    FillMapsWhenUnderived(settings);
    RunINIStateScope runState(settings);
    platform::PortThreadScope bound(p.port);
    std::vector<uint8_t> buf(kResultBufferSize, 0);

    auto report = [&](int row, bool ok, const std::string& text) {
        out << StrPrintf("Port(%d): %s: %s\n", p.port + 1, TestItemName(row).c_str(),
                         ok ? "pass" : FailureText(row).c_str());
        PrintLines(p.port, text, out);
        if (!ok)
            p.testItemFailure = FailureText(row);
        return ok;
    };

    // A worker stops at the first failed item: that item is the port's error.
    std::string text;
    const bool module = VP_PROC_CheckFlashModule(port, buf);
    if (!module)
        ParseGDPErrorLog(CheckRecordCount(buf), std::span<const uint8_t>(buf).subspan(kCheckRecordsOffset), text,
                         nullptr, AP_Instance[port].ScanResultList);
    if (!report(kRowFlashModule, module, text))
        return;

    std::fill(buf.begin(), buf.end(), 0);
    if (!report(kRowBusInterface, VP_PROC_BusInterfaceTest(port, std::span(buf).first(kTestBufferBytes)), ""))
        return;

    std::fill(buf.begin(), buf.end(), 0);
    uint8_t detail = 0, code = 0xFF;
    const bool flash = VP_PROC_FlashInterfaceTest(port, buf, &detail, &code, 0);
    text.clear();
    if (!flash) {
        text = StrPrintf("detail %d, error code 0x%02X\n", detail, code);
        // The diagnostics that failed left the controller's error block in the buffer.
        if (detail >= 64 && detail <= 67 && detail != 66)
            ParseGDPErrorLog(buf[0], std::span<const uint8_t>(buf).subspan(kErrorBlockRecords), text);
    }
    if (!report(kRowFlashInterface, flash, text))
        return;

    std::fill(buf.begin(), buf.end(), 0);
    uint8_t dramOut = 0;
    report(kRowDram, VP_PROC_DramInterfaceTest(port, buf.data(), &dramOut), "");
}

} // namespace app
