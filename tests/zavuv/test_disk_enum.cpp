/*
 * Runs the disk enumeration against a simulated USB topology that the shared fixture installs.
 * Each test first places hubs, drives and SATA disks. EnumDiskDevInfo or EnumDiskDrives then fills
 * the caller's table and count. The tests check the count, each record's path and parent id, and
 * that slots past the given capacity stay as they were. The text helpers and the byte layout of
 * DevInfoRecord are checked on their own, without the fixture.
 */
#include "test_disk_enum_fixture.h"

#include "zavuv/disk_enum.h"

#include <array>

namespace {

class DiskEnumTest : public DiscoveryTest {};

TEST_F(DiskEnumTest, NoDiskGivesZeroAndAClearedTable) {
    fx.AddRootHub(4);
    std::vector<DevInfoRecord> table(4);
    // Every byte is set to 0xA5, so the check below can tell that the call zeroes the whole table
    // and not only the count.
    std::memset(table.data(), 0xA5, sizeof(DevInfoRecord) * table.size());
    int count = 4;
    // The call gives 1 even with no disk. The count goes in as the table's capacity and comes back
    // as the number of records written.
    EXPECT_EQ(EnumDiskDevInfo(table.data(), &count), 1);
    EXPECT_EQ(count, 0);
    const auto* bytes = reinterpret_cast<const uint8_t*>(table.data());
    EXPECT_TRUE(std::all_of(bytes, bytes + sizeof(DevInfoRecord) * table.size(), [](uint8_t b) { return b == 0; }));
    // A null count pointer makes the call give 0.
    EXPECT_EQ(EnumDiskDevInfo(table.data(), nullptr), 0);
}

TEST_F(DiskEnumTest, RecordsPairEachDiskWithItsUsbDevice) {
    const int root = fx.AddRootHub(4);
    // The hub sits on root port 2, so a drive on its port 1 gets the parent id "1-2.1".
    const int hub = fx.AddHub(root, 2, 4);
    // Each of these drives must still get its own port's parent id.
    fx.PlaceDrive(root, 1, "d1");
    fx.PlaceDrive(hub, 1, "d10"); // "d1" is a prefix of it
    fx.PlaceCurrentBoard(root, 3, "board");
    fx.AddSataDisk("sata");
    fx.AddSataDisk("system");
    // The host's own disk is left out, so five devices give four records.
    fx.SetHostDisk("system");

    std::vector<DevInfoRecord> table(kDevInfoCount);
    int count = kDevInfoCount;
    ASSERT_EQ(EnumDiskDevInfo(table.data(), &count), 1);
    ASSERT_EQ(count, 4);
    struct Want {
        const char* path;
        const char* parent;
    } want[] = {{"sim:sata", ""}, {"sim:d1", "1-1"}, {"sim:d10", "1-2.1"}, {"sim:board", "1-3"}};
    for (int i = 0; i < count; ++i) {
        EXPECT_STREQ(table[i].Detail.DevicePath, want[i].path) << i;
        EXPECT_STREQ(table[i].sParentId, want[i].parent) << i;
        // cbSize is 4 plus the path length plus its terminator. For example, "sim:d1" gives 4 + 6
        // + 1 = 11.
        EXPECT_EQ(table[i].Detail.cbSize, 4 + std::strlen(want[i].path) + 1);
        EXPECT_EQ(table[i].bBound, 0u);
    }
    EXPECT_NE(table[1].hDevInst, 0u);
    EXPECT_NE(table[1].hParentInst, 0u);
}

TEST_F(DiskEnumTest, CapacityLimitsTheRecords) {
    const int root = fx.AddRootHub(5);
    for (int p = 1; p <= 5; ++p)
        fx.PlaceDrive(root, p, "d" + std::to_string(p));
    std::array<DevInfoRecord, 4> table{};
    table[3].bBound = 7; // beyond the capacity given: untouched
    // Five drives but a capacity of 3: only the first three records are written.
    int count = 3;
    ASSERT_EQ(EnumDiskDevInfo(table.data(), &count), 1);
    // The count stays at the capacity, not the five drives present.
    EXPECT_EQ(count, 3);
    EXPECT_STREQ(table[2].Detail.DevicePath, "sim:d3");
    EXPECT_EQ(table[3].bBound, 7u);
}

TEST_F(DiskEnumTest, DriveListTakesUsbAndScsiDisksLowerCased) {
    const int root = fx.AddRootHub(2);
    fx.PlaceDrive(root, 2, "MixedCase");
    std::array<DiskDriveEntry, 8> list{};
    // The count starts at -1 so the check can see that the call set it.
    int count = -1;
    EXPECT_EQ(EnumDiskDrives(list, &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(list[0].sTailId, "mixedcase");
    EXPECT_STREQ(list[0].sParentId, "1-2");
}

TEST(DiskEnumText, PathHasWordIgnoresCase) {
    struct Case {
        const char* text;
        const char* word;
        bool has;
    } cases[] = {{"\\\\?\\USBSTOR#Disk", "usbstor", true},
                 {"scsi#disk", "SCSI", true},
                 {"/dev/sg2", "usbstor", false},
                 {"", "scsi", false},
                 {nullptr, "scsi", false}};
    // The cases cover case differing in the text or in the word, an absent word, empty text and
    // null text.
    for (const Case& c : cases)
        EXPECT_EQ(PathHasWord(c.text, c.word), c.has) << (c.text ? c.text : "null");
    // StrLower changes its buffer in place and returns it, so a writable array is used, not a
    // literal.
    char text[] = "USB\\VID_ABCD";
    EXPECT_STREQ(StrLower(text), "usb\\vid_abcd");
}

TEST(DevInfoLayout, SizesAndOffsets) {
    // The record layout is fixed byte for byte: 1556 bytes in total, with each field at the offset
    // given.
    EXPECT_EQ(sizeof(DevInfoRecord), 1556u);
    EXPECT_EQ(offsetof(DevInfoRecord, sParentId), 16u);
    EXPECT_EQ(offsetof(DevInfoRecord, Detail) + offsetof(DevInfoInterfaceDetail, DevicePath), 148u);
    EXPECT_EQ(offsetof(DevInfoRecord, hDevInst), 1540u);
    EXPECT_EQ(offsetof(DevInfoRecord, hParentInst), 1544u);
    EXPECT_EQ(offsetof(DevInfoRecord, bBound), 1548u);
}

// A path that does not fit the record is left out rather than cut.
TEST_F(DiskEnumTest, OverlongPathIsRefused) {
    // With the "sim:" prefix this path exceeds the record's path field. That disk is skipped, and
    // the next one takes slot 0.
    fx.AddSataDisk(std::string(kDevInfoDevicePathSize, 'x'));
    fx.AddSataDisk("short");
    std::vector<DevInfoRecord> table(2);
    int count = 2;
    ASSERT_EQ(EnumDiskDevInfo(table.data(), &count), 1);
    ASSERT_EQ(count, 1);
    EXPECT_STREQ(table[0].Detail.DevicePath, "sim:short");
}

} // namespace
