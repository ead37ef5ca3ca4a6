// The items, actions and dialog steps that rest on a command only a SATA port carries, on a hub
// of three drives: two behind SATA bridges, which carry every vendor command, and one behind the
// vendor bridge (type 10), whose path sends such a command with a zeroed header, answered with
// success and done by nobody. On the vendor bridge's port each fails before it sends anything,
// with its own row (or message) and the command named, and no serial is recorded for its drive;
// the SATA bridges' drives get the commands and pass.
#include "bridge_hub_fixture.h"
#include "dialogs/access_flash_form.h"
#include "platform/station_owners.h"

#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>

namespace {

namespace fs = std::filesystem;
namespace pages = settings::pages;

class RunBridgePathTest : public BridgeHubTest {
protected:
    // START with the keys set and only the named items of the list ticked; returns once the run
    // and the pass after it have ended.
    void Run(const std::map<std::string, std::string>& keys, const std::set<std::string>& ticked) {
        SetKeys(Home() / "MPTOOL.ini", {keys.begin(), keys.end()});
        console_.clear();
        auto form = LineForm();
        KeepConsole(*form);
        TickOnly(*form, ticked);
        ASSERT_EQ(gPortDevInfo[1].nChipType, 10);
        for (const char* d : kDrives)
            scenario_->Drive(d)->ClearTranscript();
        // Each run's daily log on its own, so that its cells are this run's.
        for (const auto& e : fs::directory_iterator(Home() / "log"))
            if (e.path().extension() == ".txt")
                fs::remove(e.path());
        Start(*form);
    }
    // The lines of result.ini that hold text.
    std::size_t ResultIniLines(const std::string& text) const {
        std::stringstream lines(testsupport::ReadFile(Home() / "result.ini"));
        std::size_t n = 0;
        for (std::string l; std::getline(lines, l);)
            n += l.find(text) != std::string::npos;
        return n;
    }
    // Blocks of 12 bytes whose first three are zero: a vendor command sent without its header.
    int HeaderlessBlocks(const char* drive) const {
        int n = 0;
        for (const sim::TranscriptEntry& e : scenario_->Drive(drive)->Transcript())
            n += e.route == sim::Route::Scsi && e.cdbLen == 12 && e.cdb[0] == 0 && e.cdb[1] == 0 && e.cdb[2] == 0;
        return n;
    }
    // The serial in a drive's kept device-information block (byte pairs swapped back, blanks and
    // zeros after it cut); empty when the drive received none.
    std::string DeviceInfoSerial(const char* drive) const {
        const std::vector<uint8_t> info = scenario_->Drive(drive)->DeviceInfo();
        std::string serial;
        for (std::size_t i = 0; i < 20 && i < info.size(); ++i)
            serial += static_cast<char>(info[i ^ 1]);
        serial.erase(serial.find_last_not_of(std::string(" \0", 2)) + 1);
        return serial;
    }
    // The values of two keys in the MES station logs not seen before.
    std::pair<std::multiset<std::string>, std::multiset<std::string>> NewMesPair(const std::string& first,
                                                                                 const std::string& second) {
        const std::set<std::string> before = seen_;
        auto a = NewMesValues(first);
        seen_ = before;
        return {std::move(a), NewMesValues(second)};
    }
};

// Modify Device Info, and Clear/Set SMART with the SMART clear on and off: the bridge port names
// what the item would have sent.
TEST_F(RunBridgePathTest, SystemFirmwareItemsFailOnTheVendorBridgeNamingTheCommand) {
    const struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        std::set<std::string> ticked;
        const char* code;
        const char* failure;
        const char* column;
        const char* commands;
    } kCases[] = {
        {"device info",
         {{"EnModifyDeviceInfo", "1"}},
         {"Modify Device Info"},
         "W01",
         "Modify Device Info Fail",
         "DevInfo",
         "SET DEVICE INFO"},
        {"clear SMART only",
         {{"EnModifyDeviceInfo", "0"},
          {"EnSMARTCheck", "1"},
          {"EnClearSMART", "1"},
          {"EnResetSmart", "1"},
          {"EnSetSmart", "0"}},
         {"Clear/Set SMART"},
         "Q15",
         "Clear/Set SMART Fail",
         "ClrSMART",
         "CLEAR SMART"},
        {"clear and set SMART",
         {{"EnModifyDeviceInfo", "0"},
          {"EnSMARTCheck", "1"},
          {"EnClearSMART", "1"},
          {"EnResetSmart", "1"},
          {"EnSetSmart", "1"}},
         {"Clear/Set SMART"},
         "Q15",
         "Clear/Set SMART Fail",
         "ClrSMART",
         "CLEAR SMART / SET SMART"},
        {"set SMART only",
         {{"EnModifyDeviceInfo", "0"},
          {"EnSMARTCheck", "1"},
          {"EnClearSMART", "1"},
          {"EnResetSmart", "0"},
          {"EnSetSmart", "1"}},
         {"Clear/Set SMART"},
         "Q15",
         "Clear/Set SMART Fail",
         "ClrSMART",
         "SET SMART"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> keys = c.keys;
        keys["EnOutputAutoMPResult"] = "1";
        int clears[3];
        for (int d = 0; d < 3; ++d)
            clears[d] = scenario_->Drive(kDrives[d])->SmartClearCount();
        ASSERT_NO_FATAL_FAILURE(Run(keys, c.ticked));
        const std::string failed = std::string("(") + c.code + ") " + c.failure;

        // The vendor bridge's port: its row everywhere, the command named, nothing sent.
        const std::string line = ResultLine(1);
        EXPECT_EQ(line.rfind("FAIL", 0), 0u) << line;
        EXPECT_NE(line.find(failed + " (not sent: bridge type 10 carries no " + c.commands + ")"), std::string::npos)
            << line;
        EXPECT_EQ(HeaderlessBlocks("d1"), 0);
        EXPECT_TRUE(scenario_->Drive("d1")->DeviceInfo().empty());
        EXPECT_EQ(scenario_->Drive("d1")->SmartClearCount(), clears[1]);
        const std::map<std::string, std::string> codes = DailyCells("Free");
        EXPECT_EQ(codes.at("2"), c.code);
        EXPECT_EQ(DailyCells(c.column).at("2"), "Fail");
        EXPECT_EQ(ResultIniLines("=" + failed), 1u) << testsupport::ReadFile(Home() / "result.ini");
        // No serial is the bridge drive's: the daily log names none, its MES log has no NewSN.
        const bool deviceInfo = std::string(c.code) == "W01";
        EXPECT_EQ(DailyCells("SerialNumber").at("2").find("YW_"), std::string::npos);
        const auto [errors, newSerials] = NewMesPair("ErrorDesc", "NewSN");
        EXPECT_EQ(errors, (std::multiset<std::string>{"", "", c.code}));
        EXPECT_EQ(newSerials.count(""), deviceInfo ? 1u : 3u);

        // The SATA bridges' drives got the commands and pass.
        for (int p : {0, 2}) {
            SCOPED_TRACE(p);
            EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
            EXPECT_EQ(DailyCells(c.column).at(std::to_string(p + 1)), "Pass");
            if (deviceInfo) {
                const std::string serial = DeviceInfoSerial(kDrives[p]);
                EXPECT_EQ(serial.rfind("YW_", 0), 0u) << serial;
                EXPECT_EQ(DailyCells("SerialNumber").at(std::to_string(p + 1)), serial);
                EXPECT_EQ(newSerials.count(serial), 1u);
            } else {
                EXPECT_EQ(scenario_->Drive(kDrives[p])->SmartClearCount() - clears[p],
                          c.keys.at("EnResetSmart") == "1" ? 1 : 0);
                // The preset stays on the drive: the first case without it finds none.
                EXPECT_EQ(scenario_->Drive(kDrives[p])->SmartPreset().empty(), c.keys.at("EnSetSmart") == "0");
            }
        }
    }
}

// Every other item whose outcome rests on a command only a SATA port carries, through START: on
// the vendor bridge's port it fails before it sends anything, naming what it would have sent;
// the SATA bridges' drives of the same run receive the command and pass. (A Download that writes
// SPI flash is not reached there: Get Loader Block fails on that path before it.)
TEST_F(RunBridgePathTest, EveryOtherStepOnAnUncarriedCommandFailsOnTheVendorBridge) {
    // Each run sets every key the cases change, so that none carries over.
    const std::map<std::string, std::string> base = {
        {"ToolMode", "0"},         {"RunSortingMode", "0"}, {"EnDramTest", "0"},   {"EnFlashTest", "0"},
        {"EnCheckCacheTest", "0"}, {"EnNandSweepMP", "0"},  {"EnRWTest", "0"},     {"EnUnLockFW", "0"},
        {"EraseHeader", "0"},      {"EnPreFormat", "0"},    {"EnDownload", "0"},   {"EnSPI", "0"},
        {"EnSMARTCheck", "0"},     {"EnClearSMART", "0"},   {"EnResetSmart", "0"}, {"EnSetSmart", "0"}};
    const struct Case {
        const char* name;
        std::map<std::string, std::string> keys;
        std::set<std::string> ticked;
        const char* failure;           // the bridge port's panel and the words after it
        std::optional<uint8_t> opcode; // what the SATA bridges' drives receive
    } kCases[] = {
        {"DRAM set-up",
         {{"EnDramTest", "1"}},
         {"Dram Test"},
         "(H00) Dram Test Fail (not sent: bridge type 10 carries no INIT DRAM)",
         0x3D},
        {"pattern loop",
         {{"EnFlashTest", "1"}, {"EnCheckCacheTest", "1"}},
         {"Flash Interface Test"},
         "(B00) Flash Interface Test Fail (not sent: bridge type 10 carries no PATTERN LOOP)",
         0x4E},
        {"SORT sweep and loop",
         {{"ToolMode", "1"}, {"EnFlashTest", "1"}, {"EnCheckCacheTest", "1"}, {"EnNandSweepMP", "1"}},
         {"Flash Interface Test"},
         "(B00) Flash Interface Test Fail (not sent: bridge type 10 carries no NAND SWEEP / PATTERN LOOP)",
         0x41},
        {"unlock",
         {{"EnRWTest", "1"}, {"EnUnLockFW", "1"}},
         {"R/W Test"},
         "(E00) R/W Test Fail (not sent: bridge type 10 carries no UNLOCK SYSFW)",
         0x42},
        {"header erase",
         {{"EnRWTest", "1"}, {"EraseHeader", "1"}},
         {"R/W Test"},
         "(E00) R/W Test Fail (not sent: bridge type 10 carries no ERASE HEADER)",
         0x45},
        {"nothing asked of SMART",
         {{"EnSMARTCheck", "1"}, {"EnClearSMART", "1"}},
         {"Clear/Set SMART"},
         "(Q15) Clear/Set SMART Fail (not checked: bridge type 10 does not tell the running firmware)",
         std::nullopt},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::map<std::string, std::string> keys = base;
        for (const auto& [key, value] : c.keys)
            keys[key] = value;
        ASSERT_NO_FATAL_FAILURE(Run(keys, c.ticked));
        const std::string line = ResultLine(1);
        EXPECT_EQ(line.rfind(std::string("FAIL : ") + c.failure, 0), 0u) << line;
        EXPECT_EQ(HeaderlessBlocks("d1"), 0);
        for (int p : {0, 2}) {
            SCOPED_TRACE(p);
            EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
            if (!c.opcode)
                continue;
            int received = 0;
            for (const sim::TranscriptEntry& e : scenario_->Drive(kDrives[p])->Transcript())
                received += e.hasVendor && e.vendorOpcode == *c.opcode;
            EXPECT_GT(received, 0);
        }
    }
}

// The engineering actions and the flash access dialog on the vendor bridge's port: each says the
// command was not sent and why, and sends nothing without its header; Program SPI goes on to
// the SATA bridge's port after it.
TEST_F(RunBridgePathTest, ActionsAndTheFlashAccessDialogSayWhatWasNotSent) {
    auto form = LineForm();
    const auto messages = [](const pages::ScopedPromptRecorder& r) {
        std::vector<std::string> out;
        for (const pages::PromptRequest& q : r.Requests())
            if (q.kind == pages::PromptRequest::Kind::Message)
                out.push_back(q.text.toStdString());
        return out;
    };
    const auto idle = [&] {
        return ProcessUntil([&] { return !form->PassInProgress() && !platform::Owners().AnyHeld(); });
    };
    {
        SCOPED_TRACE("Erase All Data");
        const pages::ScopedPromptRecorder answers(pages::PromptAnswer{true, QString("2")});
        form->EraseAllData_BtnClick();
        ASSERT_TRUE(idle());
        EXPECT_EQ(
            messages(answers),
            std::vector<std::string>{"Port 2: Erase All Data Fail (not sent: bridge type 10 carries no ERASE ALL)"});
    }
    {
        SCOPED_TRACE("Nand Sweep");
        const pages::ScopedPromptRecorder answers(pages::PromptAnswer{true, QString("2")});
        form->NandSweepClick();
        ASSERT_TRUE(idle());
        EXPECT_EQ(messages(answers),
                  std::vector<std::string>{"Port 2: Nand Sweep not sent: bridge type 10 carries no NAND SWEEP"});
    }
    {
        SCOPED_TRACE("Program SPI");
        std::string image(1300, '\0');
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i * 13 + 1);
        testsupport::WriteFile(Home() / "spi.bin", image);
        const pages::ScopedPromptRecorder answers(pages::PromptAnswer{true, QString("0")});
        form->Test2SpeedButtonClick();
        ASSERT_TRUE(idle());
        EXPECT_EQ(messages(answers),
                  std::vector<std::string>{
                      "Download BIN to SPI fail\nPort 2: not sent: bridge type 10 carries no WRITE SPI\n"});
        for (const char* d : {"d0", "d2"}) {
            const std::vector<uint8_t> spi = scenario_->Drive(d)->ReadSpi(0, 1300);
            EXPECT_TRUE(std::equal(spi.begin(), spi.end(), image.begin(), [](uint8_t a, char b) {
                return a == static_cast<uint8_t>(b);
            })) << d;
        }
    }
    {
        SCOPED_TRACE("Access flash");
        TAccessFlashForm access;
        access.bInstanceAccessFlash = 1;
        access.FormShow();
        access.Edit("Sweep_blk_LE")->setText("16");
        access.Edit("Sweep_pg_LE")->setText("0");
        access.Edit("Sweep_Loop_LE")->setText("5");
        access.Sweep_start_BtnClick();
        EXPECT_EQ(access.Memo(2)->toPlainText().toStdString(),
                  "Nand Sweep not sent: bridge type 10 carries no PATTERN LOOP");
    }
    EXPECT_EQ(HeaderlessBlocks("d1"), 0);
}

} // namespace
