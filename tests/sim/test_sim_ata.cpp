// The ATA command set on both routes: native task files and ATA PASS-THROUGH(12)/(16);
// user sectors, native max / set max address, DATA SET MANAGEMENT, flush and reset.
#include "sim_test_support.h"

using namespace simtest;
using sim::ControllerMode;

namespace {

// Each test gets a fresh drive "a" with 0x100000 user sectors, so its last LBA is 0xFFFFF; the
// helpers build ATA PASS-THROUGH(12) CDBs for it.
class AtaTest : public SimTest {
protected:
    void SetUp() override {
        sim::SimDriveConfig cfg;
        cfg.userSectors = 0x100000;
        drive = bus.Attach("a", cfg);
    }
    // READ DMA (0xC8) in 28-bit form: LBA bits 27:24 go into the low nibble of the device byte and
    // n into the count, so n runs 1 to 255 and n × 512 bytes are expected in.
    Reply ReadDma(uint32_t lba, uint8_t n) {
        return Send(path,
                    {0xA1, 0x14, 0x0E, 0, n, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16),
                     uint8_t(0xE0 | ((lba >> 24) & 0x0F)), 0xC8, 0, 0},
                    XferDir::In, {}, n * 512u);
    }
    // WRITE DMA (0xCA) takes its count from the buffer in whole sectors, e.g. 2048 bytes give n =
    // 4; a partial sector is dropped and more than 255 sectors wrap in the uint8_t.
    Reply WriteDma(uint32_t lba, std::vector<uint8_t> data) {
        const uint8_t n = static_cast<uint8_t>(data.size() / 512);
        return Send(path,
                    {0xA1, 0x16, 0x06, 0, n, uint8_t(lba), uint8_t(lba >> 8), uint8_t(lba >> 16),
                     uint8_t(0xE0 | ((lba >> 24) & 0x0F)), 0xCA, 0, 0},
                    XferDir::Out, std::move(data));
    }
    std::shared_ptr<sim::SimDrive> drive;
    const std::string path = "sim:a";
};

TEST_F(AtaTest, SectorsRoundTripOnEveryRoute) {
    std::vector<uint8_t> data(1024);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i);
    ASSERT_TRUE(WriteDma(0x0ABCDE, data).Good());
    EXPECT_EQ(ReadDma(0x0ABCDE, 2).data, data);
    // SCSI READ(10) through the bridge reaches the same sectors.
    Reply r = Send(path, {0x28, 0, 0x00, 0x0A, 0xBC, 0xDE, 0, 0, 2, 0}, XferDir::In, {}, 1024);
    // The READ(10) above carries the same LBA big-endian in bytes 2–5 (0x000ABCDE) with a length
    // of 2 blocks.
    ASSERT_TRUE(r.Good());
    EXPECT_EQ(r.data, data);
    // Native ATA route, READ DMA EXT.
    platform::AtaRequest ata;
    std::vector<uint8_t> buf(1024);
    // Features 0, count 2, LBA low/mid/high 0xDE, 0xBC, 0x0A, device 0x40 with the LBA bit,
    // command 0x25 READ DMA EXT.
    ata.current = {0, 2, 0xDE, 0xBC, 0x0A, 0x40, 0x25, 0};
    ata.flags = platform::kAta48Bit | platform::kAtaDataIn | platform::kAtaUseDma | platform::kAtaDrdyRequired;
    ata.data = buf.data();
    ata.dataLen = 1024;
    ASSERT_EQ(platform::AtaPassThrough(path, ata), IoStatus::Ok);
    // On return the command register holds the status; 0x50 has no error bit.
    EXPECT_EQ(ata.current.command, 0x50);
    EXPECT_EQ(buf, data);
    const auto t = drive->Transcript();
    EXPECT_EQ(t.back().route, sim::Route::Ata);
    EXPECT_EQ(t.back().lba, 0x0ABCDEu);
}

TEST_F(AtaTest, UserSectorsOnlyUnderTheSystemFirmware) {
    drive->SetMode(ControllerMode::Gdp);
    Reply r = ReadDma(0, 1);
    // Under the GDP program user sectors are refused: CHECK CONDITION with sense key ABORTED
    // COMMAND.
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseKey, 0x0B);
}

TEST_F(AtaTest, BeyondTheMaxAddressIsIdNotFound) {
    // Two sectors from 0xFFFFF reach 0x100000, one past the last LBA, so the whole read fails with
    // ASC 0x21.
    Reply r = ReadDma(0x100000 - 1, 2);
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.asc, 0x21);
}

