// Whole runs: the identity a drive's system firmware reports after an MP run with the
// inheritance options, and the RDT pattern page of SORT runs whose read-retry table file is
// missing, read back from the drives.
#include "fault_run_fixture.h"
#include "platform/operator_message.h"
#include "sim/sim_boot_check.h"
#include "zavuv/mode_control.h"
#include "zavuv/spi_download.h"

#include <mutex>

namespace {

using namespace fault_test;

// A WWN of 16 hex digits as the four little-endian words of an IDENTIFY image.
void PutWwnWords(std::vector<uint8_t>& page, std::size_t at, const std::string& digits) {
    for (std::size_t w = 0; w < 4; ++w) {
        const auto v = static_cast<uint16_t>(std::stoul(digits.substr(4 * w, 4), nullptr, 16));
        page[at + 2 * w] = static_cast<uint8_t>(v);
        page[at + 2 * w + 1] = static_cast<uint8_t>(v >> 8);
    }
}

// An ATA text field: blank-padded, the bytes of each word swapped.
void PutAtaText(std::vector<uint8_t>& page, std::size_t at, std::size_t bytes, const std::string& text) {
    for (std::size_t i = 0; i < bytes; ++i)
        page[at + (i ^ 1u)] = static_cast<uint8_t>(i < text.size() ? text[i] : ' ');
}

constexpr char kOldModel[] = "EARLIER MODEL";
constexpr char kOldWwn[] = "5001122334455667"; // the identify image's words 108-111
constexpr char kRdtWwn[] = "5009988776655443"; // the page's byte 276
constexpr char kUidWwn[] = "500A0B0000000111"; // 5, OUI 00A0B0, UID 000000111

// A fresh drive of the MP run's kind on port 0, in place of the one there.
class OneDriveRunTest : public FaultRunTest {
protected:
    void FreshDrive() {
        drives.clear();
        AttachFaultDrives(1, DriveKind::Mp);
    }
};

class DriveIdentityRunTest : public OneDriveRunTest {
protected:
    DriveIdentityRunTest() {
        UseMpItems();
        // Modify Device Info would send the model again; the identify image alone carries it here.
        AP_INIState.enTestItemIndex[38] = 0;
        inputs->ticked[38] = false;
        --inputs->tickedCount;
        AP_INIState.enWWN = 1;
        settings::StoreText(AP_INIState.OUI, "00A0B0");
        settings::StoreText(AP_INIState.UID, "000000111");
    }
    // The table information page an earlier firmware left in block 0. The system firmware's
    // ("QHSSD" at 720): its identify image (serial, model, WWN) at 96, and other data at byte
    // 276 (where an RDT page has its WWN). The RDT firmware's ("RDT_" at 768): the identify
    // image's fields, and its own WWN at byte 276.
    void PutEarlierTablePage(bool rdt = false, const char* oldWwn = kOldWwn, const char* serial = "OLD-SERIAL-01") {
        sim::SimDrive& d = *drives[0];
        std::vector<uint8_t> page(d.Config().geometry.PageBytes(), 0);
        if (rdt)
            std::memcpy(&page[768], "RDT_", 4);
        else
            std::memcpy(&page[720], "QHSSD", 5);
        const std::size_t image = rdt ? 0 : 96;
        PutAtaText(page, image + 20, 20, serial);
        PutAtaText(page, image + 54, 40, kOldModel);
        PutWwnWords(page, image + 216, oldWwn);
        PutWwnWords(page, 276, kRdtWwn);
        PutAtaText(page, 80, 20, serial);
        ASSERT_TRUE(d.WritePage({0, 0, 0, wPageMap[54]}, page));
    }
    // What the drive's system firmware reports after it booted the download: the WWN words
    // 108-111 as 16 hex digits and the model number, blanks after it cut.
    std::pair<std::string, std::string> BootedIdentity() {
        const sim::BootResult boot = sim::BootFromFlash(*drives[0]);
        EXPECT_TRUE(boot.booted) << boot.reason;
        std::vector<uint8_t> id(512, 0);
        EXPECT_TRUE(VP_Identify(0, id.data(), 1));
        char wwn[17];
        std::snprintf(wwn, sizeof wwn, "%02X%02X%02X%02X%02X%02X%02X%02X", id[217], id[216], id[219], id[218], id[221],
                      id[220], id[223], id[222]);
        std::string model;
        for (std::size_t i = 0; i < 40; ++i)
            model += static_cast<char>(id[54 + (i ^ 1u)]);
        model.erase(model.find_last_not_of(' ') + 1);
        return {wwn, model};
    }
};

// The inheritance options, each a whole MP run on a drive whose table page an earlier firmware
// left: the model and WWN of that page's identify image come only with InheritIdentify, and
// then win over the page's RDT WWN; without it the drive gets the UID's WWN, or with
// EnKeepRDTWWN the WWN the page carries (byte 276 of an RDT page, the identify image's on a
// system firmware's page), and the settings' model.
TEST_F(DriveIdentityRunTest, InheritanceOptionsGiveTheWwnAndModelTheDriveReports) {
    const std::string settingsModel = sim::SimDriveConfig{}.systemModel;
    const struct {
        const char* name;
        bool rdtPage, snInherit, keepRdtWwn, inheritIdentify;
        const char* wwn;
        std::string model;
    } cases[] = {
        {"SNInherit", false, true, false, false, kUidWwn, settingsModel},
        {"SNInherit, InheritIdentify", false, true, false, true, kOldWwn, kOldModel},
        {"EnKeepRDTWWN", false, false, true, false, kOldWwn, settingsModel},
        {"EnKeepRDTWWN, RDT page", true, false, true, false, kRdtWwn, settingsModel},
        {"EnKeepRDTWWN, InheritIdentify", false, false, true, true, kOldWwn, kOldModel},
        {"InheritIdentify alone", false, false, false, true, kUidWwn, settingsModel},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDrive();
        PutEarlierTablePage(c.rdtPage);
        AP_INIState.bSNInherit = c.snInherit;
        AP_INIState.bSNAutoInc = !c.snInherit; // the serial comes from the drive or the counter
        AP_INIState.EnKeepRDTWWN = c.keepRdtWwn;
        AP_INIState.bInheritIdentify = c.inheritIdentify;
        // Each case from the same UID: a lot without UID auto increase moves it past its WWN.
        settings::StoreText(AP_INIState.UID, "000000111");
        ASSERT_TRUE(StartRun());
        ASSERT_EQ(gPortDevInfo[0].nExecuteStatus, 1) << gPortDevInfo[0].nErrorCode;
        const auto [wwn, model] = BootedIdentity();
        EXPECT_EQ(wwn, c.wwn);
        EXPECT_EQ(model, c.model);
        EXPECT_EQ(std::string(AP_INIState.ModelNum), settingsModel); // the window's settings stay
    }
}

// A serial read from the page that is no text (control or non-ASCII bytes, or only blanks), or a
// WWN it gives empty (all 0), is refused by every option that takes one: the port fails with
// row 27 (serial) or 42 (WWN) and the drive keeps what it had.
TEST_F(DriveIdentityRunTest, ASerialOrWwnReadThatIsNoTextFailsThePort) {
    const char kBinary[] = "\x01\x9F\xE2\x7F";
    const struct {
        const char* name;
        bool rdtPage, snInherit, keepRdtSN, keepRdtWwn, inheritIdentify;
        const char* serial;
        const char* oldWwn;
        int row;
    } cases[] = {
        {"SNInherit", false, true, false, false, false, kBinary, kOldWwn, 27},
        {"SNInherit, blanks", false, true, false, false, false, "", kOldWwn, 27},
        {"EnKeepRDTSN, RDT page", true, false, true, false, false, kBinary, kOldWwn, 27},
        {"EnKeepRDTSN, system page", false, false, true, false, false, kBinary, kOldWwn, 27},
        {"EnKeepRDTWWN, system page", false, false, false, true, false, "OLD-SERIAL-01", "0000000000000000", 42},
        {"SNInherit, InheritIdentify", false, true, false, false, true, "OLD-SERIAL-01", "0000000000000000", 42},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FreshDrive();
        PutEarlierTablePage(c.rdtPage, c.oldWwn, c.serial);
        AP_INIState.bSNInherit = c.snInherit;
        AP_INIState.bSNAutoInc = !c.snInherit;
        AP_INIState.EnKeepRDTSN = c.keepRdtSN;
        AP_INIState.EnKeepRDTWWN = c.keepRdtWwn;
        AP_INIState.bInheritIdentify = c.inheritIdentify;
        const std::size_t written = drives[0]->WrittenPageCount();
        ASSERT_TRUE(StartRun());
        EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, -1);
        EXPECT_EQ(gPortDevInfo[0].nErrorCode, c.row);
        EXPECT_EQ(drives[0]->WrittenPageCount(), written);
    }
}

