// Arbitrary bytes as a scenario file: never a crash, a hang or an overrun; either a fixture
// within the scenario limits (drives, pages laid down per drive), or an error that names its line.
#include "sim/sim_scenario.h"

#include <cstdint>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    std::string error;
    auto scenario = sim::LoadScenario(text, error);
    if (scenario) {
        if (!error.empty() || scenario->DriveNames().size() > static_cast<size_t>(sim::kScenarioMaxDrives)) {
            __builtin_trap();
        }
        for (const std::string& name : scenario->DriveNames()) {
            const auto drive = scenario->Drive(name);
            // The pages a drive's section lays down stay within the per-drive limit.
            if (!drive || drive->WrittenPageCount() > static_cast<size_t>(sim::kScenarioMaxPages)) {
                __builtin_trap();
            }
        }
    } else if (error.rfind("line ", 0) != 0 && error.rfind("the scenario is larger", 0) != 0) {
        __builtin_trap();
    }
    return 0;
}
