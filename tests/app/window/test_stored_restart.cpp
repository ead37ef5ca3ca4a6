// K 2 and K 3 on the demo's simulated drives: the settings text and image a drive keeps in its
// loader block become MPTOOL.ini (the old one kept as .bak) and the SYS image, then START.
#include "demo_drives_fixture.h"
#include "mprun/stored_image_check.h"
#include "platform/clock.h"
#include "platform/station_owners.h"
#include "records/records.h"
#include "sim/sim_boot_check.h"
#include "support/stored_loader_block.h"
#include "zavuv/ini_engine.h"
#include "zavuv/usb_topology_record.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QProgressDialog>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

namespace {

class StoredRestartTest : public DemoDrivesTest {
protected:
    // The sample settings as a SORT download keeps them, marked so that the reload shows.
    std::string StoredText() const {
        return testsupport::StoredSettingsText(Home() / "MPTOOL.ini", false) + "StoredByDrive=1\r\n";
    }
    void LayBlock(sim::SimDrive& drive, uint8_t ch, uint8_t bank, uint16_t block, const std::string& text,
                  const std::vector<uint8_t>& image, int extraPages = 0) {
        ASSERT_TRUE(testsupport::LayStoredBlock(drive, ch, bank, block, text, image, extraPages));
    }
    static std::vector<uint8_t> Image(uint8_t fill) { return testsupport::OnePartSysImage(fill); }
    static std::string Bytes(const std::vector<uint8_t>& v) { return std::string(v.begin(), v.end()); }
    static void OnlyFirstPort() { UntickFrom(1); }
    // The tool bar's K button as the operator sees it: shown (EnK1K2K3) and enabled.
    static QAbstractButton* KButton(TMainForm& form, const char* name) {
        auto* b = form.findChild<QAbstractButton*>(name);
        EXPECT_NE(b, nullptr) << name;
        if (b != nullptr) {
            EXPECT_TRUE(b->isVisibleTo(&form)) << name;
            EXPECT_TRUE(b->isEnabled()) << name;
        }
        return b;
    }
    // K 1 through its button is refused before START with a message that starts with told and
    // names a size; the station is free again and no run starts.
    void ExpectK1ButtonRefuses(TMainForm& form, const std::string& told) {
        QAbstractButton* k1 = KButton(form, "K1_Btn");
        ASSERT_NE(k1, nullptr);
        const std::size_t toldBefore = prompts_.Texts().size();
        k1->click();
        ASSERT_EQ(prompts_.Texts().size(), toldBefore + 1);
        const std::string said = prompts_.Texts().back().toStdString();
        EXPECT_EQ(said.rfind(told, 0), 0u) << said;
        EXPECT_NE(said.find(" bytes"), std::string::npos) << said;
        EXPECT_EQ(form.bRunInProgress, 0);
        EXPECT_FALSE(platform::Owners().AnyHeld());
        QCoreApplication::processEvents(QEventLoop::AllEvents, 200);
        EXPECT_FALSE(form.RunCompleted());
    }
};

TEST_F(StoredRestartTest, K2TakesTheStoredCopyFromBlockOneWhenBlockZeroIsBad) {
    auto form = ReadyForm();
    OnlyFirstPort();
    auto drive = scenario_->Drive("ssd1");
    drive->SetMode(sim::ControllerMode::RdtSort);
    const std::string text = StoredText();
    ASSERT_LT(text.size(), mprun::kStoredIniBytes);
    const std::vector<uint8_t> bad = Image(0x11);
    const std::vector<uint8_t> good = Image(0x22);
    LayBlock(*drive, 0, 0, 0, text, bad);
    LayBlock(*drive, 0, 0, 1, text, good);
    // Block 0's fifth page read (its second image page) fails: the copy of block 1 is taken.
    sim::FaultRule rule;
    rule.match = sim::FaultMatchKind::VendorOpcode;
    rule.code = 0x89;
    rule.dir = sim::FaultDir::Read;
    rule.skip = 4;
    rule.times = 1;
    drive->AddFault(rule);
    const std::string before = testsupport::ReadFile(Home() / "MPTOOL.ini");
    const std::filesystem::path sys = Home() / "SYS" / gZQGlobal.SysBinName;
    ASSERT_TRUE(std::filesystem::exists(sys)) << sys;

    form->K2_BtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted() && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(testsupport::ReadFile(Home() / "MPTOOL.ini.bak"), before);
    // The reload saves the settings it took from the text back into the file.
    EXPECT_NE(testsupport::ReadFile(Home() / "MPTOOL.ini").find("StoredByDrive=1"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(sys), Bytes(good));
    EXPECT_EQ(std::string(AP_Param.sSysBin), sys.string());
    EXPECT_EQ(AP_INIState.bToolMode, 0);
}

TEST_F(StoredRestartTest, K2WritesNothingWhenEveryCopyIsBadAndRefusesWhileHeld) {
    auto form = ReadyForm();
    OnlyFirstPort();
    auto drive = scenario_->Drive("ssd1");
    drive->SetMode(sim::ControllerMode::RdtSort);
    const std::string text = StoredText();
    std::string foreign = text;
    foreign.replace(foreign.find("FlashUniName=WBG"), 16, "FlashUniName=XYZ");
    std::vector<uint8_t> untagged = Image(0x11);
    untagged[0] = 'X';
    LayBlock(*drive, 0, 0, 0, foreign, untagged);
    // Its header names one page more than the size needs.
    LayBlock(*drive, 1, 0, 2, text, Image(0x22), 1);
    const std::string before = testsupport::ReadFile(Home() / "MPTOOL.ini");
    const std::filesystem::path sys = Home() / "SYS" / gZQGlobal.SysBinName;
    const std::string image = testsupport::ReadFile(sys);
    {
        const platform::ClaimResult busy = platform::Owners().ClaimStation(platform::Action::EraseAllData);
        form->K2_BtnClick();
        EXPECT_EQ(prompts_.Texts().back(), "K 2 refused: Erase All Data is working on the station");
    }
    form->K2_BtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return !platform::Owners().AnyHeld(); }));
    EXPECT_FALSE(form->RunCompleted());
    EXPECT_EQ(testsupport::ReadFile(sys), image);
    // Block (1, 0, 2)'s settings passed: they are the settings now, the image is not.
    EXPECT_NE(testsupport::ReadFile(Home() / "MPTOOL.ini").find("StoredByDrive=1"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(Home() / "MPTOOL.ini.bak"), before);
    const QString last = prompts_.Texts().back();
    EXPECT_TRUE(last.contains("not the selected \"WBG\"")) << last.toStdString();
    EXPECT_TRUE(last.contains("no SYS tag")) << last.toStdString();
    EXPECT_TRUE(last.contains("does not take")) << last.toStdString();
}

