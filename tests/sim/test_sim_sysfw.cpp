// The system firmware's side of the checks run through it: the bad list reply, the RAM image,
// SMART and EraseHeader, the capacity of a firmware that is not the drive's own, and the
// bridge-path device carrying the DATA SET MANAGEMENT pass-through block.
#include "sim_test_support.h"

using namespace simtest;

namespace {

class SysFwSimTest : public SimTest {
protected:
    std::shared_ptr<sim::SimDrive> Bridge() {
        sim::SimDriveConfig cfg;
        cfg.front = sim::FrontEnd::VendorBridge;
        cfg.userSectors = 0x100000;
        return bus.Attach("b", cfg);
    }
    const std::string path = "sim:b";
};

TEST_F(SysFwSimTest, BadListReplyLayoutAndCut) {
    auto d = Bridge();
    d->SetFwBadList(3, {{0x0123, 0x0306, 0x8000000000000001ull}, {0x0456, 4, 2}});
    Reply r = BridgeVendor(path, {0xFF, 0x04, 0x00, 3}, XferDir::In, 1);
    ASSERT_TRUE(r.Good());
    const std::vector<uint8_t> head(r.data.begin(), r.data.begin() + 28);
    EXPECT_EQ((std::vector<uint8_t>{2, 0,    0,    0,    0x23, 0x01, 0x06, 0x03, 1, 0, 0, 0, 0, 0,
                                    0, 0x80, 0x56, 0x04, 4,    0,    2,    0,    0, 0, 0, 0, 0, 0}),
              head);
    EXPECT_EQ(std::vector<uint8_t>(484, 0), std::vector<uint8_t>(r.data.begin() + 28, r.data.end()));
    // A die without a list: count 0. A list longer than the reply: the count still tells all.
    EXPECT_EQ(0, BridgeVendor(path, {0xFF, 0x04, 0x00, 2}, XferDir::In, 1).data[0]);
    d->SetFwBadList(0, std::vector<sim::SimDrive::FwBadRecord>(50, {7, 6, 1}));
    r = BridgeVendor(path, {0xFF, 0x04, 0x00, 0}, XferDir::In, 1);
    EXPECT_EQ(50, r.data[0]);
    EXPECT_EQ(7, r.data[4 + 12 * 41]); // record 41 ends at byte 508
    EXPECT_EQ(0, r.data[508]);
}

TEST_F(SysFwSimTest, RamSmartEraseHeaderAndUnlock) {
    auto d = Bridge();
    d->WriteRam(766, std::vector<uint8_t>{'Q', 'H', '5', '5', '1', '3'});
    Reply r = BridgeVendor(path, {0xFF, 0x04, 0x86, 3, 0, 0, 0, 0}, XferDir::In, 8);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ('Q', r.data[766]);
    EXPECT_EQ('3', r.data[771]);
    EXPECT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x40}).Good());
    EXPECT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x45}).Good());
    EXPECT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x42}).Good());
    EXPECT_TRUE(BridgeVendor(path, {0xFF, 0x04, 0x44}, XferDir::Out, 1, std::vector<uint8_t>(512, 0x5C)).Good());
    EXPECT_EQ(1, d->SmartClearCount());
    EXPECT_EQ(1, d->EraseHeaderCount());
    EXPECT_TRUE(d->SysUnlocked());
    EXPECT_EQ(std::vector<uint8_t>(512, 0x5C), d->SmartPreset());
}

TEST_F(SysFwSimTest, FirmwareThatIsNotTheDrivesOwnShows8192Sectors) {
    auto d = Bridge();
    d->SetSystemFwReal(false);
    Reply r = Send(path, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, XferDir::In, {}, 8);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ((std::vector<uint8_t>{0, 0, 0x1F, 0xFF}), std::vector<uint8_t>(r.data.begin(), r.data.begin() + 4));
    d->SetSystemFwReal(true);
    r = Send(path, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, XferDir::In, {}, 8);
    EXPECT_EQ(0x0F, r.data[1]); // 0x0FFFFF
}

TEST_F(SysFwSimTest, BridgePathCarriesOnlyTheDsmPassThroughBlock) {
    Bridge();
    // WRITE(10) of LBA 50-53, then trim 51-52 through the DSM pass-through block.
    ASSERT_TRUE(Send(path, {0x2A, 0, 0, 0, 0, 50, 0, 0, 4, 0}, XferDir::Out, std::vector<uint8_t>(2048, 0x33)).Good());
    std::vector<uint8_t> ranges(512, 0);
    ranges[0] = 51;
    ranges[6] = 2;
    ASSERT_TRUE(Send(path, {0xA1, 0x16, 0x06, 0x01, 0x01, 0, 0, 0, 0xE0, 0x06, 0, 0}, XferDir::Out, ranges).Good());
    Reply r = Send(path, {0x28, 0, 0, 0, 0, 50, 0, 0, 4, 0}, XferDir::In, {}, 2048);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(0x33, r.data[0]);
    EXPECT_EQ(0x00, r.data[512]);
    EXPECT_EQ(0x00, r.data[1024]);
    EXPECT_EQ(0x33, r.data[1536]);
    // Any other pass-through block is still no command of this device.
    r = Identify(path);
    EXPECT_FALSE(r.Good());
    EXPECT_EQ(0x05, r.senseKey);
    EXPECT_EQ(0x20, r.asc);
}

} // namespace
