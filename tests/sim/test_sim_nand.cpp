// NAND pages through the vendor page commands: multi-channel buffers, chunked writes,
// erase, factory bad blocks, injected failures and the sparse store.
#include "sim_test_support.h"

using namespace simtest;
using sim::ControllerMode;

namespace {

class NandTest : public SimTest {
protected:
    void SetUp() override {
        cfg.mode = ControllerMode::Loader;
        cfg.geometry.channels = 4;
        cfg.geometry.pageSizeKB = 16; // 32 sectors per page
        cfg.factoryBadPerMille = 0;
        cfg.vendorTunnelEnabled = true;
        drive = bus.Attach("n", cfg);
    }
    static std::vector<uint8_t> PageCmd(uint8_t opcode, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page,
                                        uint32_t offset = 0, uint8_t bitmap = 0x01) {
        auto s = CommandSector(opcode);
        s[3] = ch;
        s[4] = bank;
        s[5] = static_cast<uint8_t>(block >> 8);
        s[6] = static_cast<uint8_t>(block);
        s[7] = static_cast<uint8_t>(page >> 8);
        s[8] = static_cast<uint8_t>(page);
        s[12] = static_cast<uint8_t>(offset >> 24);
        s[13] = static_cast<uint8_t>(offset >> 16);
        s[14] = static_cast<uint8_t>(offset >> 8);
        s[15] = static_cast<uint8_t>(offset);
        s[16] = bitmap;
        return s;
    }
    static std::vector<uint8_t> Pattern(size_t n, uint8_t seed) {
        std::vector<uint8_t> v(n);
        for (size_t i = 0; i < n; ++i)
            v[i] = static_cast<uint8_t>(seed + i * 13 + (i >> 9));
        return v;
    }
    sim::SimDriveConfig cfg;
    std::shared_ptr<sim::SimDrive> drive;
    const std::string path = "sim:n";
    const uint32_t page = 16384;
};

TEST_F(NandTest, PageRoundTripOneChannel) {
    const auto data = Pattern(page, 1);
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8A, 2, 1, 10, 5, 0, 0x01), XferDir::Out, 32, data).Good());
    Reply r = Tunnel(path, PageCmd(0x89, 2, 1, 10, 5), XferDir::In, 32);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data, data);
    // Other channels and pages stay erased.
    r = Tunnel(path, PageCmd(0x89, 1, 1, 10, 5), XferDir::In, 32);
    EXPECT_EQ(r.data, std::vector<uint8_t>(page, 0xFF));
    EXPECT_EQ(drive->WrittenPageCount(), 1u);
}

TEST_F(NandTest, AllChannelWriteInChunksOfSlots) {
    // 256 sectors of an eight-channel page buffer go as two 128-sector chunks: slots 0-3 at
    // byte offset 0, then slots 4-7 at offset 4 x 32 x 512.
    cfg.geometry.channels = 8;
    drive = bus.Attach("n", cfg);
    const auto all = Pattern(8 * page, 9);
    for (uint32_t m = 0; m < 8; m += 4) {
        std::vector<uint8_t> chunk(all.begin() + m * page, all.begin() + (m + 4) * page);
        ASSERT_TRUE(
            Tunnel(path, PageCmd(0x8A, 8, 0, 3, 7, m * page, static_cast<uint8_t>(0x0F << m)), XferDir::Out, 128, chunk)
                .Good());
    }
    for (uint8_t ch = 0; ch < 8; ++ch) {
        std::vector<uint8_t> got(page);
        ASSERT_TRUE(drive->ReadPage({ch, 0, 3, 7}, got));
        EXPECT_TRUE(std::equal(got.begin(), got.end(), all.begin() + ch * page)) << int(ch);
    }
}

// A write whose slot bitmap names no slot (part of a page, as a host would send it) programs
// nothing: the controller refuses it and says why.
TEST_F(NandTest, PageWriteNamingNoSlotIsRefused) {
    for (uint8_t sectors : {32, 16}) {
        SCOPED_TRACE(int(sectors));
        const std::size_t lines = drive->Log().size();
        EXPECT_FALSE(
            Tunnel(path, PageCmd(0x8A, 0, 0, 10, 5, 0, 0x00), XferDir::Out, sectors, Pattern(sectors * 512u, 2))
                .Good());
        ASSERT_EQ(drive->Log().size(), lines + 1);
        EXPECT_EQ(drive->Log().back(), "opcode 0x8A refused: page write with an empty slot bitmap");
        EXPECT_EQ(drive->WrittenPageCount(), 0u);
    }
}