// SORT runs on one port for a part whose retry table comes from a 15-byte-record file that is
// missing: the operator is told for the port, and every drive's pattern page carries the
// settings' TLC count, in the loader blocks (whose check rebuilds the page) and in SPI; with
// FRetryindERetry clear the count is 16.
class RetryFileRunTest : public OneDriveRunTest {
protected:
    RetryFileRunTest() {
        UseMpItems();
        AP_INIState.bToolMode = 1;
        for (int row = 0; row < kItemRows; ++row) {
            AP_INIState.enTestItemIndex[row] = 0;
            inputs->ticked[static_cast<std::size_t>(row)] = false;
        }
        inputs->tickedCount = 0;
        Tick({10});
        // The RDT/SORT firmware and the LDPC tables it takes.
        std::vector<uint8_t> bin = sim::SyntheticFirmwareImage(0x28000, "RDT_", "SORT-SIM-00000001", 2);
        sim::SealCodePart(bin, sim::kRdtHeadUnchecked);
        testsupport::WriteFile(dir / "SORT.bin", std::string(bin.begin(), bin.end()));
        AP_Bins.ucNum = 1;
        settings::StoreText(AP_Bins.sBinPath[0], (dir / "SORT.bin").string());
        AP_FwSet.dwLenth[0] = static_cast<uint32_t>(bin.size());
        for (int n = 1; n <= 2; ++n)
            testsupport::WriteFile(dir / ("gdp_ldpc" + std::to_string(n) + ".bin"), std::string(4096, '\x61'));
        settings::StoreText(AP_INIState.GDPLDPCFile1, (dir / "gdp_ldpc1.bin").string());
        settings::StoreText(AP_INIState.GDPLDPCFile2, (dir / "gdp_ldpc2.bin").string());
        AP_RDT_Param.CheckRDTCode = 1;
        // Vendor 0, N18A, Retrytype 2, RetryTableIndex 5: the 15-byte-record file.
        AP_FlashSet.ucFlashMaker = 0;
        std::memcpy(AP_INIState.FlashUniName, "N18A", 4);
        AP_RDT_Param.Retrytype = 2;
        AP_RDT_Param.RetryTableIndex = 5;
        AP_RDT_Param.FRetryindERetry = 1;
        AP_RDT_Param.TLCShiftReadCnt = 7;
        previous = platform::SetOperatorPresenter(
            [this](const platform::OperatorMessage& m, const platform::OperatorAnswer& answer) {
                std::lock_guard lock(mutex);
                told.push_back(std::to_string(m.port) + " " + m.caption + ": " + m.text);
                answer();
            });
    }
    ~RetryFileRunTest() override { platform::SetOperatorPresenter(previous); }
    // One SORT run on a fresh drive on port 0; the TLC count of the pattern page it wrote.
    int RunFreshDrive() {
        FreshDrive();
        {
            std::lock_guard lock(mutex);
            told.clear();
        }
        EXPECT_TRUE(StartRun());
        EXPECT_EQ(gPortDevInfo[0].nExecuteStatus, 1) << gPortDevInfo[0].nErrorCode;
        {
            std::lock_guard lock(mutex);
            EXPECT_FALSE(told.empty());
            for (const std::string& t : told)
                EXPECT_EQ(t.rfind("0 Error: The \"BIN\\N18A\\", 0), 0u) << t;
        }
        const sim::SimDrive& d = *drives[0];
        if (AP_RDT_Param.bRDTSortMode == 3)
            return d.ReadSpi(kSpiPatternOffset + 121, 1).at(0);
        std::vector<uint8_t> page(d.Config().geometry.PageBytes());
        EXPECT_TRUE(d.ReadPage({0, 0, AP_Instance[0].wLoaderBlock[0], wPageMap[5]}, page));
        EXPECT_EQ(std::string(page.begin(), page.begin() + 4), "SORT");
        return page[121];
    }

    std::mutex mutex;
    std::vector<std::string> told;
    platform::OperatorPresenter previous;
};

TEST_F(RetryFileRunTest, MissingRetryFileLeavesTheSettingsCountOnEveryDrive) {
    for (int drive = 1; drive <= 4; ++drive)
        EXPECT_EQ(RunFreshDrive(), 7) << "loader blocks, drive " << drive;
    AP_RDT_Param.bRDTSortMode = 3;
    for (int drive = 1; drive <= 2; ++drive)
        EXPECT_EQ(RunFreshDrive(), 7) << "SPI, drive " << drive;
    AP_RDT_Param.FRetryindERetry = 0;
    EXPECT_EQ(RunFreshDrive(), 16);
    EXPECT_EQ(AP_RDT_Param.TLCShiftReadCnt, 7);
}

} // namespace
