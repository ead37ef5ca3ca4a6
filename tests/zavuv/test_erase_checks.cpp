// Erases, the user-area erase with its wait, thermal log, maximum address and partition
// probes end to end on the simulated drive.
#include "devops_fixture.h"
#include "records/switches.h"
#include "zavuv/erase_ops.h"
#include "zavuv/max_address.h"
#include "zavuv/partition_probe.h"
#include "zavuv/thermal_log.h"

#include <filesystem>
#include <fstream>

namespace {

using namespace devops_test;
using sim::ControllerMode;

class EraseChecksTest : public DevOpsTest {
protected:
    // Sets the flash as 2 channels by 2 banks, one die per CE, two planes and 24 blocks. The INI
    // state names 8 channels and 2 banks, which the erase log line echoes.
    EraseChecksTest() {
        AP_FlashSet.ucChannel = 2;
        AP_FlashSet.ucBank = 2;
        AP_FlashSet.ucDiePerCE = 1;
        AP_FlashSet.ucPlanes = 2;
        AP_Flash.ucDieNum = 1;
        AP_Flash.wICBlock = 24;
        AP_INIState.bMaxChNum = 4;
        AP_INIState.Bank = 2;
        AP_INIState.Channel = 8;
    }
    // With no factory bad blocks, an erase fails only where a test injects a failure. The 24
    // blocks match wICBlock.
    std::shared_ptr<sim::SimDrive> Gdp() {
        sim::SimDriveConfig cfg;
        cfg.mode = ControllerMode::Gdp;
        cfg.vendorTunnelEnabled = true;
        cfg.factoryBadPerMille = 0;
        cfg.geometry.blocks = 24;
        return AttachSata(cfg);
    }
    // Page 0 of the block is written on all four dies, so Written can catch an erase that missed
    // any one of them.
    static void Fill(sim::SimDrive& d, uint16_t block) {
        std::vector<uint8_t> page(d.Config().geometry.PageBytes(), 0x11);
        for (uint8_t ch = 0; ch < 2; ++ch)
            for (uint8_t bank = 0; bank < 2; ++bank)
                ASSERT_TRUE(d.WritePage({ch, bank, block, 0}, page));
    }
    // Gives true if page 0 of the block is still written on any die.
    static bool Written(const sim::SimDrive& d, uint16_t block) {
        bool any = false;
        for (uint8_t ch = 0; ch < 2; ++ch)
            for (uint8_t bank = 0; bank < 2; ++bank)
                any = any || d.IsPageWritten({ch, bank, block, 0});
        return any;
    }
    // Takes the block number from bytes 5 and 6 of each 0x8B request's outgoing header, high byte
    // first. For example, 0x00 and 0x0E give 14. Requests whose header is shorter than 9 bytes are
    // ignored.
    static std::vector<uint16_t> ErasedBlocks(const sim::SimDrive& d) {
        std::vector<uint16_t> blocks;
        for (const auto& e : d.Transcript())
            if (e.hasVendor && e.vendorOpcode == 0x8B && e.outHead.size() >= 9)
                blocks.push_back(static_cast<uint16_t>(e.outHead[5] << 8 | e.outHead[6]));
        return blocks;
    }
};

TEST_F(EraseChecksTest, ClearCodeBlockErasesBlocksZeroToThreeEverywhereAndStopsAtTheFirstFailure) {
    auto d = Gdp();
    for (uint16_t b = 0; b <= 4; ++b)
        Fill(*d, b);
    EXPECT_TRUE(ClearCodeBlock(kSata, 0, 0));
    // There is one request per block, blocks 0 to 3 in order, and block 4 is left alone.
    EXPECT_EQ(ErasedBlocks(*d), (std::vector<uint16_t>{0, 1, 2, 3}));
    for (uint16_t b = 0; b < 4; ++b)
        EXPECT_FALSE(Written(*d, b)) << b;
    EXPECT_TRUE(Written(*d, 4));

    for (uint16_t b = 0; b <= 3; ++b)
        Fill(*d, b);
    d->ClearTranscript();
    // Only channel 1, bank 1 fails block 2. The run stops after that request, so block 3 keeps its
    // data.
    d->InjectEraseFailure(1, 1, 2);
    EXPECT_FALSE(ClearCodeBlock(kSata, 0, 0));
    EXPECT_EQ(ErasedBlocks(*d), (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_TRUE(Written(*d, 3));

    d->ClearTranscript();
    AP_INIState.EnAutoTestMode = 1;
    // In auto-test mode the call gives true without sending any request.
    EXPECT_TRUE(ClearCodeBlock(kSata, 0, 0));
    EXPECT_EQ(d->RequestCount(), 0u);
}

TEST_F(EraseChecksTest, EraseAllBlocksStepsByPlaneGroupGoesOnAfterFailuresAndCountsThem) {
    auto d = Gdp();
    for (uint16_t b = 0; b < 24; ++b)
        Fill(*d, b);
    d->InjectEraseFailure(0, 1, 6);
    d->InjectEraseFailure(1, 0, 15);
    // Starting at 99 shows that the call overwrites the failure count.
    uint32_t failed = 99;
    EXPECT_TRUE(VP_EraseAllBlocks(kSata, 0, 0, &failed));
    // With two planes the erase steps by 2, and each even block number covers its plane pair. So
    // block 15's failure is logged under 14.
    EXPECT_EQ(ErasedBlocks(*d), (std::vector<uint16_t>{0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22}));
    // Both failures are counted, and the run goes on to block 22.
    EXPECT_EQ(failed, 2u);
    EXPECT_TRUE(Logged("Erase Fail Block wBlockNo=6 \n"));
    EXPECT_TRUE(Logged("Erase Fail Block wBlockNo=14 \n"));
    for (uint16_t b = 0; b < 24; ++b) {
        // Blocks 6 and 15 are skipped here, since each keeps its data on its failing die.
        if (b != 6 && b != 15) {
            EXPECT_FALSE(Written(*d, b)) << b;
        }
    }
    // Error count reset before the 1st and 11th erase and once at the end.
    EXPECT_EQ(Commands(*d, 0x06), 3);
    EXPECT_TRUE(Logged("Erase Block Channel=8,Bank=2,bMaxDie=1 \n"));
}

TEST_F(EraseChecksTest, EraseAllBlocksWaitsTheEraseDelayAfterEachEraseTwiceAbove32Luns) {
    auto d = Gdp();
    AP_INIState.werasedelaySec = 20;
    for (uint8_t luns : {4, 33}) {
        AP_INIState.bLunNumCount = luns;
        const uint64_t start = clock.NowMs();
        EXPECT_TRUE(VP_EraseAllBlocks(kSata, 0, 0));
        // Twelve plane groups each wait 20 on the virtual clock: 240 for 4 LUNs, doubled to 480
        // for 33.
        EXPECT_EQ(clock.NowMs() - start, 12u * 20u * (luns > 32 ? 2u : 1u)) << int(luns);
    }
}

TEST_F(EraseChecksTest, EraseResultBlocksErasesOnlySlotsWithABlockAndStopsOnFailure) {
    auto d = Gdp();
    Fill(*d, 5);
    Fill(*d, 7);
    // Each slot wSortRsltBlk[channel][bank] names one die's result block. A slot holding 0 is
    // logged as having none and skipped.
    AP_INIState.wSortRsltBlk[0][1] = 5;
    AP_INIState.wSortRsltBlk[1][0] = 7;
    EXPECT_TRUE(VP_EraseResultBlocks(kSata));
    EXPECT_FALSE(d->IsPageWritten({0, 1, 5, 0}));
    // Block 5 is erased only on channel 0, bank 1, so the same block on bank 0 keeps its data.
    EXPECT_TRUE(d->IsPageWritten({0, 0, 5, 0}));
    EXPECT_FALSE(d->IsPageWritten({1, 0, 7, 0}));
    EXPECT_TRUE(Logged("CH0 BK0 no Sort result block !\n"));
    EXPECT_TRUE(Logged(" wRsltBlk[0][1]=5 \n"));

    d->InjectEraseFailure(0, 1, 5);
    // A failed erase makes the call give false and logs the block.
    EXPECT_FALSE(VP_EraseResultBlocks(kSata));
    EXPECT_TRUE(Logged("Erase Fail Block wBlockNo=5 \n"));

    // A garbled scan naming a code block or a block past the die erases nothing.
    for (uint16_t bad : {uint16_t{2}, uint16_t{24}}) {
        Fill(*d, 2);
        // The earlier slot is cleared so that only the slot holding the bad value acts.
        AP_INIState.wSortRsltBlk[0][1] = 0;
        AP_INIState.wSortRsltBlk[1][0] = bad;
        EXPECT_FALSE(VP_EraseResultBlocks(kSata)) << bad;
        // Block 2 survives: a refused number erases nothing.
        EXPECT_TRUE(d->IsPageWritten({1, 0, 2, 0})) << bad;
        EXPECT_TRUE(Logged("Sort result block " + std::to_string(bad) + " is outside the data blocks\n"));
    }
}

// A clock that sets the port's stop flag when a long wait starts (the Stop button pressed
// while the worker waits for the erase).
class StopOnLongWait : public platform::Clock {
public:
    uint64_t NowMs() override { return now; }
    // A wait over 10000 ms raises kSata's stop flag and returns after only 5 ms. Shorter waits
    // advance the clock in full.
    void WaitMs(uint32_t ms, const std::atomic<bool>*) override {
        if (ms > 10000) {
            platform::RequestPortStop(kSata);
            now += 5;
            return;
        }
        now += ms;
    }
    // The test reads how far this start value has advanced.
    uint64_t now = 1000;
};

class EraseAllDataTest : public EraseChecksTest {
protected:
    std::shared_ptr<sim::SimDrive> System(uint64_t capacityMB) {
        sim::SimDriveConfig cfg;
        cfg.mode = ControllerMode::SystemFw;
        cfg.vendorTunnelEnabled = true;
        // One MB is 2048 sectors of 512 bytes.
        cfg.userSectors = capacityMB * 2048;
        return AttachSata(cfg);
    }
    // Counts the reads of LBA 0x1234FF toward the host, which are the polls.
    static int ReplyReads(const sim::SimDrive& d) {
        int n = 0;
        for (const auto& e : d.Transcript())
            if (e.hasLba && e.lba == 0x1234FF && e.dir == platform::XferDir::In)
                ++n;
        return n;
    }
};

TEST_F(EraseAllDataTest, WaitsOneSecondPer200MBThenPollsUntilTheDriveIsDone) {
    struct Case {
        uint64_t capacityMB;
        uint64_t eraseMs; // 0: the drive's own duration
        int result;
        uint64_t elapsedMs;
        int replyReads;
    } cases[] = {
        {256000, 0, 1, 1280000, 1},                // done before the wait ends: first poll answers
        {256000, 1282500, 1, 1283000, 4},          // busy for three polls
        {399, 0, 1, 1000, 1},                      // 399 / 200 = 1 s
        {256000, 1280000 + 30000, 0, 1300000, 21}, // never done within the 21 polls
    };
    // The first wait is the capacity divided by 200, in whole seconds: 256000 gives 1280000 ms and
    // 399 gives 1000 ms. Polls then follow 1000 ms apart. So a drive busy until 1282500 answers on
    // the fourth poll at 1283000, and 21 unanswered polls end at 1300000.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacityMB);
        auto d = System(c.capacityMB);
        if (c.eraseMs)
            d->SetEraseAllDuration(c.eraseMs);
        d->WriteSectors(5, std::vector<uint8_t>(512, 0x77));
        const uint64_t start = clock.NowMs();
        EXPECT_EQ(VP_EraseAllData(kSata), c.result);
        EXPECT_EQ(clock.NowMs() - start, c.elapsedMs);
        EXPECT_EQ(ReplyReads(*d), c.replyReads);
        // In every case, including the failed one, sector 5 reads back as zeros.
        EXPECT_EQ(d->ReadSectors(5, 1), std::vector<uint8_t>(512, 0));
    }
}

TEST_F(EraseAllDataTest, StopFlagEndsTheWait) {
    auto d = System(256000);
    StopOnLongWait stopper;
    platform::ScopedClock scoped(stopper);
    // Binds this thread to kSata, the port whose stop flag StopOnLongWait raises.
    platform::PortThreadScope bound(kSata);
    EXPECT_EQ(VP_EraseAllData(kSata), 0);
    // The wait ends within 1000 ms of virtual time, and no poll is sent.
    EXPECT_LT(stopper.now - 1000, 1000u);
    EXPECT_EQ(ReplyReads(*d), 0);
}

TEST_F(EraseChecksTest, ThermalLineGoesToTsadLogWithTheFourSensorValues) {
    // A fresh temp dir holds no log folder, so the first call fails.
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir cwd(dir.path());
    auto d = Gdp();
    d->SetThermal(0x01F4);
    uint8_t sector[512];
    EXPECT_FALSE(VP_GetThermal(kSata, sector)); // no log folder
    EXPECT_TRUE(Logged("Open File Fail\n"));

    std::filesystem::create_directory(dir / "log");
    DumpPftFile = 1;
    // Each call appends one line to log/TSAD.log, and 0x01F4 appears as TS:500.
    EXPECT_TRUE(VP_GetThermal(kSata, sector));
    EXPECT_TRUE(VP_GetThermal(kSata, sector));
    DumpPftFile = 0;
    EXPECT_EQ(testsupport::ReadFile(dir / "log" / "TSAD.log"),
              "Port4 OP:33 BG:66 BGR:99 TS:500\nPort4 OP:33 BG:66 BGR:99 TS:500\n");
    EXPECT_TRUE(Logged("TSAD=500\n"));
    EXPECT_TRUE(Logged("BGR=99\n"));
}

TEST_F(EraseChecksTest, MaxAddressUsesTheExtCommandsFrom0x0FFFFFFFSectors) {
    struct Case {
        uint32_t low, high;
        uint8_t readCmd, setCmd;
    } cases[] = {
        {0x0FFFFFFE, 0, 0xF8, 0xF9},
        {0x0FFFFFFF, 0, 0x27, 0x37},
        {0x00001000, 1, 0x27, 0x37},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.low);
        sim::SimDriveConfig cfg;
        cfg.mode = ControllerMode::SystemFw;
        // The capacity is large enough for a count with a high part of 1.
        cfg.userSectors = 0x200000000ull;
        auto d = AttachSata(cfg);
        uint8_t id[512];
        EXPECT_TRUE(VP_SetNativeMaxAddress(kSata, id, c.low, c.high));
        std::vector<uint8_t> cmds;
        for (const auto& e : d->Transcript())
            if (e.hasAta &&
                (e.ataCommand == 0xF8 || e.ataCommand == 0xF9 || e.ataCommand == 0x27 || e.ataCommand == 0x37))
                cmds.push_back(e.ataCommand);
        EXPECT_EQ(cmds, (std::vector<uint8_t>{c.readCmd, c.setCmd}));
    }
    uint8_t id[512];
    // A count of zero sectors is refused before any change is made.
    EXPECT_FALSE(VP_SetNativeMaxAddress(kSata, id, 0, 0));
    EXPECT_TRUE(Logged("a count of 0 sectors is refused"));
}

class PartitionProbeTest : public EraseChecksTest {
protected:
    std::shared_ptr<sim::SimDrive> d;
    PartitionProbeTest() {
        sim::SimDriveConfig cfg;
        cfg.mode = ControllerMode::SystemFw;
        d = AttachSata(cfg);
    }
    // Offset 450 + 16 × entry is the type byte of MBR partition entry `entry`. Bytes 510 and 511
    // carry the 55 AA boot signature.
    void Mbr(uint8_t type, int entry) {
        std::vector<uint8_t> s(512, 0);
        s[450 + entry * 16] = type;
        s[510] = 0x55;
        s[511] = 0xAA;
        d->WriteSectors(0, s);
    }
    // A GPT whose basic-data partition is entry `entry`, starting at LBA 2048; its first
    // sector carries "NTFS" when ntfs is set.
    void Gpt(int entry, bool ntfs) {
        // The header sector holds only the "EFI PART" signature.
        std::vector<uint8_t> header(512, 0);
        std::memcpy(header.data(), "EFI PART", 8);
        d->WriteSectors(1, header);
        std::vector<uint8_t> entries(512, 0);
        const uint8_t guid[16] = {0xA2, 0xA0, 0xD0, 0xEB, 0xE5, 0xB9, 0x33, 0x44,
                                  0x87, 0xC0, 0x68, 0xB6, 0xB7, 0x26, 0x99, 0xC7};
        // Entries 0 to 3 fill LBA 2 at 128 bytes each, with the starting LBA stored low byte first
        // at offset 32: 0x0800 gives 2048. Entry 4 would be the first entry of LBA 3.
        if (entry < 4) {
            std::memcpy(entries.data() + entry * 128, guid, 16);
            entries[entry * 128 + 32] = 0x00;
            entries[entry * 128 + 33] = 0x08; // LBA 2048
        } else {
            std::vector<uint8_t> next(512, 0);
            std::memcpy(next.data(), guid, 16);
            next[33] = 0x08;
            d->WriteSectors(3, next);
        }
        d->WriteSectors(2, entries);
        std::vector<uint8_t> boot(512, 0);
        if (ntfs)
            std::memcpy(boot.data() + 3, "NTFS    ", 8);
        d->WriteSectors(2048, boot);
    }
    // Collects the LBAs of READ DMA (0xC8) and READ DMA EXT (0x25).
    std::vector<uint64_t> ReadLbas() const {
        std::vector<uint64_t> lbas;
        for (const auto& e : d->Transcript())
            if (e.hasAta && e.hasLba && (e.ataCommand == 0xC8 || e.ataCommand == 0x25))
                lbas.push_back(e.lba);
        return lbas;
    }
};

TEST_F(PartitionProbeTest, TableTypeGptBeforeMbr) {
    EXPECT_EQ(VP_GetPartitionTableType(kSata), kPartitionNone);
    Mbr(0x83, 0);
    EXPECT_EQ(VP_GetPartitionTableType(kSata), kPartitionMbr);
    Gpt(0, false);
    // With both tables present, GPT is reported.
    EXPECT_EQ(VP_GetPartitionTableType(kSata), kPartitionGpt);
}

TEST_F(PartitionProbeTest, MbrType7CountsAsNtfsWithoutReadingItsBootSector) {
    Mbr(7, 2);
    EXPECT_EQ(VP_HasNTFSDataPartition(kSata), 1);
    // Only sector 0 is read: a type-7 MBR entry is accepted without a look at its boot sector.
    EXPECT_EQ(ReadLbas(), (std::vector<uint64_t>{0}));
}

TEST_F(PartitionProbeTest, GptBasicDataPartitionOnlyInTheFirstThreeEntries) {
    struct Case {
        int entry;
        bool ntfs;
        int result;
    } cases[] = {{0, true, 1}, {2, true, 1}, {1, false, 0}, {3, true, 0}, {4, true, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        // LBAs 0 to 3 are cleared so that entries from an earlier case do not remain.
        d->WriteSectors(0, std::vector<uint8_t>(512 * 4, 0));
        Gpt(c.entry, c.ntfs);
        EXPECT_EQ(VP_HasNTFSDataPartition(kSata), c.result);
    }
    EXPECT_TRUE(Logged("######### - [2] Find NTFS partition!\n"));
    EXPECT_TRUE(Logged("######### - [1] Starting LBA is 2048\n"));
}

} // namespace
