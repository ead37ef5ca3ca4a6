// Mode recognition from the model number and the jumps into the sorting and system firmware.
#include "devops_fixture.h"
#include "platform/mode_change_windows.h"
#include "records/fixed_text.h"
#include "sim/sim_faults.h"
#include "zavuv/controller_ops.h"
#include "zavuv/mode_control.h"

#include <functional>

namespace {

using namespace devops_test;
using sim::ControllerMode;

class ModeControlTest : public DevOpsTest {
protected:
    // 5000 is the delay waited around jumps. The LUN count is compared against 12 to decide
    // whether the system jump waits. The model text is what the mode checks compare the drive's
    // answer against.
    ModeControlTest() {
        settings::StoreText(AP_INIState.ModelNum, "Dravo DVA770x SSD");
        AP_INIState.wdelaySec = 5000;
        AP_INIState.bdelayDieCondition = 12;
    }
    // `mode` is where the drive starts, and `inFlash` is the firmware it boots after a jump.
    std::shared_ptr<sim::SimDrive> From(ControllerMode mode, ControllerMode inFlash,
                                        const std::string& systemModel = "Dravo SSD 1GB") {
        sim::SimDriveConfig cfg;
        cfg.mode = mode;
        cfg.flashFirmware = inFlash;
        cfg.systemModel = systemModel;
        return AttachSata(cfg);
    }
    // Makes the drive reject ATA IDENTIFY DEVICE (0xEC), so every check that needs the model
    // number fails.
    void FailIdentify() {
        sim::FaultRule r;
        r.match = sim::FaultMatchKind::AtaCommand;
        r.code = 0xEC;
        sata->AddFault(r);
    }
};

TEST_F(ModeControlTest, EveryFirmwareIsToldFromItsModelNumber) {
    struct Case {
        ControllerMode mode;
        bool secured;
        int loader, gdp, rdt, system;
    } cases[] = {
        {ControllerMode::Loader, false, 1, 0, 0, 0},   {ControllerMode::SecuredLoader, true, 1, 0, 0, 0},
        {ControllerMode::Gdp, false, 0, 1, 0, 0},      {ControllerMode::RdtSort, false, 0, 0, 1, 0},
        {ControllerMode::SystemFw, false, 0, 0, 0, 1},
    };
    // Each case attaches a new drive, and exactly one of the four checks answers 1 for it.
    for (const Case& c : cases) {
        SCOPED_TRACE(sim::ModeName(c.mode));
        sim::SimDriveConfig cfg;
        cfg.mode = c.mode;
        cfg.securedLoader = c.secured;
        AttachSata(cfg);
        EXPECT_EQ(VP_IsLoaderMode(kSata), c.loader);
        EXPECT_EQ(VP_IsGDPMode(kSata), c.gdp);
        EXPECT_EQ(VP_IsRDTMode(kSata), c.rdt);
        EXPECT_EQ(VP_IsSystemMode(kSata), c.system);
    }
    EXPECT_TRUE(Logged("######### - A3 LOADER Mode Port(4)\n"));
    EXPECT_TRUE(Logged("######### - VP_IsSystemMode Port(4) - bSystemMode = 0\n"));
    FailIdentify();
    // 2 means the identify failed, which is distinct from the 0 or 1 of a real answer.
    EXPECT_EQ(VP_IsLoaderMode(kSata), 2);
    EXPECT_EQ(VP_IsGDPMode(kSata), 2);
    EXPECT_EQ(VP_IsRDTMode(kSata), 2);
    EXPECT_EQ(VP_IsSystemMode(kSata), 2);
}

TEST_F(ModeControlTest, BridgePathIsSystemModeUnlessItsLoaderAnswers) {
    sim::SimDriveConfig cfg;
    cfg.mode = ControllerMode::Gdp;
    AttachBridge(cfg);
    // Behind the bridge the GDP firmware is not recognised and the path counts as system mode.
    // Only a loader answer changes that.
    EXPECT_EQ(VP_IsGDPMode(kBridge), 0);
    EXPECT_EQ(VP_IsRDTMode(kBridge), 0);
    EXPECT_EQ(VP_IsSystemMode(kBridge), 1);
    EXPECT_EQ(VP_IsLoaderMode(kBridge), 0);
    bridge->SetMode(ControllerMode::Loader);
    EXPECT_EQ(VP_IsLoaderMode(kBridge), 1);
    uint8_t id[512];
    EXPECT_FALSE(VP_Identify(kBridge, id, 1));
    // The capacity of 0x200000 sectors minus one, shifted right by 11 (2048 sectors per MB), gives
    // 1023.
    EXPECT_EQ(VP_GetCapacityMB(kBridge), (0x200000u - 1) >> 11);
}

TEST_F(ModeControlTest, JumpToSystemFromGdpEnablesVendorCommands) {
    auto d = From(ControllerMode::Gdp, ControllerMode::SystemFw);
    uint8_t id[512];
    EXPECT_EQ(VP_JumpToSystem(kSata, id), 1);
    EXPECT_EQ(d->Mode(), ControllerMode::SystemFw);
    EXPECT_TRUE(d->VendorTunnelEnabled());
    // ATA model strings hold two characters per word with the bytes swapped, and the model starts
    // at byte 54.
    EXPECT_EQ(id[54], 'r'); // "Dr", bytes swapped
    EXPECT_EQ(id[55], 'D');
    // Already there: nothing is jumped.
    d->ClearTranscript();
    // The drive already reports system firmware, so no jump command (0x83) goes out.
    EXPECT_EQ(VP_JumpToSystem(kSata, id), 1);
    EXPECT_TRUE(Logged("Jump To System is FW mode Port(4) \n"));
    EXPECT_EQ(Commands(*d, 0x83), 0);
}

TEST_F(ModeControlTest, RdtFirmwareIsNeverTakenForTheSystemFirmware) {
    // "Dravonix RDT SATA Device" starts with the same two characters as the settings' model.
    auto d = From(ControllerMode::Gdp, ControllerMode::RdtSort);
    uint8_t id[512];
    EXPECT_EQ(VP_JumpToSystem(kSata, id), 0);
    EXPECT_EQ(Count("VP_Identify ("), 11);
    EXPECT_TRUE(Logged("VP_Identify (10)\n"));
    EXPECT_EQ(d->Mode(), ControllerMode::RdtSort);
}

TEST_F(ModeControlTest, JumpToSystemWaitsOnlyForMoreLunsThanTheCondition) {
    // A LUN count equal to the condition (12) skips the wait. Only 13 logs the 5000 delay.
    for (uint8_t luns : {12, 13}) {
        From(ControllerMode::Gdp, ControllerMode::SystemFw);
        AP_INIState.bLunNumCount = luns;
        log.clear();
        uint8_t id[512];
        EXPECT_EQ(VP_JumpToSystem(kSata, id), 1);
        EXPECT_EQ(Logged("JumpToSystem JumpToLoader pass Delay(5000)\n"), luns == 13);
    }
}

TEST_F(ModeControlTest, JumpsFailWhenTheDriveCannotBeIdentified) {
    auto d = From(ControllerMode::Gdp, ControllerMode::SystemFw);
    FailIdentify();
    uint8_t id[512];
    // Both jumps stop before sending the jump command, and the drive stays in GDP.
    EXPECT_EQ(VP_JumpToSystem(kSata, id), 0);
    EXPECT_EQ(VP_JumpToSorting(kSata, nullptr), 0);
    EXPECT_EQ(Commands(*d, 0x83), 0);
    EXPECT_EQ(d->Mode(), ControllerMode::Gdp);
}

TEST_F(ModeControlTest, JumpToSortingWaitsDelaySecThenFindsTheRdtFirmware) {
    auto d = From(ControllerMode::Gdp, ControllerMode::RdtSort);
    const uint64_t start = clock.NowMs();
    EXPECT_EQ(VP_JumpToSorting(kSata, nullptr), 1);
    // On the simulated clock: the 5000 ms delay plus at least 500 ms of polling.
    EXPECT_GE(clock.NowMs() - start, 5000u + 500u);
    EXPECT_EQ(d->Mode(), ControllerMode::RdtSort);
    EXPECT_TRUE(Logged("Check IsRDTMode 1 \n"));
    EXPECT_EQ(VP_JumpToSorting(kSata, nullptr), 1);
    EXPECT_TRUE(Logged("Jump To Sorting is SORT-FW mode Port(4) \n"));
    // A drive that boots its system firmware never answers as RDT.
    From(ControllerMode::Gdp, ControllerMode::SystemFw);
    EXPECT_EQ(VP_JumpToSorting(kSata, nullptr), 0);
    // The RDT check gives up after ten polls.
    EXPECT_TRUE(Logged("IsRDTMode fail iTimeCount 10\n"));
}

// Each wait for the drive after a jump closes the windows of the commands sent inside it when it
// ends, whether the drive answered in the mode it was asked for or the wait gave up: a drive
// leaving the bus after it is the operator's. A jump nothing waits for keeps its window open until
// the step that sent it ends.
TEST_F(ModeControlTest, EachWaitClosesTheWindowsOfItsJumps) {
    AP_INIState.bEnAES = 1; // the jump into the system firmware resets the drive too
    uint8_t id[512];
    const struct {
        const char* name;
        ControllerMode mode, inFlash;
        std::function<int()> call;
        int result;
        bool waited;
    } cases[] = {
        {"the loader wait", ControllerMode::SystemFw, ControllerMode::SystemFw,
         [] { return VA_JumpToLoader(kSata, 1); }, 1, true},
        {"into the sorting firmware", ControllerMode::Loader, ControllerMode::RdtSort,
         [] { return VP_JumpToSorting(kSata, nullptr); }, 1, true},
        {"into a sorting firmware that never starts", ControllerMode::Loader, ControllerMode::SystemFw,
         [] { return VP_JumpToSorting(kSata, nullptr); }, 0, true},
        {"into the system firmware, with its reset", ControllerMode::Loader, ControllerMode::SystemFw,
         [&id] { return VP_JumpToSystem(kSata, id); }, 1, true},
        {"a loader event nothing waits for", ControllerMode::SystemFw, ControllerMode::SystemFw,
         [] { return VA_JumpToLoader(kSata, 10); }, 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Drops the windows left by the previous case, so each case starts with none open.
        platform::ForgetModeChangeWindows();
        From(c.mode, c.inFlash);
        EXPECT_EQ(c.call(), c.result);
        // Operator means a wait already closed the jump's window. Pending means the window is
        // still open.
        EXPECT_EQ(platform::PlaceRemoval(kSata, 0),
                  c.waited ? platform::RemovalOwner::Operator : platform::RemovalOwner::Pending);
        // Ending the step closes any window still open, so afterwards removal always belongs to
        // the operator.
        platform::EndModeChangeStep(kSata);
        EXPECT_EQ(platform::PlaceRemoval(kSata, 0), platform::RemovalOwner::Operator);
    }
    // Leaves no window behind for later tests.
    platform::ForgetModeChangeWindows();
}

} // namespace
