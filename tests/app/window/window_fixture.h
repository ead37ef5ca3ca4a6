#pragma once
// A program folder copied from sample/ for one test, the program-wide state of a fresh
// start, and every operator prompt recorded instead of shown.
#include "app/dialog_openers.h"
#include "app/discovery_pass.h"
#include "app/main_form.h"
#include "app/main_globals.h"
#include "app/port_discovery.h"
#include "mprun/flash_auto_detect.h"
#include "platform/clock.h"
#include "platform/stop.h"
#include "program_environment.h"
#include "records/records.h"
#include "records/switches.h"
#include "settings/notifier.h"
#include "settings/pages/prompts.h"
#include "support/event_wait.h"
#include "support/temp_dir.h"
#include "zavuv/ap_instance.h"
#include "zavuv/ini_engine.h"
#include "zavuv/usb_topology.h"
#include "zavuv/usb_topology_record.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// The program-wide state a fresh start has: every window test begins from it and leaves it
// behind, so that the tests of one process pass in any order, as they do each in its own.
inline void ResetProgramState() {
    ResetMainGlobals();
    AP_INIState = AP_INIState_T{};
    AP_RDT_Param = AP_RDT_Param_T{};
    AP_FlashSet = AP_FlashSet_T{};
    AP_Flash = AP_Flash_T{};
    AP_FwSet = AP_FwSet_T{};
    AP_OtSet = AP_OtSet_T{};
    AP_Bins = AP_Bins_T{};
    AP_Param = AP_Param_T{};
    std::memset(IdentiyData, 0, sizeof IdentiyData);
    ResetApInstances();
    // The port records the discovery and the runs fill (connection, status, error code).
    std::fill(std::begin(gPortDevInfo), std::end(gPortDevInfo), PortDevInfo{});
    std::fill(std::begin(gUSBPortDevInfo), std::end(gUSBPortDevInfo), PortDevInfo{});
    g_StartUSBPortIndex = 0;
    g_TotalUSBPortCount = 0;
    gUSBEnumStatus = 0;
    g_TotalPortCount = 0;
    g_nChipConnectedNum = 0;
    g_nPortConnectedNum = 0;
    g_LastDiscovery = DiscoveryOutcome{};
    // The settings engine's texts, among them the rewrite text the next save writes.
    IniEngineReset();
    SataBusMode = 0;
    EnNoCheckBridge = 0;
    EnableWorkOrder = 0;
    gWorkingSataBusMode = 2;
    gBridgeModeFlag = 0;
    DumpDebugFile = 0;
    DumpPftFile = 0;
    DumpDBG = 0;
    EnGodMode = 0;
    EnCheckefuse = 0;
    IsAutoDetect = 0;
    for (int port = 0; port < platform::kMaxPorts; ++port)
        platform::ClearPortStop(port);
    ResetFlashDetection();
    ResetDialogOpeners();
}

class WindowTest : public ::testing::Test {
protected:
    WindowTest() {
        std::filesystem::copy(VORLANE_SAMPLE_DIR, dir_.path(), std::filesystem::copy_options::recursive);
        ResetProgramState();
    }
    ~WindowTest() override { ResetProgramState(); }

    const std::filesystem::path& Home() const { return dir_.path(); }
    // Sets keys of the program folder's MPTOOL.ini (each line "key=" must be there).
    static void SetKeys(const std::filesystem::path& ini,
                        const std::vector<std::pair<std::string, std::string>>& keys) {
        SetIniKeys(ini, keys);
    }
    std::unique_ptr<TMainForm> NewForm() { return std::make_unique<TMainForm>(); }
    // A shown window after its start-up pass, the first discovery's timer stopped.
    std::unique_ptr<TMainForm> StartedForm() {
        auto form = NewForm();
        form->show();
        form->FormShow();
        form->Timer129()->stop();
        return form;
    }

    // Runs the event loop until done() holds (the worker's queued reports), the thread asleep
    // between events; at most limitMs (what the program's work takes on a loaded two-core machine).
    static bool ProcessUntil(const std::function<bool()>& done, qint64 limitMs = testsupport::kProgramWaitMs) {
        return testsupport::ProcessEventsUntil(done, limitMs);
    }

    platform::VirtualClock clock_;
    platform::ScopedClock scopedClock_{clock_};
    testsupport::TempDir dir_;
    testsupport::ScopedWorkDir work_{dir_.path()};
    settings::pages::ScopedPromptRecorder prompts_;
    settings::ScopedNotifyCollector notices_;
};