// MPTOOL.ini cannot be written (a link into a folder that is gone): the operator is told,
// the old settings stay in force and in the text the next save writes, the image is not
// written and nothing starts.
TEST_F(StoredRestartTest, K2StartsNothingWhenTheSettingsCannotBeWritten) {
    auto form = ReadyForm();
    OnlyFirstPort();
    auto drive = scenario_->Drive("ssd1");
    drive->SetMode(sim::ControllerMode::RdtSort);
    LayBlock(*drive, 0, 0, 0, StoredText(), Image(0x22));
    const std::filesystem::path sys = Home() / "SYS" / gZQGlobal.SysBinName;
    const std::string image = testsupport::ReadFile(sys);
    std::filesystem::remove(Home() / "MPTOOL.ini");
    std::filesystem::create_symlink(Home() / "gone" / "MPTOOL.ini", Home() / "MPTOOL.ini");
    const uint8_t toolMode = AP_INIState.bToolMode;
    notices_.clear();
    form->K2_BtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return !platform::Owners().AnyHeld(); }));
    EXPECT_FALSE(form->RunCompleted());
    EXPECT_EQ(AP_INIState.bToolMode, toolMode);
    EXPECT_EQ(testsupport::ReadFile(sys), image);
    EXPECT_EQ(IniGetRewriteText().find("StoredByDrive=1"), std::string::npos);
    ASSERT_FALSE(notices_.texts().empty());
    EXPECT_NE(notices_.texts().back().find("could not be saved"), std::string::npos) << notices_.texts().back();
}

