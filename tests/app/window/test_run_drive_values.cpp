// START in the window on the demo's simulated drives, each with a thermal sensor of its own:
// what the drives' loader blocks and SPI flash hold afterwards. An MP run writes each drive's
// own reading into its firmware parameter block; a SORT run writes it, and the SORT Setting
// page's bad-block boxes, into its RDT pattern page.
#include "demo_drives_fixture.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/spi_download.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QListWidget>

#include <filesystem>

namespace {

// The demo drives that pass these runs, their ports and the readings their sensors report.
struct DemoDrive {
    const char* name;
    int port;
    uint16_t thermal;
};
constexpr DemoDrive kPassing[] = {{"ssd1", 0, 0x0123}, {"ssd3", 2, 0x0789}};

uint16_t Le16(const std::vector<uint8_t>& bytes, std::size_t at) {
    return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8);
}

class RunDriveValuesTest : public DemoDrivesTest {
protected:
    // START through its button, to the run's end; every passing drive passed.
    static void Start(TMainForm& form) {
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }));
        for (const DemoDrive& d : kPassing)
            ASSERT_EQ(gPortDevInfo[d.port].nExecuteStatus, 1) << d.name << " " << gPortDevInfo[d.port].nErrorCode;
    }
    // A page of the drive's first loader block, by logical number.
    std::vector<uint8_t> LoaderPage(const DemoDrive& d, int logical) {
        const auto drive = scenario_->Drive(d.name);
        std::vector<uint8_t> page(drive->Config().geometry.PageBytes());
        EXPECT_TRUE(drive->ReadPage({0, 0, AP_Instance[d.port].wLoaderBlock[0], wPageMap[logical]}, page)) << d.name;
        return page;
    }
    // A SORT run of Download alone, with both bad-block boxes of the SORT Setting page ticked;
    // each passing drive's pattern page (the loader blocks' page 5, or the SPI copy).
    void SortRunWithBothBoxes(bool spi) {
        SetKeys(Home() / "MPTOOL.ini", {{"ToolMode", "1"}, {"RunSortingMode", spi ? "6" : "0"}});
        auto form = ReadyForm();
        auto* list = form->findChild<QListWidget*>("FunCheckListBox");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            list->item(i)->setCheckState(list->item(i)->text() == "Download" ? Qt::Checked : Qt::Unchecked);
        for (const char* box : {"TestFactoryBBCheckBox", "SkipTestBBCheckBox"}) {
            auto* check = form->findChild<QCheckBox*>(box);
            ASSERT_NE(check, nullptr) << box;
            check->setChecked(true);
        }
        Start(*form);
        for (const DemoDrive& d : kPassing) {
            SCOPED_TRACE(d.name);
            const std::vector<uint8_t> page =
                spi ? scenario_->Drive(d.name)->ReadSpi(kSpiPatternOffset, 4096) : LoaderPage(d, 5);
            ASSERT_GE(page.size(), 4096u);
            EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "SORT");
            EXPECT_EQ(page[4], 1); // Test factory bad blocks
            EXPECT_EQ(page[5], 1); // Skip tested bad blocks
            EXPECT_EQ(Le16(page, 6), 0);
            EXPECT_EQ(Le16(page, 143), d.thermal);
        }
    }
};

// The sample settings' MP run: each drive's firmware parameter block carries its own reading.
TEST_F(RunDriveValuesTest, MpRunWritesEachDrivesThermalReadingIntoItsParameterBlock) {
    auto form = ReadyForm();
    Start(*form);
    for (const DemoDrive& d : kPassing)
        EXPECT_EQ(Le16(LoaderPage(d, 54), kFwDpdOffset + 388), d.thermal) << d.name;
}

TEST_F(RunDriveValuesTest, SortRunWritesTheBoxesAndTheReadingIntoThePatternPages) {
    SortRunWithBothBoxes(false);
}

TEST_F(RunDriveValuesTest, SortRunToSpiWritesTheBoxesAndTheReadingIntoItsPatternPage) {
    SortRunWithBothBoxes(true);
}

} // namespace

// The port's table logs are named with the serial the run gives the drive, never with the one
// an earlier drive on that port was given, nor without one.
TEST_F(RunDriveValuesTest, TableLogsCarryTheSerialThisRunGivesTheDrive) {
    SetKeys(Home() / "MPTOOL.ini", {{"DumpPftFile", "1"}});
    auto form = ReadyForm();
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(Home() / "log", ec))
            if (e.path().filename().string().rfind("PFT_", 0) == 0)
                std::filesystem::remove(e.path(), ec);
        Start(*form);
        for (const DemoDrive& d : kPassing) {
            const std::string serial(gPortDevInfo[d.port].sSerialNumber);
            ASSERT_FALSE(serial.empty()) << d.name;
            std::vector<std::string> logs;
            for (const auto& e : std::filesystem::directory_iterator(Home() / "log"))
                if (e.path().filename().string().rfind("PFT_" + std::to_string(d.port) + "_", 0) == 0)
                    logs.push_back(e.path().filename().string());
            ASSERT_EQ(logs.size(), 1u) << d.name;
            EXPECT_EQ(logs[0].rfind("PFT_" + std::to_string(d.port) + "_" + serial + "_", 0), 0u) << logs[0];
        }
    }
}
