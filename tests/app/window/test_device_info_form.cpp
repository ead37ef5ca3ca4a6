// The device information dialog on simulated drives: IDENTIFY texts and the mode notice, the
// flash-ID rows from the module record's answering CEs, a failing SPI loader jump, and the
// refusal while another action holds the station.
#include "app/dialog_openers.h"
#include "dialogs/device_info_form.h"
#include "dialogs/flash_id_rows.h"
#include "dialogs/main_form_services.h"
#include "flashtables/sysfw_table_checks.h"
#include "platform/station_owners.h"
#include "settings/pages/prompts.h"
#include "support/settled_layout.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/loader_fixture.h"

#include <QCoreApplication>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTabWidget>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <set>
#include <utility>

namespace {

using namespace loader_test;

struct PortServices : MainFormServices {
    int port = kSata + 1;
    int SelectedPort() override { return port; }
};

class DeviceInfoTest : public LoaderTest {
protected:
    DeviceInfoTest() { InstallServices(&services); }
    ~DeviceInfoTest() override { InstallServices(nullptr); }
    static QString Text(const TDeviceInfoForm& f, const char* name) { return f.Field(name)->text(); }
    PortServices services;
    settings::pages::ScopedPromptRecorder prompts;
};

TEST(FlashIdRows, AnsweringListBounds) {
    std::array<uint8_t, 512> rec{};
    rec.fill(0);
    // (bank 1, channel 0) and (bank 0, channel 1) answer; (9, 0) and (0, 4) are outside 8 x 4.
    const uint8_t pairs[] = {1, 0, 0, 1, 9, 0, 0, 4, 0xFF, 0};
    std::copy(std::begin(pairs), std::end(pairs), rec.begin() + 64);
    AnsweringCEs a = AnsweringFromModuleRecord(rec);
    EXPECT_FALSE(PositionFailed(a, 1, 0, 2, 2));
    EXPECT_TRUE(PositionFailed(a, 0, 0, 2, 2));  // inside the geometry, not listed
    EXPECT_FALSE(PositionFailed(a, 5, 3, 2, 2)); // outside the geometry
    // A list without its end byte is read up to byte 127 only.
    rec.fill(0);
    a = AnsweringFromModuleRecord(rec);
    EXPECT_FALSE(PositionFailed(a, 0, 0, 4, 8));
    EXPECT_TRUE(PositionFailed(a, 0, 1, 4, 8));
    // No record (the module read failed): nothing fails.
    EXPECT_FALSE(PositionFailed(AnsweringFromModuleRecord({}), 0, 1, 4, 8));
    const uint8_t id[] = {0x2C, 0x84, 0x64, 0x54, 0xA9, 0x00, 0x77};
    EXPECT_EQ(FlashIdMemoLine(3, id), "CE3: 0x2C,0x84,0x64,0x54,0xA9,0x00");
}

TEST_F(DeviceInfoTest, SystemFirmwareDrive) {
    Drive(kSata, sim::ControllerMode::SystemFw);
    TDeviceInfoForm form;
    form.FormShow();
    EXPECT_EQ(form.windowTitle(), "Device Info (Port: 4)");
    EXPECT_EQ(Text(form, "SerialNumLabeledEdit"), "SIM00000000000000001");
    EXPECT_EQ(Text(form, "FWVerLabeledEdit"), "SIM10   ");
    EXPECT_TRUE(Text(form, "ModelNumLabeledEdit").startsWith("Dravo SSD 1GB"));
    EXPECT_EQ(Text(form, "CapacityLabeledEdit"), "1024 MB");
    EXPECT_FALSE(form.NoticeShown());
    EXPECT_FALSE(form.PageControl()->isTabVisible(3));
    EXPECT_FALSE(form.PageControl()->isTabVisible(4));
    EXPECT_TRUE(form.PageControl()->isTabVisible(1));
    EXPECT_FALSE(form.PageControl()->isTabVisible(2));
}

// The firmware information text is the drive's own, from its parameter area; the program-wide
// record keeps whatever it held.
TEST_F(DeviceInfoTest, FirmwareInfoIsTheDrivesOwn) {
    auto drive = Drive(kSata, sim::ControllerMode::SystemFw);
    AP_FlashSet.wPageSize = 16;
    AP_FlashSet.wPages = 64;
    std::vector<uint8_t> area(4096, 0);
    ASSERT_TRUE(PackSysPageGeometry(area));
    std::memcpy(area.data() + kSysIdTextOffset, "DRIVE FW INFO 1.2", 17);
    area[kSysRamLdrBlkOffset] = 0x01; // channel 0, bank 0: block 0
    drive->WriteRam(0, area);
    PutLoader(*drive, 0, 0, 0);
    std::memcpy(AP_FwSet.FwInfo, "STALE", 6);
    TDeviceInfoForm form;
    form.FormShow();
    EXPECT_EQ(Text(form, "FWInfoLabeledEdit"), "DRIVE FW INFO 1.2");
    EXPECT_TRUE(form.Field("FWInfoLabeledEdit")->isVisibleTo(&form));
    ResetSysFwPort(kSata);
}

TEST_F(DeviceInfoTest, GdpDriveNoticeAndFlashIdRows) {
    auto drive = GdpDrive();
    AP_FlashSet.ucChannel = 4; // the host expects four channels; the drive answers on two
    TDeviceInfoForm form;
    form.show();
    EXPECT_TRUE(form.NoticeShown());
    EXPECT_EQ(Text(form, "CapacityLabeledEdit").endsWith(" MB"), true);

    form.PageControl()->setCurrentIndex(1); // leaving Info reads the IDs
    QTreeWidget* list = form.FlashIDListView();
    ASSERT_EQ(list->topLevelItemCount(), 32);
    EXPECT_EQ(form.windowTitle(), "Device Info (Port: 4)");
    EXPECT_TRUE(form.PageControl()->isTabVisible(0));
    // Row 1: bank 0, channel 0 answers; row 3: bank 0, channel 2 is inside the host's
    // geometry but not listed by the drive.
    EXPECT_EQ(list->topLevelItem(0)->text(1), "Pass");
    EXPECT_FALSE(list->topLevelItem(0)->text(4).isEmpty());
    EXPECT_EQ(list->topLevelItem(2)->text(1), "Fail");
    EXPECT_TRUE(list->topLevelItem(2)->text(2).isEmpty());
    EXPECT_EQ(list->topLevelItem(9)->text(1), "Pass"); // bank 2: outside the geometry
    EXPECT_FALSE(form.ChannelMemo(0)->toPlainText().isEmpty());
    // This dialog's ID reads alone carry first option 1, with the settings' SDML form (0).
    using Options = std::set<std::pair<uint8_t, uint8_t>>;
    EXPECT_EQ(drive->Received().flashIdOptions, (Options{{1, 0}}));

    // Every column at least as wide as its heading and its texts, all of them in view.
    QCoreApplication::processEvents();
    const QFontMetrics font(list->font());
    const int margins = 2 * (list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1);
    for (int c = 0; c < list->columnCount(); ++c) {
        EXPECT_GE(list->columnWidth(c), list->header()->sectionSizeHint(c)) << c;
        for (int r = 0; r < list->topLevelItemCount(); ++r)
            EXPECT_GE(list->columnWidth(c), font.horizontalAdvance(list->topLevelItem(r)->text(c)) + margins)
                << r << " " << c;
    }
    EXPECT_LE(list->header()->length(), list->viewport()->width());
    EXPECT_EQ(list->horizontalScrollBar()->maximum(), 0);

    const std::filesystem::path shot = std::filesystem::path(VORLANE_SCREENSHOT_DIR) / "device_info_form.png";
    std::filesystem::create_directories(shot.parent_path());
    ASSERT_TRUE(testsupport::SaveSettledPicture(form, shot));
    std::cout << "screenshot: " << shot.string() << std::endl;

    // Back to Info: the list and memos are emptied, so the next switch reads again.
    form.PageControl()->setCurrentIndex(0);
    EXPECT_EQ(list->topLevelItemCount(), 0);
    EXPECT_TRUE(form.ChannelMemo(0)->toPlainText().isEmpty());
    form.hide();
}

TEST_F(DeviceInfoTest, FailedSpiJumpReadsNoIds) {
    sim::SimDriveConfig cfg;
    cfg.mode = sim::ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    cfg.spiLoaderMissing = true;
    cfg.gpioStraps = 1u << 6 | 1u << 7 | 1u << 15 | 1u << 16;
    AttachSata(cfg);
    TDeviceInfoForm form;
    form.FormShow();
    form.PageControl()->setCurrentIndex(1);
    EXPECT_TRUE(Logged("SPI mode"));
    EXPECT_EQ(form.FlashIDListView()->topLevelItemCount(), 0);
    EXPECT_EQ(form.windowTitle(), "Device Info (Port: 4)");
    EXPECT_TRUE(form.PageControl()->isTabVisible(0));
}

TEST_F(DeviceInfoTest, IdentifyFailureAndRefusalWhileHeld) {
    TDeviceInfoForm form; // no drive on the port
    form.FormShow();
    for (const char* f : {"SerialNumLabeledEdit", "FWVerLabeledEdit", "ModelNumLabeledEdit", "CapacityLabeledEdit"})
        EXPECT_EQ(Text(form, f), "Fail") << f;
    EXPECT_FALSE(form.NoticeShown());

    // While another action holds the station the opener shows why and opens nothing.
    DeviceInfoForm = &form;
    {
        const platform::ClaimResult busy = platform::Owners().ClaimStation(platform::Action::EraseAllData);
        Dialogs().deviceInfo(nullptr);
    }
    DeviceInfoForm = nullptr;
    ASSERT_EQ(prompts.Texts().size(), 1u);
    EXPECT_EQ(prompts.Texts()[0], "Device information refused: Erase All Data is working on the station");
}

} // namespace
