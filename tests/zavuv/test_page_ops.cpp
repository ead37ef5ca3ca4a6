// Page buffers, chunked page writes, system-firmware page reads and GPIO inputs on the
// simulated drive.
#include "devops_fixture.h"
#include "sim/sim_faults.h"
#include "zavuv/page_ops.h"

namespace {

using namespace devops_test;
using sim::ControllerMode;

uint32_t Be32(const std::vector<uint8_t>& b, size_t at) {
    return (static_cast<uint32_t>(b[at]) << 24) | (static_cast<uint32_t>(b[at + 1]) << 16) |
           (static_cast<uint32_t>(b[at + 2]) << 8) | b[at + 3];
}

class PageOpsTest : public DevOpsTest {
protected:
    // A board of four channels with 32-sector pages.
    std::shared_ptr<sim::SimDrive> Board(uint8_t port, ControllerMode mode) {
        sim::SimDriveConfig cfg;
        cfg.mode = mode;
        cfg.vendorTunnelEnabled = true;
        cfg.geometry.channels = 4;
        cfg.factoryBadPerMille = 0;
        AP_FlashSet.ucChannel = 4;
        return port == kSata ? AttachSata(cfg) : AttachBridge(cfg);
    }
    static std::vector<uint8_t> Page(uint8_t fill) { return std::vector<uint8_t>(16384, fill); }
};

TEST_F(PageOpsTest, ReadPageFillsTheChannelsSlot) {
    auto d = Board(kSata, ControllerMode::Loader);
    for (uint8_t ch = 0; ch < 4; ++ch)
        ASSERT_TRUE(d->WritePage({ch, 1, 7, 3}, Page(static_cast<uint8_t>(0x10 + ch))));
    std::vector<uint8_t> buf(4 * 16384, 0xEE);
    EXPECT_TRUE(VA_ReadPage(kSata, 3, 1, 7, 3, 0, 0, buf, 0, 32, false));
    EXPECT_EQ(buf[3 * 16384], 0x13);
    EXPECT_EQ(buf[4 * 16384 - 1], 0x13);
    EXPECT_EQ(buf[3 * 16384 - 1], 0xEE); // other slots untouched
    EXPECT_TRUE(Logged("Read page ucCh = 03,ucBank = 01,wBlockNo = 07,wPageNo = 03 ,bECCmode = 0\n"));

    // The channel count as channel reads every slot in turn.
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_TRUE(VA_ReadPage(kSata, 4, 1, 7, 3, 0, 0, buf, 0, 32, false));
    for (int ch = 0; ch < 4; ++ch)
        EXPECT_EQ(buf[static_cast<size_t>(ch) * 16384 + 5], 0x10 + ch);
    EXPECT_EQ(Commands(*d, 0x89), 5);
}

TEST_F(PageOpsTest, ReadOfAllChannelsStopsAtTheFirstFailure) {
    auto d = Board(kSata, ControllerMode::Gdp);
    ASSERT_TRUE(d->WritePage({0, 0, 2, 0}, Page(0x21)));
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x0D;
    r.skip = 2; // channel 0's command and data phases pass
    d->AddFault(r);
    std::vector<uint8_t> buf(4 * 16384, 0xEE);
    EXPECT_FALSE(VA_ReadPage(kSata, 4, 0, 2, 0, 0, 0, buf, 0, 32, true));
    EXPECT_EQ(buf[0], 0x21);
    EXPECT_EQ(buf[16384], 0xEE);
    EXPECT_EQ(Commands(*d, 0x0D), 2);
    // A buffer that does not reach the channel's slot is refused before anything is sent.
    std::vector<uint8_t> small(3 * 16384);
    EXPECT_FALSE(VA_ReadPage(kSata, 3, 0, 2, 0, 0, 0, small, 0, 32, true));
    EXPECT_EQ(Commands(*d, 0x0D), 2);
}

TEST_F(PageOpsTest, WritePageGoesIn128SectorChunksWithSlotBitmaps) {
    auto d = Board(kSata, ControllerMode::Loader);
    AP_FlashSet.ucChannel = 8;
    std::vector<uint8_t> buf(8 * 16384);
    for (size_t i = 0; i < buf.size(); ++i)
        buf[i] = static_cast<uint8_t>(i / 16384 + 1);
    d->ClearTranscript();
    EXPECT_FALSE(VA_WritePage(kSata, 4, 0, 9, 1, 0, 0, buf, 256, 32)); // the board has 4 channels
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& e : d->Transcript())
        if (e.hasVendor && e.vendorOpcode == 0x8A && (e.lba & 0xFF) == 0xFF)
            blocks.push_back(e.outHead);
    ASSERT_EQ(blocks.size(), 2u);
    EXPECT_EQ(blocks[0][16], 0x0F);
    EXPECT_EQ(blocks[1][16], 0xF0);
    EXPECT_EQ(Be32(blocks[0], 12), 0u);
    EXPECT_EQ(Be32(blocks[1], 12), 4u * 32 * 512);
    std::vector<uint8_t> page(16384);
    ASSERT_TRUE(d->ReadPage({2, 0, 9, 1}, page));
    EXPECT_EQ(page[0], 3); // slot 2 went to channel 2
}

