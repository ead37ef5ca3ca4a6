#pragma once
// The result window on a simulated drive at the SATA port (or the bridge-path port), in a
// program folder of its own:
// the host's flash settings match the drive, the identity die map and one tile per die.
#include "platform/paths.h"
#include "results/result_drive_fixture.h"
#include "results/window/rdt_detail_form.h"
#include "support/temp_dir.h"

#include <QColor>
#include <QImage>
#include <QWidget>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>

namespace result_test {

class ResultWindowTest : public ResultDriveTest {
protected:
    void SetUp() override {
        ResultDriveTest::SetUp();
        UseGeometry({});
        previousDir = platform::ProgramDir();
        platform::SetProgramDir(home.path());
        AP_RDT_Param.EnECCInfo = 1;
        AP_RDT_Param.ErrorBit_TH = 100;
        AP_RDT_Param.EnableUartLog = 1;
        std::memset(AP_INIState.bBank_Ch_Remap, 0xFF, sizeof AP_INIState.bBank_Ch_Remap);
        for (int c = 0; c < geo.channels; ++c)
            for (int b = 0; b < geo.ces; ++b)
                AP_INIState.bBank_Ch_Remap[c][b] = static_cast<uint8_t>(c << 4 | b);
    }
    void TearDown() override {
        platform::SetProgramDir(previousDir);
        ResultDriveTest::TearDown();
    }
    // A drive with a mixed verdict: CH0 BK1 failed (P05), CH1 BK0 did not finish.
    void MixedDrive() {
        run = FixtureRun();
        run.dies[1].bResult = 0x02;
        run.dies[1].badBlockCount = 120;
        run.dies[2].bResult = 0x80;
        run.dies[4].eccValue = 120;
        LoadRun();
    }
    // A fresh drive carrying `run`, its result blocks scanned into the port's row; it runs the
    // burn-in firmware, or the diagnostic program over a flash that holds `flash`.
    void LoadRun(sim::ControllerMode mode = sim::ControllerMode::RdtSort) {
        drive = ResultDriveOn(port, mode, &run, flash);
        ResultBlockTable t{};
        ScanResultBlocks(port, t);
        for (int c = 0; c < kResultChannels; ++c)
            for (int b = 0; b < kResultDieSlots; ++b)
                AP_RDT_Param.wRsltBlk[port][c][b] = t[c][b];
    }
    std::unique_ptr<TRDTDetailForm> Shown() {
        auto form = std::make_unique<TRDTDetailForm>();
        form->TitlePrefix = "Test";
        form->g_nSelectedPort = port + 1;
        form->deviceLock = &lock;
        form->show();
        form->WaitRetrieval();
        return form;
    }
    static QColor CentreColour(QWidget* sheet, QWidget* shape) {
        const QImage img = sheet->grab().toImage();
        return img.pixelColor(shape->mapTo(sheet, shape->rect().center()));
    }

    testsupport::TempDir home;
    std::filesystem::path previousDir;
    sim::SimResultRun run;
    std::shared_ptr<sim::SimDrive> drive;
    uint8_t port = kSata;                                     // the drive's port: kSata, or kBridge (a bridge path)
    sim::ControllerMode flash = sim::ControllerMode::RdtSort; // what the drive's flash holds
    platform::PortDeviceMutex lock;
};

} // namespace result_test
