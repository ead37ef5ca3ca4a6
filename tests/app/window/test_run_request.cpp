// What a run takes from the window reaches the drives and the panels: START on the demo's
// simulated drives with the window's own controls and records, never a filled-in request.
#include "app/main_form_run.h" // before any Qt header: its run records use the word slots
#include "demo_drives_fixture.h"
#include "flashtables/table_checks.h"
#include "records/records.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QListWidget>

namespace {

class RunRequestTest : public DemoDrivesTest {
protected:
    std::unique_ptr<TMainForm> FirstPortForm() {
        auto form = ReadyForm();
        UntickFrom(1);
        return form;
    }
    static void Start(TMainForm& form) {
        form.findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return form.bRunInProgress == 0; }));
    }
    // The DOZ information page (logical 23) of the first loader block on die 0 that holds one.
    std::vector<uint8_t> InfoPage(const char* name) {
        auto drive = scenario_->Drive(name);
        std::vector<uint8_t> page(drive->Config().geometry.PageBytes());
        for (uint16_t block = 0; block < 4; ++block)
            if (drive->ReadPage({0, 0, block, wPageMap[23]}, page) &&
                std::string(page.begin() + 784, page.begin() + 799) == "AUTOGETNANDINFO")
                return page;
        return {};
    }
};

// The download's run configuration and file-size record (information page bytes 592 and 880)
// carry the flash interface of FIComboBox and the size of the SYS firmware the binary-file
// check chose, with the pages its first bin takes.
TEST_F(RunRequestTest, DownloadRecordsTheInterfaceAndFirmwareFilesOfTheWindow) {
    auto form = FirstPortForm();
    auto* fi = form->findChild<QComboBox*>("FIComboBox");
    ASSERT_NE(fi, nullptr);
    ASSERT_EQ(fi->currentIndex(), 3); // the sample part's interface 8
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    const std::vector<uint8_t> page = InfoPage("ssd1");
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page[592], 8);
    const auto size = static_cast<uint32_t>(std::filesystem::file_size(Home() / "SYS" / gZQGlobal.SysBinName));
    ASSERT_GT(size, 0u);
    EXPECT_EQ((uint32_t{page[880]} << 24) | (uint32_t{page[881]} << 16) | (uint32_t{page[882]} << 8) | page[883], size);
    const uint32_t pageBytes = AP_Flash.ucSectorPerPage * 512u;
    EXPECT_EQ(page[884], static_cast<uint8_t>((size + pageBytes - 1) / pageBytes));
}

// The inputs no drive shows directly, read from the real window: the SYS firmware's major
// version the binary-file check took and the "Auto Save All Disk Result" box.
TEST_F(RunRequestTest, RunInputsComeFromTheWindowsControlsAndRecords) {
    auto form = ReadyForm();
    auto* box = form->findChild<QCheckBox*>("EnSaveDiskResult_CB");
    ASSERT_NE(box, nullptr);
    for (const bool ticked : {true, false}) {
        box->setChecked(ticked);
        gZQGlobal.SysFwVerField[0] = ticked ? 6 : 5;
        RunInputs in;
        app::ReadWindowRunInputs(*form, in);
        EXPECT_EQ(in.saveDiskResult, ticked);
        EXPECT_EQ(in.svnMajorVersion, ticked ? 6 : 5);
        EXPECT_EQ(in.flashInterfaceType, 8);
        EXPECT_EQ(in.logPath, form->sLogPath);
        EXPECT_EQ(in.sysFwSize, std::filesystem::file_size(Home() / "SYS" / gZQGlobal.SysBinName));
    }
}

// With EnShowFreeBlkInfo a passed port shows the bad-block table check's limit less its
// defect count: the limit the run's check set, not 0.
TEST_F(RunRequestTest, PassedPortShowsTheTableChecksLimitLessItsDefects) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnShowFreeBlkInfo", "1"}});
    auto form = FirstPortForm();
    Start(*form);
    ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1);
    const int limit = u16Criteria.load();
    ASSERT_GT(limit, 0);
    const int free = limit - static_cast<int>(AP_INIState.DefectBBCount[0]);
    const QString caption = PortPanel[0]->Caption()->text().simplified();
    EXPECT_TRUE(caption.startsWith(QStringLiteral("Pass(%1)").arg(free))) << caption.toStdString();
}

} // namespace