// The controller programs whole page slots only: a count that is not whole pages would go
// out with an empty slot bitmap and be written nowhere, so it is refused before anything is
// sent, and said so.
TEST_F(PageOpsTest, WritePageOfPartOfAPageSendsNothingAndFails) {
    auto d = Board(kSata, ControllerMode::Loader);
    std::vector<uint8_t> buf(4 * 16384, 0x11);
    for (uint32_t sectors : {0u, 16u, 48u}) {
        SCOPED_TRACE(sectors);
        d->ClearTranscript();
        EXPECT_FALSE(VA_WritePage(kSata, 0, 0, 1, 1, 0, 0, buf, sectors, 32));
        EXPECT_EQ(d->RequestCount(), 0u);
        EXPECT_TRUE(Logged("VA_WritePage: " + std::to_string(sectors) + " sectors are not whole pages of 32 sectors"));
    }
    EXPECT_FALSE(d->IsPageWritten({0, 0, 1, 1}));
    EXPECT_TRUE(VA_WritePage(kSata, 0, 0, 1, 1, 0, 0, buf, 32, 32));
    EXPECT_TRUE(d->IsPageWritten({0, 0, 1, 1}));
}

TEST_F(PageOpsTest, AutoTestModeWritesNothing) {
    auto d = Board(kSata, ControllerMode::Loader);
    AP_INIState.EnAutoTestMode = 1;
    std::vector<uint8_t> buf(16384);
    EXPECT_TRUE(VA_WritePage(kSata, 0, 0, 1, 1, 0, 0, buf, 32, 32));
    EXPECT_EQ(d->RequestCount(), 0u);
}

TEST_F(PageOpsTest, SysReadPageClearsAndPassesAFailedChunkOn) {
    auto d = Board(kSata, ControllerMode::SystemFw);
    ASSERT_TRUE(d->WritePage({1, 0, 6, 2}, Page(0x61)));
    std::vector<uint8_t> buf(kSysPageBufferBytes, 0xEE);
    // Block unit 3 on two planes: physical block 6 is plane 0 of unit 3.
    EXPECT_TRUE(VA_SysReadPage(kSata, 1, 0, 3, 6, 2, 0, 0, buf, 32));
    EXPECT_EQ(buf[16384], 0x61);
    EXPECT_EQ(buf[0], 0x00);
    EXPECT_TRUE(Logged("### VA_SysReadPage -  ucChMap = 1 ,ucBank = 0 ,wBlockUnit = 3,wBlock = 6,wPageNo = 2"));
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x04;
    d->AddFault(r);
    std::fill(buf.begin(), buf.end(), 0xEE);
    EXPECT_FALSE(VA_SysReadPage(kSata, 1, 0, 3, 6, 2, 0, 0, buf, 32));
    EXPECT_EQ(buf[16384], 0x00); // cleared, nothing read
}

TEST_F(PageOpsTest, GpioBitReadsItsByteAndMask) {
    sim::SimDriveConfig cfg;
    cfg.mode = ControllerMode::Gdp;
    cfg.vendorTunnelEnabled = true;
    cfg.gpioStraps = 0x00002000; // bit 13
    auto d = AttachSata(cfg);
    EXPECT_EQ(VA_GetGPIO(kSata, 13), 0x20);
    EXPECT_EQ(VA_GetGPIO(kSata, 12), 0x00);
    const auto t = d->Transcript();
    ASSERT_GE(t.size(), 2u);
    EXPECT_EQ(Be32(t[0].outHead, 3), 0xF0000005u);
    // A failed register read is an input at low, and logged.
    sim::FaultRule r;
    r.match = sim::FaultMatchKind::VendorOpcode;
    r.code = 0x84;
    d->AddFault(r);
    EXPECT_EQ(VA_GetGPIO(kSata, 13), 0);
    EXPECT_TRUE(Logged("Port(4) VA_GetGPIO: register read failed, input 13 taken as low\n"));
}

} // namespace