TEST_F(NandTest, EraseOneChannelOrAll) {
    const auto data = Pattern(page, 3);
    for (uint8_t ch = 0; ch < 4; ++ch)
        ASSERT_TRUE(drive->WritePage({ch, 0, 20, 0}, data));
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8B, 1, 0, 20, 0)).Good());
    EXPECT_FALSE(drive->IsPageWritten({1, 0, 20, 0}));
    EXPECT_TRUE(drive->IsPageWritten({0, 0, 20, 0}));
    // The channel count as channel erases the block on every channel.
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8B, 4, 0, 20, 0)).Good());
    EXPECT_EQ(drive->WrittenPageCount(), 0u);
}

TEST_F(NandTest, ProgrammingWithoutEraseOnlyClearsBits) {
    ASSERT_TRUE(drive->WritePage({0, 0, 1, 0}, std::vector<uint8_t>(page, 0xF0)));
    ASSERT_TRUE(drive->WritePage({0, 0, 1, 0}, std::vector<uint8_t>(page, 0x3C)));
    std::vector<uint8_t> got(page);
    ASSERT_TRUE(drive->ReadPage({0, 0, 1, 0}, got));
    EXPECT_EQ(got[0], 0x30);
}

TEST_F(NandTest, InjectedProgramAndEraseFailuresFailTheCommand) {
    drive->InjectProgramFailure(0, 0, 30, 1);
    EXPECT_EQ(Tunnel(path, PageCmd(0x8A, 0, 0, 30, 0), XferDir::Out, 32, Pattern(page, 0)).scsiStatus, 2);
    EXPECT_TRUE(Tunnel(path, PageCmd(0x8A, 0, 0, 30, 0), XferDir::Out, 32, Pattern(page, 0)).Good());
    drive->InjectEraseFailure(0, 0, 30, 2);
    EXPECT_FALSE(Tunnel(path, PageCmd(0x8B, 0, 0, 30, 0)).Good());
    EXPECT_FALSE(Tunnel(path, PageCmd(0x8B, 0, 0, 30, 0)).Good());
    EXPECT_TRUE(Tunnel(path, PageCmd(0x8B, 0, 0, 30, 0)).Good());
}

TEST_F(NandTest, AddressOutOfRangeFails) {
    EXPECT_FALSE(Tunnel(path, PageCmd(0x89, 0, 0, cfg.geometry.blocks, 0), XferDir::In, 32).Good());
    EXPECT_FALSE(Tunnel(path, PageCmd(0x89, 0, 0, 0, cfg.geometry.pages), XferDir::In, 32).Good());
    EXPECT_FALSE(Tunnel(path, PageCmd(0x89, 4, 0, 0, 0), XferDir::In, 32).Good());
    EXPECT_FALSE(Tunnel(path, PageCmd(0x89, 0, 2, 0, 0), XferDir::In, 32).Good()); // 2 CE x 1 LUN
    // A chunk that would run past the page buffer.
    EXPECT_FALSE(Tunnel(path, PageCmd(0x8A, 4, 0, 0, 0, 4 * page - 512), XferDir::Out, 2).Good());
}

TEST_F(NandTest, FactoryBadBlocksFollowTheSeed) {
    cfg.factoryBadPerMille = 100;
    cfg.seed = 77;
    auto a = bus.Attach("a", cfg);
    auto b = bus.Attach("b", cfg);
    cfg.seed = 78;
    auto c = bus.Attach("c", cfg);
    int bad = 0, same = 0, differ = 0;
    for (uint16_t blk = 0; blk < cfg.geometry.blocks; ++blk) {
        bad += a->IsFactoryBad(0, 0, blk);
        same += a->IsFactoryBad(0, 0, blk) == b->IsFactoryBad(0, 0, blk);
        differ += a->IsFactoryBad(0, 0, blk) != c->IsFactoryBad(0, 0, blk);
    }
    EXPECT_FALSE(a->IsFactoryBad(0, 0, 0));
    EXPECT_GT(bad, 0);
    EXPECT_EQ(same, cfg.geometry.blocks);
    EXPECT_GT(differ, 0);
    // A bad block reads its marker and refuses program and erase.
    uint16_t blk = 1;
    while (!a->IsFactoryBad(0, 0, blk))
        ++blk;
    std::vector<uint8_t> got(page, 0xEE);
    ASSERT_TRUE(a->ReadPage({0, 0, blk, 0}, got));
    EXPECT_EQ(got[0], 0x00);
    EXPECT_FALSE(a->WritePage({0, 0, blk, 0}, got));
    EXPECT_FALSE(a->EraseBlock(0, 0, blk));
}

