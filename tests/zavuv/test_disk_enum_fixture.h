/*
 * The constructor routes debugger output into `lines` and resets the discovery globals. The
 * destructor resets them again and then detaches the sink, so no test sees state that another left
 * behind. Members are built in declaration order: the temp dir before the switch into it, the
 * clock before its scope, and the bus before the fixture that uses it and before installing that
 * fixture.
 */
#pragma once
// Shared set-up of the discovery tests: a simulated fixture installed in place of the host,
// a virtual clock, captured log lines, and the discovery globals reset around each test.
#include "platform/clock.h"
#include "platform/debug_output.h"
#include "records/ap_inistate.h"
#include "records/switches.h"
#include "sim/sim_bus.h"
#include "sim/sim_fixture.h"
#include "support/temp_dir.h"
#include "zavuv/ap_instance.h"
#include "zavuv/usb_topology.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

class DiscoveryTest : public ::testing::Test {
protected:
    DiscoveryTest() {
        // The sink may be called from other threads, so every access to `lines` takes linesMutex.
        platform::SetDebuggerSink([this](std::string_view s) {
            std::lock_guard guard(linesMutex);
            lines.emplace_back(s);
        });
        ResetGlobals();
    }
    ~DiscoveryTest() override {
        ResetGlobals();
        platform::SetDebuggerSink({});
    }
    static void ResetGlobals() {
        AP_INIState.wDisableDozLog = 0;
        EnNoCheckBridge = 0;
        DumpDebugFile = 0;
        DumpDBG = 0;
        gUSBEnumStatus = 0;
        g_StartUSBPortIndex = 0;
        g_TotalUSBPortCount = 0;
        std::memset(gUSBPortDevInfo, 0, sizeof gUSBPortDevInfo);
        ResetApInstances();
    }
    // Log lines that contain text.
    int Count(const std::string& text) {
        std::lock_guard guard(linesMutex);
        // A line counts once however often the text occurs in it.
        return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                              [&](const std::string& l) { return l.find(text) != std::string::npos; }));
    }

    testsupport::TempDir dir;
    testsupport::ScopedWorkDir cwd{dir.path()};
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    sim::SimBus bus;
    sim::SimFixture fx{bus};
    sim::ScopedSimFixture installed{fx};
    std::mutex linesMutex;
    std::vector<std::string> lines;
};