// K 1 on the demo drives with the sample settings (SORT tool type, the K buttons shown): the
// SORT download keeps the settings, as a lean INI that ends inside the page, and the SYS
// firmware in each drive's loader block; the drives boot their sorting firmware; K 2 takes
// both back and restarts them: the MP run passes and the drives boot the firmware it wrote.
TEST_F(StoredRestartTest, K1ThenK2RestartsTheDemoDrives) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnK1K2K3", "1"}, {"ToolMode", "1"}});
    auto form = ReadyForm();
    int runs = 0;
    QObject::connect(form.get(), &TMainForm::consoleLine,
                     [&runs](const QString& line) { runs += line.startsWith("Result: ") ? 1 : 0; });
    PortCheckBox[1]->setChecked(false); // the drive whose CE does not answer
    const std::filesystem::path sys = Home() / "SYS" / gZQGlobal.SysBinName;
    const std::string image = testsupport::ReadFile(sys);
    ASSERT_EQ(std::string(AP_Param.sK1FwBin), sys.string());
    ASSERT_GT(testsupport::ReadFile(Home() / "MPTOOL.ini").size(), mprun::kStoredIniBytes);

    const std::size_t toldAtStart = prompts_.Texts().size();
    QAbstractButton* k1 = KButton(*form, "K1_Btn");
    ASSERT_NE(k1, nullptr);
    k1->click();
    ASSERT_TRUE(ProcessUntil([&] { return runs == 1 && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(form->RunExitCode(), 0);
    EXPECT_EQ(prompts_.Texts().size(), toldAtStart);
    const std::string k1Settings = testsupport::ReadFile(Home() / "MPTOOL.ini");
    for (const char* name : {"ssd1", "ssd3"}) {
        auto drive = scenario_->Drive(name);
        const std::size_t pb = drive->Config().geometry.PageBytes();
        std::vector<uint8_t> page(pb);
        ASSERT_TRUE(drive->ReadPage({0, 0, 0, wPageMap[10]}, page)) << name;
        const auto nul = std::find(page.begin(), page.begin() + mprun::kStoredIniBytes, uint8_t{0});
        ASSERT_NE(nul, page.begin() + mprun::kStoredIniBytes) << name;
        const std::string stored(page.begin(), nul);
        EXPECT_EQ(IniTextValue(stored, "Setting", "EnK1K2K3"), "1") << name;
        EXPECT_EQ(IniTextValue(stored, "FwSetting", "EnInheritFW"), "0") << name;
        const sim::BootResult boot = sim::BootFromFlash(*drive);
        EXPECT_TRUE(boot.booted) << name << ": " << boot.reason;
        EXPECT_EQ(drive->Mode(), sim::ControllerMode::RdtSort) << name;
    }
    std::filesystem::remove(sys); // K 2 writes it back from the drive
    const std::size_t toldBefore = prompts_.Texts().size();

    QAbstractButton* k2 = KButton(*form, "K2_Btn");
    ASSERT_NE(k2, nullptr);
    k2->click();
    ASSERT_TRUE(ProcessUntil([&] { return runs == 2 && !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(form->RunExitCode(), 0);
    for (std::size_t i = toldBefore; i < prompts_.Texts().size(); ++i)
        ADD_FAILURE() << "told: " << prompts_.Texts()[i].toStdString();
    EXPECT_EQ(AP_INIState.bToolMode, 0);
    EXPECT_EQ(testsupport::ReadFile(sys), image);
    EXPECT_EQ(testsupport::ReadFile(Home() / "MPTOOL.ini.bak"), k1Settings);
    for (const char* name : {"ssd1", "ssd3"}) {
        auto drive = scenario_->Drive(name);
        EXPECT_EQ(gPortDevInfo[name == std::string("ssd1") ? 0 : 2].nExecuteStatus, 1) << name;
        const sim::BootResult boot = sim::BootFromFlash(*drive);
        EXPECT_TRUE(boot.booted) << name << ": " << boot.reason;
        EXPECT_EQ(drive->Mode(), sim::ControllerMode::SystemFw) << name;
    }
}

// K 1 through its button with a firmware past the bytes K 2 reads: refused before START with
// its size, the station free again, no run. (The settings text's refusal goes through the same
// check; the window's saves keep the sample's lean text far below the page, so its message is
// pinned in StoredImageChecks.)
TEST_F(StoredRestartTest, K1ButtonRefusesAFirmwareK2WouldNotTake) {
    SetKeys(Home() / "MPTOOL.ini", {{"EnK1K2K3", "1"}, {"ToolMode", "1"}});
    auto form = ReadyForm();
    testsupport::WriteFile(Home() / "SYS" / gZQGlobal.SysBinName, std::string(30 * 16384 + 1, 'x'));
    ExpectK1ButtonRefuses(*form, "K 1: the firmware");
    EXPECT_NE(prompts_.Texts().back().toStdString().find("491521 bytes"), std::string::npos);
}

TEST_F(StoredRestartTest, K2TellsADriveNotInRdtMode) {
    auto form = ReadyForm();
    OnlyFirstPort();
    form->K2_BtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return !platform::Owners().AnyHeld(); }));
    EXPECT_EQ(prompts_.Texts().back(), "Please transform to RDT mode !!");
    EXPECT_FALSE(std::filesystem::exists(Home() / "MPTOOL.ini.bak"));
}

// The test clock for a Cancel: a wait of three seconds or more (the drives' wait at the end of
// the walk) blocks for real until the waiting port's stop flag is set (at most ten seconds);
// other waits pass at once.
class StopClock : public platform::Clock {
public:
    uint64_t NowMs() override { return now_.load(); }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        if (ms >= 3000 && stop != nullptr) {
            waiting_ = true;
            const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
            while (!stop->load() && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            waiting_ = false;
        }
        now_ += ms;
    }
    bool Waiting() const { return waiting_.load(); }

private:
    std::atomic<uint64_t> now_{1000};
    std::atomic<bool> waiting_{false};
};

// Cancel in the middle of K 2 (here in the drives' wait after the read): nothing read is
// applied, no file is written, no run starts, and the operator is told.
TEST_F(StoredRestartTest, CancelledK2AppliesNothingWritesNothingStartsNothing) {
    auto form = ReadyForm();
    OnlyFirstPort();
    auto drive = scenario_->Drive("ssd1");
    drive->SetMode(sim::ControllerMode::RdtSort);
    LayBlock(*drive, 0, 0, 0, StoredText(), Image(0x22));
    const std::string before = testsupport::ReadFile(Home() / "MPTOOL.ini");
    const std::filesystem::path sys = Home() / "SYS" / gZQGlobal.SysBinName;
    const std::string image = testsupport::ReadFile(sys);
    const uint8_t toolMode = AP_INIState.bToolMode;
    StopClock clock;
    const platform::ScopedClock useClock(clock);
    QTimer cancel;
    QObject::connect(&cancel, &QTimer::timeout, [&] {
        if (auto* d = form->findChild<QProgressDialog*>("EngineeringActionProgress"); d != nullptr && clock.Waiting())
            emit d->canceled();
    });
    cancel.start(5);
    form->K2_BtnClick();
    cancel.stop();
    EXPECT_EQ(prompts_.Texts().back(), "K 2 cancelled: no setting was applied, no file written, no run started.");
    EXPECT_EQ(form->bRunInProgress, 0);
    EXPECT_FALSE(form->RunCompleted());
    EXPECT_EQ(AP_INIState.bToolMode, toolMode);
    EXPECT_EQ(testsupport::ReadFile(Home() / "MPTOOL.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(Home() / "MPTOOL.ini.bak"));
    EXPECT_EQ(testsupport::ReadFile(sys), image);
    EXPECT_FALSE(platform::Owners().AnyHeld());
}

// K 3 over two drives in their system firmware, each keeping a copy: read whole, the first
// drive's settings and image are applied, then the second's, and START follows. Cancelled
// after the first drive was read, none of it is applied.
TEST_F(StoredRestartTest, K3AppliesEachDriveInTurnAndNothingAfterACancel) {
    auto form = ReadyForm();
    UntickFrom(0);
    std::vector<int> ports;
    for (const char* name : {"ssd1", "ssd3"}) {
        auto drive = scenario_->Drive(name);
        drive->SetMode(sim::ControllerMode::SystemFw);
        ASSERT_TRUE(testsupport::LaySysStoredBlock(*drive, StoredText(), Image(name[3])));
        for (int p = 0; p < g_TotalPortCount; ++p)
            if (std::string(gPortDevInfo[p].sDevicePath) == std::string("sim:") + name) {
                PortCheckBox[static_cast<std::size_t>(p)]->setChecked(true);
                ports.push_back(p);
            }
    }
    ASSERT_EQ(ports.size(), 2u);
    const std::string before = testsupport::ReadFile(Home() / "MPTOOL.ini");
    const std::filesystem::path sys = Home() / "SYS" / gZQGlobal.SysBinName;
    const std::string image = testsupport::ReadFile(sys);
    {
        StopClock clock;
        const platform::ScopedClock useClock(clock);
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&] {
            if (auto* d = form->findChild<QProgressDialog*>("EngineeringActionProgress");
                d != nullptr && clock.Waiting())
                emit d->canceled();
        });
        cancel.start(5);
        form->K3_BtnClick();
    }
    EXPECT_EQ(prompts_.Texts().back(), "K 3 cancelled: no setting was applied, no file written, no run started.");
    EXPECT_EQ(testsupport::ReadFile(Home() / "MPTOOL.ini"), before);
    EXPECT_FALSE(std::filesystem::exists(Home() / "MPTOOL.ini.bak"));
    EXPECT_EQ(testsupport::ReadFile(sys), image);
    EXPECT_FALSE(form->RunCompleted());

    form->K3_BtnClick();
    ASSERT_TRUE(ProcessUntil([&] { return form->RunCompleted() && !platform::Owners().AnyHeld(); }));
    EXPECT_NE(testsupport::ReadFile(Home() / "MPTOOL.ini").find("StoredByDrive=1"), std::string::npos);
    EXPECT_EQ(testsupport::ReadFile(sys), Bytes(Image('3'))); // the last drive's image
    // The station's own file is kept once, before the first drive's text: not the first drive's.
    EXPECT_TRUE(testsupport::ReadFile(Home() / "MPTOOL.ini.bak") == before);
}

} // namespace
