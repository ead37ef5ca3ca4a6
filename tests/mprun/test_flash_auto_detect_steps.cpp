// The device side of flash detection on a simulated drive: straps and default timing, the
// SPI loader jump, the chip revision, the parameter page and the module record.
#include "mprun/flash_auto_detect.h"
#include "mprun/flash_auto_detect_steps.h"
#include "records/switches.h"
#include "run_fixture.h"

#include <cstring>

namespace {

// Detection state is global, so it is reset both before and after each test.
class AutoDetectStepsTest : public run_test::RunTest {
protected:
    AutoDetectStepsTest() { ResetFlashDetection(); }
    ~AutoDetectStepsTest() override { ResetFlashDetection(); }
    // Builds a loader-mode SATA drive with the vendor tunnel on and the given straps and chip ID.
    // Its parameter page model is MODEL-X.
    std::shared_ptr<sim::SimDrive> Drive(uint32_t straps, std::optional<std::array<uint8_t, 4>> chip = {}) {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::Loader;
        cfg.vendorTunnelEnabled = true;
        cfg.geometry.blocks = 64;
        cfg.gpioStraps = straps;
        cfg.chipId = chip;
        cfg.diagnostics.paramModel = "MODEL-X";
        return AttachSata(cfg);
    }
    // The hooks record the strap value shown and count each TMC read.
    AutoDetectDeviceResult Run() {
        AutoDetectHooks hooks;
        hooks.showStraps = [this](const StrapPins& p) { shown = p.value; };
        hooks.readTmc = [this] { ++tmcReads; };
        return RunAutoDetectDeviceSteps(run_test::kSata, AP_INIState, hooks);
    }
    // Packs the four strap bits 16, 15, 7 and 6. The value shown reads them as g16 * 8 + g15 * 4 +
    // g7 * 2 + g6, so 0,1,1,1 gives 7 and 1,0,0,1 gives 9.
    static uint32_t Straps(bool g16, bool g15, bool g7, bool g6) {
        return (g16 ? 1u << 16 : 0) | (g15 ? 1u << 15 : 0) | (g7 ? 1u << 7 : 0) | (g6 ? 1u << 6 : 0);
    }
    int shown = -1, tmcReads = 0;
};

TEST_F(AutoDetectStepsTest, StrapsChooseTheDefaultTiming) {
    struct Case {
        uint32_t straps;
        int value;
        uint8_t autoDetect;
        int tmcReads;
    } cases[] = {
        {Straps(false, true, true, true), 7, 1, 1},
        {Straps(true, false, false, true), 9, 2, 1},
        {Straps(false, false, false, false), 0, 0, 0},
    };
    for (const Case& c : cases) {
        Drive(c.straps);
        shown = -1;
        tmcReads = 0;
        // bAutoDetect is set to 9 first, so the test can see it replaced by 1, 2 or 0.
        AP_INIState.bAutoDetect = 9;
        const AutoDetectDeviceResult r = Run();
        EXPECT_EQ(r.stop, AutoDetectStop::None) << c.value << " " << r.message;
        EXPECT_EQ(shown, c.value);
        EXPECT_EQ(AP_INIState.bAutoDetect, c.autoDetect);
        EXPECT_EQ(tmcReads, c.tmcReads);
        EXPECT_EQ(r.record.channels, 2);
        // The model text is padded with spaces to 20 characters.
        EXPECT_STREQ(gFlashPartNumber, "MODEL-X             ");
    }
}

TEST_F(AutoDetectStepsTest, SpiStrapsJumpWithEventThree) {
    // All four straps give the value 15, and the run is expected to log SPI mode.
    Drive(Straps(true, true, true, true));
    const AutoDetectDeviceResult r = Run();
    EXPECT_EQ(r.stop, AutoDetectStop::None);
    EXPECT_EQ(r.pins.value, 15);
    EXPECT_TRUE(Logged("SPI mode"));
}

TEST_F(AutoDetectStepsTest, ChipRevisionOnlyFromAKnownId) {
    // A known chip ID sets the revision to 0. The unknown ID below leaves the preset 3 alone.
    Drive(0, std::array<uint8_t, 4>{0xFC, 0x05, 0xCA, 0x80});
    AP_INIState.bChiprevision = 3;
    Run();
    EXPECT_EQ(AP_INIState.bChiprevision, 0);
    Drive(0, std::array<uint8_t, 4>{1, 2, 3, 4});
    AP_INIState.bChiprevision = 3;
    Run();
    EXPECT_EQ(AP_INIState.bChiprevision, 3);
}

TEST_F(AutoDetectStepsTest, PageWithoutSignatureClearsThePartAndGoesOn) {
    auto d = Drive(0);
    sim::SimDiagnostics diag = d->Diagnostics();
    // Without a known signature the part number is cleared, but detection goes on with no stop.
    diag.paramSignature = "ABCD";
    d->SetDiagnostics(diag);
    std::strcpy(gFlashPartNumber, "OLD");
    const AutoDetectDeviceResult r = Run();
    EXPECT_EQ(r.stop, AutoDetectStop::None);
    EXPECT_STREQ(gFlashPartNumber, "");
    EXPECT_TRUE(Logged("None ONFI flash"));
}

TEST_F(AutoDetectStepsTest, FailuresStopAtTheirStep) {
    struct Case {
        uint8_t opcode;
        uint32_t straps;
        AutoDetectStop stop;
        int step;
    } cases[] = {
        {0x83, Straps(true, true, true, true), AutoDetectStop::JumpToLoader, 15},
        {0x83, 0, AutoDetectStop::JumpToLoader, 17},
        {0x10, 0, AutoDetectStop::FlashParam, 19},
        {0x05, 0, AutoDetectStop::ModuleRecord, 21},
    };
    // Each case makes one vendor opcode fail. The run stops at that step with IsAutoDetect
    // cleared, and with SPI straps the same opcode stops at step 15 instead of 17.
    for (const Case& c : cases) {
        auto d = Drive(c.straps);
        sim::FaultRule rule;
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = c.opcode;
        d->AddFault(rule);
        std::strcpy(gFlashPartNumber, "OLD");
        const AutoDetectDeviceResult r = Run();
        EXPECT_EQ(r.stop, c.stop);
        EXPECT_EQ(r.step, c.step);
        EXPECT_EQ(IsAutoDetect.load(), 0);
        // Only the parameter page failure at step 19 is expected to clear the old part number.
        if (c.step == 19) {
            EXPECT_STREQ(gFlashPartNumber, "");
        }
    }
}

} // namespace