// The status a page read leaves for the next poll (GDP): good only for a page that holds data.
// A page never written (or erased since) comes back as the erased cells read, 0xFF, with a
// failed status; a factory-bad block reads its 0x00 marker, also with a failed status.
TEST_F(NandTest, ReadStatusTellsAnErasedPageFromAWrittenOne) {
    cfg.mode = ControllerMode::Gdp;
    cfg.factoryBadPerMille = 100;
    cfg.seed = 77;
    drive = bus.Attach("n", cfg);
    uint16_t bad = 1;
    while (!drive->IsFactoryBad(0, 0, bad))
        ++bad;
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8A, 0, 0, 0, 4), XferDir::Out, 32, Pattern(page, 2)).Good());
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8A, 0, 0, 0, 6), XferDir::Out, 32, Pattern(page, 3)).Good());
    struct Case {
        const char* what;
        uint8_t opcode;
        uint16_t block, page;
        uint8_t status;
        uint8_t firstByte;
    };
    const Case cases[] = {
        {"written", 0x89, 0, 4, 1, Pattern(page, 2)[0]},
        {"written, through the diagnostic program", 0x0D, 0, 6, 1, Pattern(page, 3)[0]},
        {"never written", 0x89, 0, 5, 0, 0xFF},
        {"never written, through the diagnostic program", 0x0D, 0, 7, 0, 0xFF},
        {"factory bad", 0x89, bad, 0, 0, 0x00},
    };
    for (const Case& c : cases) {
        const Reply r = Tunnel(path, PageCmd(c.opcode, 0, 0, c.block, c.page), XferDir::In, 32);
        ASSERT_TRUE(r.Good()) << c.what; // the read command itself goes through
        EXPECT_EQ(r.data[0], c.firstByte) << c.what;
        const Reply s = Tunnel(path, CommandSector(0x00), XferDir::In, 1);
        ASSERT_TRUE(s.Good()) << c.what;
        EXPECT_EQ(s.data[1], c.status) << c.what;
    }
    // Erased again: the written page answers like one never written.
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8B, 0, 0, 0, 0)).Good());
    ASSERT_TRUE(Tunnel(path, PageCmd(0x89, 0, 0, 0, 4), XferDir::In, 32).Good());
    EXPECT_EQ(Tunnel(path, CommandSector(0x00), XferDir::In, 1).data[1], 0);
}

TEST_F(NandTest, BridgePathPageCommandsIgnoreBytesBeyondTwelve) {
    sim::SimDriveConfig b = cfg;
    b.front = sim::FrontEnd::VendorBridge;
    b.bridgeType = 10;
    auto d = bus.Attach("u", b);
    const auto data = Pattern(page, 5);
    // Bytes 0-11 of the page-write block: FF 04 8A ch bank blk blk page page ecc opt opt.
    ASSERT_TRUE(BridgeVendor("sim:u", {0xFF, 0x04, 0x8A, 1, 0, 0, 9, 0, 2}, XferDir::Out, 32, data).Good());
    Reply r = BridgeVendor("sim:u", {0xFF, 0x04, 0x89, 1, 0, 0, 9, 0, 2}, XferDir::In, 32);
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data, data);
    // An opcode of the wrong direction is refused by the device.
    EXPECT_EQ(BridgeVendor("sim:u", {0xFF, 0x04, 0x89, 1, 0, 0, 9, 0, 2}, XferDir::Out, 32).senseKey, 0x05);
}

TEST_F(NandTest, TimeScaleWaitsNandTimeOnTheClock) {
    const uint64_t t0 = clock.NowMs();
    drive->SetTimeScale(1.0);                                    // the default geometry erases in 4 ms
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8B, 4, 0, 5, 0)).Good()); // four channels x 4 ms
    EXPECT_EQ(clock.NowMs() - t0, 16u);
    drive->SetTimeScale(0.0);
    ASSERT_TRUE(Tunnel(path, PageCmd(0x8B, 4, 0, 5, 0)).Good());
    EXPECT_EQ(clock.NowMs() - t0, 16u);
}

} // namespace
