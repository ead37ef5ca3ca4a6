/*
 * Checks how a bridge chip type is found and used. ChipTypeFromInquiry maps the four bytes at
 * offset 36 of a 40-byte INQUIRY reply to a type number, and IsSupportedBridge accepts only some
 * of those numbers. GetChipID sends the INQUIRY to the drive bound to an AP_Instance slot.
 * GetChipIdTest binds a simulated drive with a chosen tag, then checks the type returned, the
 * commands the drive received, and the switches that dump or skip the exchange.
 */
#include "test_disk_enum_fixture.h"

#include "zavuv/disk_enum_bridge.h"

#include <array>
#include <filesystem>

namespace {

// The reply is all zeros except the tag in bytes 36 to 39.
std::array<uint8_t, 40> Inquiry(const char tag[4]) {
    std::array<uint8_t, 40> data{};
    std::memcpy(&data[36], tag, 4);
    return data;
}

TEST(BridgeTagTable, RowsInOrder) {
    struct Case {
        const char* tag;
        int type;
    } cases[] = {
        {"z471", 1},
        {"z472", 9},
        {"z473", 4},
        {"z474", 7},
        {"z475", 8},
        {"z481", 11},
        {"z482", 12},
        {"z483", 12},
        {"z484", 13},
        {"\x05\xE3\x07\x18", 14},
        {"x716", 13},
        {"\0"
         "717",
         13},
        {"z718", 13},
        {"A719", 13},
        {"z485", 13},
        {"z486", 13},
        {"9728", 13},
        {"z491", 10},
        {"P49X", 10},
        {"oak ", 10},
        {"z50x", 10},
        {"P50X", 10},
        {"P503", 7},
        // Not in the table: exact bytes and case count.
        {"oak\0", 0},
        {"p49x", 0},
        {"Z471", 0},
        {"z476", 0},
        {"\0\0\0\0", 0},
        {"7180", 0},
    };
    // The match takes exact bytes and case: "z471" gives 1 while "Z471" gives 0.
    for (const Case& c : cases) {
        const auto data = Inquiry(c.tag);
        EXPECT_EQ(ChipTypeFromInquiry(data), c.type) << std::string(c.tag, 4);
    }
    // A reply one byte short gives 0 even with a known tag.
    EXPECT_EQ(ChipTypeFromInquiry(std::span<const uint8_t>(Inquiry("z471").data(), 39)), 0);
}

TEST(BridgeTagTable, SupportedBridges) {
    // The range runs past both ends of the table's types. Type 10, though it is in the table, is
    // not a supported bridge.
    for (int type = -1; type <= 16; ++type) {
        const bool want = type == 1 || type == 4 || type == 7 || type == 8 || type == 9 || type == 11 || type == 12 ||
                          type == 13 || type == 14;
        EXPECT_EQ(IsSupportedBridge(type), want) << type;
    }
}

class GetChipIdTest : public DiscoveryTest {
protected:
    // Slot `port` is bound to root port port + 1. The drive is marked as reached by its USB path.
    std::shared_ptr<sim::SimDrive> Bind(uint8_t port, std::array<uint8_t, 4> tag) {
        const int root = fx.AddRootHub(4);
        sim::SimDriveConfig config;
        config.inquiryTag = tag;
        auto drive = fx.PlaceDrive(root, port + 1, "d" + std::to_string(port), config);
        AP_Instance[port].path = sim::SimBus::PathOf("d" + std::to_string(port));
        AP_Instance[port].bUSBPath = 1;
        return drive;
    }
};

TEST_F(GetChipIdTest, InquiryTagOfTheDriveGivesItsType) {
    auto drive = Bind(2, {'z', '4', '7', '1'});
    // With DumpDebugFile set, a 512-byte ZQ_GetChipID.raw is written in the working directory,
    // which is the fixture's temp dir.
    DumpDebugFile = 1;
    EXPECT_EQ(GetChipID(2), 1);
    const auto sent = drive->Transcript();
    ASSERT_EQ(sent.size(), 1u);
    // Exactly one INQUIRY (opcode 0x12) asking for 40 bytes is sent.
    EXPECT_EQ(sent[0].cdb[0], 0x12);
    EXPECT_EQ(sent[0].length, 40u);
    EXPECT_EQ(std::filesystem::file_size(dir / "ZQ_GetChipID.raw"), 512u);
}

TEST_F(GetChipIdTest, NoCheckBridgeGivesSevenWithoutTouchingTheDrive) {
    auto drive = Bind(0, {'z', '4', '7', '1'});
    // With EnNoCheckBridge set, the result is 7 and no command reaches the drive.
    EnNoCheckBridge = 1;
    EXPECT_EQ(GetChipID(0), 7);
    EXPECT_TRUE(drive->Transcript().empty());
}

TEST_F(GetChipIdTest, FailedInquiryGivesZero) {
    auto drive = Bind(1, {'z', '4', '7', '1'});
    sim::FaultRule rule;
    // This rule makes the drive fail the INQUIRY at the control level.
    rule.match = sim::FaultMatchKind::ScsiOpcode;
    rule.code = 0x12;
    rule.action = sim::FaultAction::ControlFail;
    drive->AddFault(rule);
    EXPECT_EQ(GetChipID(1), 0);
    drive->ClearFaults();
    // Once the drive is gone, the call still gives 0.
    drive->Vanish();
    EXPECT_EQ(GetChipID(1), 0);
    // A slot with an empty path also gives 0.
    AP_Instance[5].path.clear();
    AP_Instance[5].bUSBPath = 1;
    EXPECT_EQ(GetChipID(5), 0);
}

} // namespace