TEST_F(AtaTest, SetMaxAddressNeedsReadNativeMaxRightBefore) {
    const std::initializer_list<uint8_t> readNativeMax = {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0, 0xF8, 0, 0};
    // SET MAX ADDRESS to LBA 0x000FFF (low 0xFF, mid 0x0F), which leaves 0x1000 sectors.
    const std::initializer_list<uint8_t> setMax = {0xA1, 0x06, 0, 0, 1, 0xFF, 0x0F, 0, 0xE0, 0xF9, 0, 0};
    EXPECT_FALSE(Send(path, setMax).Good());
    ASSERT_TRUE(Send(path, readNativeMax).Good());
    ASSERT_TRUE(Send(path, setMax).Good());
    // IDENTIFY now reports 0x1000 sectors; READ CAPACITY the last LBA 0xFFF.
    Reply id = Identify(path);
    // IDENTIFY words 60–61 hold the 28-bit sector count, little-endian.
    EXPECT_EQ(id.data[120] | (id.data[121] << 8), 0x1000);
    Reply cap = Send(path, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, XferDir::In, {}, 8);
    // READ CAPACITY(10) returns the last LBA big-endian in bytes 0–3, so 0x1000 sectors give
    // 0x0FFF.
    EXPECT_EQ((cap.data[2] << 8) | cap.data[3], 0x0FFF);
    // The 48-bit pair; a value past the native max is refused.
    ASSERT_TRUE(Send(path, {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0}).Good());
    // Byte 9, LBA bits 39:32, is 1, asking for 0x100000000, far past the native max 0xFFFFF.
    EXPECT_FALSE(Send(path, {0x85, 0x07, 0, 0, 0, 0, 1, 0, 0, 0x01, 0, 0, 0, 0xE0, 0x37, 0}).Good());
    // A fresh READ NATIVE MAX EXT precedes the next SET MAX ADDRESS EXT, which must follow one
    // directly.
    ASSERT_TRUE(Send(path, {0x85, 0x06, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0}).Good());
    // LBA low 0xFF, mid 0xFF, high 0x0F set the max to 0x0FFFFF, i.e. 0x100000 sectors again.
    ASSERT_TRUE(Send(path, {0x85, 0x07, 0, 0, 0, 0, 1, 0, 0xFF, 0, 0xFF, 0, 0x0F, 0xE0, 0x37, 0}).Good());
    id = Identify(path);
    EXPECT_EQ(id.data[200] | (id.data[201] << 8) | (id.data[202] << 16), 0x100000);
}

TEST_F(AtaTest, NativeMaxComesBackInTheTaskFile) {
    platform::AtaRequest ata;
    ata.current.command = 0x27;
    ata.current.device = 0x40;
    ata.flags = platform::kAta48Bit;
    ASSERT_EQ(platform::AtaPassThrough(path, ata), IoStatus::Ok);
    // The native max 0x0FFFFF comes back split over the LBA registers.
    EXPECT_EQ(ata.current.lbaLow, 0xFF);
    EXPECT_EQ(ata.current.lbaMid, 0xFF);
    EXPECT_EQ(ata.current.lbaHigh, 0x0F);
    // With CK_COND the pass-through returns the registers in descriptor sense.
    platform::ScsiRequest req;
    // Byte 2 0x20 sets CK_COND, so the registers are returned even on success.
    const uint8_t cdb[] = {0x85, 0x06, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x40, 0x27, 0};
    std::copy(std::begin(cdb), std::end(cdb), req.cdb.begin());
    req.cdbLen = 16;
    ASSERT_EQ(platform::ScsiPassThrough(path, req), IoStatus::Ok);
    // Status 2 is the CHECK CONDITION that carries the registers: descriptor-format sense (0x72)
    // with the ATA Status Return descriptor (0x09) at byte 8.
    EXPECT_EQ(req.scsiStatus, 2);
    EXPECT_EQ(req.sense[0], 0x72);
    EXPECT_EQ(req.sense[8], 0x09);
    EXPECT_EQ(req.sense[8 + 7], 0xFF);  // LBA 7:0
    EXPECT_EQ(req.sense[8 + 11], 0x0F); // LBA 23:16
    EXPECT_EQ(req.sense[8 + 13], 0x50); // status
}

TEST_F(AtaTest, DataSetManagementTrimsRanges) {
    // Four sectors of 0x33 fill LBA 50–53.
    ASSERT_TRUE(WriteDma(50, std::vector<uint8_t>(2048, 0x33)).Good());
    std::vector<uint8_t> ranges(512, 0);
    ranges[0] = 51; // LBA 51, two sectors
    ranges[6] = 2;
    // DSM with features bit 0 (TRIM) and a count of one 512-byte block of 8-byte range entries;
    // only the first entry is non-zero.
    ASSERT_TRUE(Send(path, {0xA1, 0x16, 0x06, 0x01, 0x01, 0, 0, 0, 0xE0, 0x06, 0, 0}, XferDir::Out, ranges).Good());
    Reply r = ReadDma(50, 4);
    // Only 51 and 52 read zero; 50 and 53 on either side keep 0x33.
    EXPECT_EQ(r.data[0], 0x33);
    EXPECT_EQ(r.data[512], 0x00);
    EXPECT_EQ(r.data[1024], 0x00);
    EXPECT_EQ(r.data[1536], 0x33);
}

TEST_F(AtaTest, FlushResetAndUnknownCommands) {
    // FLUSH CACHE (0xE7), non-data.
    EXPECT_TRUE(Send(path, {0xA1, 0x06, 0, 0, 0, 0, 0, 0xE0, 0, 0xE7, 0, 0}).Good());
    // Protocol 0 with every field zero is a hardware reset through the pass-through.
    EXPECT_TRUE(Send(path, {0xA1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}).Good());
    // EXECUTE DEVICE DIAGNOSTIC (0x90) is not a command this drive takes, so it is aborted.
    Reply r = Send(path, {0xA1, 0x06, 0, 0, 0, 0, 0, 0, 0xE0, 0x90, 0, 0});
    EXPECT_EQ(r.scsiStatus, 2);
    EXPECT_EQ(r.senseKey, 0x0B);
}

} // namespace
