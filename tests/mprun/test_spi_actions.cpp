// SPI images into a GDP drive's SPI flash, page by page, and the checks of the image file.
#include "mprun/spi_actions.h"
#include "sim/sim_faults.h"
#include "zavuv/devops_fixture.h"

#include <gtest/gtest.h>

#include <fstream>

namespace mprun {
namespace {

using namespace devops_test;

// SpiPages cuts a size into 512-byte pages with the last one short. For 1300 bytes that gives
// offsets 0, 0x200 and 0x400, and the last length is 1300 - 1024 = 276. An exact multiple such as
// 1024 adds no empty trailing page, and size 0 yields no pages at all.
TEST(SpiPages, LastPageCarriesTheRestOfTheFile) {
    struct Case {
        uint64_t size;
        std::vector<std::pair<uint32_t, uint32_t>> pages; // offset, length
    };
    const Case cases[] = {
        {1300, {{0, 512}, {0x200, 512}, {0x400, 276}}},
        {1024, {{0, 512}, {0x200, 512}}},
        {1, {{0, 1}}},
        {0, {}},
    };
    for (const Case& c : cases) {
        std::vector<std::pair<uint32_t, uint32_t>> got;
        for (const SpiPage& p : SpiPages(c.size))
            got.emplace_back(p.offset, p.length);
        EXPECT_EQ(got, c.pages) << c.size;
    }
}

// ReadSpiImage refuses a missing path, an empty path (whose message names "spi.bin"), a directory,
// a zero-length file and a file one byte over kSpiMaxPages pages of 512. Exactly kSpiMaxPages *
// 512 bytes is still read whole.
TEST(SpiImageFile, RefusedWhenMissingEmptyOrBeyondTheSixteenBitPageCount) {
    testsupport::TempDir dir;
    // Writes one byte, then resize_file sets the real size. Size 0 truncates to an empty file, and
    // larger sizes are padded with zero bytes.
    const auto make = [&](const char* name, uint64_t size) {
        const std::filesystem::path f = dir.path() / name;
        std::ofstream(f, std::ios::binary).put('x');
        std::filesystem::resize_file(f, size);
        return f;
    };
    struct Case {
        std::filesystem::path file;
        const char* refusal; // nullptr: read whole
    };
    const Case cases[] = {
        {dir.path() / "none.bin", "cann't be found"},
        {{}, "\"spi.bin\" file cann't be found"},
        {dir.path(), "cann't be found"},
        {make("empty.bin", 0), "is empty"},
        {make("big.bin", kSpiMaxPages * 512 + 1), "larger than 65535 pages"},
        {make("full.bin", kSpiMaxPages * 512), nullptr},
        {make("small.bin", 1300), nullptr},
    };
    for (const Case& c : cases) {
        const SpiImage image = ReadSpiImage(c.file);
        if (c.refusal == nullptr) {
            EXPECT_TRUE(image.refusal.empty()) << image.refusal;
            EXPECT_EQ(image.bytes.size(), std::filesystem::file_size(c.file));
        } else {
            EXPECT_NE(image.refusal.find(c.refusal), std::string::npos) << c.file << ": " << image.refusal;
            EXPECT_TRUE(image.bytes.empty());
        }
    }
}

// Gives each test a SATA drive in GDP mode and a 1300-byte image of varying bytes. The first 2048
// bytes of flash start as 0x00, so an erase, which leaves 0xFF, can be told apart from untouched
// flash.
class SpiWriteTest : public DevOpsTest {
protected:
    SpiWriteTest() {
        drive = Drive(kSata, sim::ControllerMode::Gdp);
        image.resize(1300);
        for (std::size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<uint8_t>(i * 13 + 1);
        // Something already in the flash, so that an erase shows.
        drive->WriteSpi(0, std::vector<uint8_t>(2048, 0x00));
    }
    // The flash from 0 as long as the image plus a page.
    std::vector<uint8_t> Flash() const { return drive->ReadSpi(0, 1300 + 512); }
    // Fails the vendor opcode once, after `skip` earlier matches have passed.
    static sim::FaultRule FailOpcode(uint8_t opcode, int skip) {
        sim::FaultRule r;
        r.match = sim::FaultMatchKind::VendorOpcode;
        r.code = opcode;
        r.skip = skip;
        r.times = 1;
        return r;
    }

    std::shared_ptr<sim::SimDrive> drive;
    std::vector<uint8_t> image;
};

// 1300 bytes take three write commands (0x0C): 512, 512 and 276 bytes. The log names the last
// page's offset, 0x0400, and its count, 276.
TEST_F(SpiWriteTest, ImageIsWrittenPageByPageAfterTheWholeFlashIsErased) {
    const SpiWriteResult r = WriteSpiImageToPort(kSata, image);
    EXPECT_EQ(r.step, SpiWriteStep::Written);
    const std::vector<uint8_t> flash = Flash();
    EXPECT_TRUE(std::equal(image.begin(), image.end(), flash.begin()));
    // The rest of the last page and the page after it stay erased.
    EXPECT_TRUE(std::all_of(flash.begin() + 1300, flash.end(), [](uint8_t b) { return b == 0xFF; }));
    EXPECT_EQ(Commands(*drive, 0x0C), 3);
    EXPECT_TRUE(Logged("######### - RemainPage is 3\n"));
    EXPECT_TRUE(Logged("######### - SpiDstAddrOffset is 0x0400, ReadCnt is 276\n"));
}

TEST_F(SpiWriteTest, FailedStepsEndThePortWhereTheyFail) {
    const uint8_t kRead = 0x0B, kWrite = 0x0C, kEraseProgram = 0x0A;
    // A tunnel command matches a fault in its command and its data phase: skip 2 = the second
    // command.
    struct Case {
        const char* name;
        sim::FaultRule fault;
        SpiWriteStep step;
        bool erased;
        int pagesWritten;
    };
    const Case cases[] = {
        {"read", FailOpcode(kRead, 0), SpiWriteStep::ReadFailed, false, 0},
        {"erase", FailOpcode(kEraseProgram, 0), SpiWriteStep::EraseFailed, false, 0},
        {"second page", FailOpcode(kWrite, 2), SpiWriteStep::PageFailed, true, 1},
    };
    // Each case zeroes the flash again and clears the transcript, so one case's erase or command
    // counts never show in the next. Removing the fault after the call keeps it from reaching
    // later cases.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        drive->WriteSpi(0, std::vector<uint8_t>(2048, 0x00));
        drive->ClearTranscript();
        const int id = drive->AddFault(c.fault);
        const SpiWriteResult r = WriteSpiImageToPort(kSata, image);
        drive->RemoveFault(id);
        EXPECT_EQ(r.step, c.step);
        const std::vector<uint8_t> flash = Flash();
        // Byte 1299 lies in the last page, which is not written in any of these cases. It is
        // therefore 0xFF only if the erase ran, and 0x00 if the port stopped before it.
        EXPECT_EQ(flash[1299], c.erased ? 0xFF : 0x00);
        // Byte 0 holds image[0] only once the first page has been written.
        EXPECT_EQ(flash[0], c.pagesWritten > 0 ? image[0] : (c.erased ? 0xFF : 0x00));
        if (c.step == SpiWriteStep::PageFailed) {
            // failedPage counts from zero, so page 1 is the second page. The text shows its
            // offset, 1 * 512 = 0x0200.
            EXPECT_EQ(r.failedPage, 1);
            EXPECT_EQ(SpiWriteFailureText(r), "Write SPI fail at offset 0x0200");
            EXPECT_EQ(Commands(*drive, kWrite), 2); // the third page was not sent
        }
    }
}

TEST_F(SpiWriteTest, EraseNeedsGdp) {
    drive->WriteSpi(0, std::vector<uint8_t>(16, 0x00));
    EXPECT_EQ(EraseSpiOnPort(kSata), SpiEraseResult::Erased);
    EXPECT_EQ(drive->ReadSpi(0, 16), std::vector<uint8_t>(16, 0xFF));
    // In Loader mode EraseSpiOnPort returns NotGdp and leaves the zeros in place.
    drive->SetMode(sim::ControllerMode::Loader);
    drive->WriteSpi(0, std::vector<uint8_t>(16, 0x00));
    EXPECT_EQ(EraseSpiOnPort(kSata), SpiEraseResult::NotGdp);
    EXPECT_EQ(drive->ReadSpi(0, 16), std::vector<uint8_t>(16, 0x00));
}

} // namespace
} // namespace mprun
