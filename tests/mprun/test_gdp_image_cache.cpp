// The GDP image's files: read once and again only when one of them changed; the image built
// from the files as read is the one built straight from the disk.
#include "mprun/gdp_image_cache.h"
#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"
#include "zavuv/firmware_files.h"
#include "zavuv/firmware_load.h"
#include "zavuv/param_image.h"
#include "zavuv/port_buffers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

using namespace mprun;
namespace fs = std::filesystem;

// Each test gets a fresh temporary program directory holding the synthetic images and seven table
// files. The members are declared in the order `dir`, `work`, `sources`. So the temporary
// directory exists before the working directory moves into it, and it outlives that move when the
// members are destroyed in reverse order.
class GdpImageCacheTest : public ::testing::Test {
protected:
    // The port buffers are allocated once before the first test of the suite and freed after the
    // last. A failed allocation stops the suite.
    static void SetUpTestSuite() { ASSERT_TRUE(AllocPortBuffers()); }
    static void TearDownTestSuite() { FreePortBuffers(); }
    // Table i is filled with the letter 'a' + i and is half the size of its slot. For example,
    // table 2 holds only 'c' bytes. Each table's path goes into the matching `AP_Param` field, in
    // the order of the `fields` array.
    GdpImageCacheTest() {
        std::string error;
        EXPECT_TRUE(sim::WriteSyntheticImages(dir.path(), {}, error)) << error;
        platform::SetProgramDir(dir.path());
        std::memset(&AP_Param, 0, sizeof AP_Param);
        char* fields[7] = {AP_Param.sOpTAL,      AP_Param.sSDRCmdTAL, AP_Param.sDDRCmdTAL, AP_Param.sDEFAULTOp,
                           AP_Param.sDEFAULTCmd, AP_Param.sBESTOp,    AP_Param.sBESTCmd};
        for (std::size_t i = 0; i < 7; ++i) {
            const fs::path table = dir / ("table" + std::to_string(i) + ".bin");
            testsupport::WriteFile(table, std::string(kFileSlots[i].size / 2, static_cast<char>('a' + i)));
            settings::StoreText(fields[i], kHostPathSize, table.string());
        }
        // The sources are taken only after the settings name the table files, so `tables[i]` is
        // `dir/table<i>.bin`.
        sources = GdpSourcesNow();
    }
    // The program directory is reset to empty so that the next test does not resolve paths into
    // this test's removed directory.
    ~GdpImageCacheTest() override { platform::SetProgramDir({}); }

    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    GdpSources sources;
};

TEST_F(GdpImageCacheTest, FilesAreReadOnceUntilOneOfThemChanges) {
    EXPECT_EQ(sources.gdp, dir / "GDP.bin");
    EXPECT_EQ(sources.tables[3], dir / "table3.bin");
    GdpFileCache cache;
    // A cache that has read nothing has no fresh files to offer.
    EXPECT_EQ(cache.Fresh(sources), nullptr);
    const auto first = cache.Read(sources);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->found);
    EXPECT_EQ(first->version, "123456");
    EXPECT_EQ(cache.Fresh(sources), first) << "nothing changed: the files as read are used";

    // A table file rewritten in place with the same length.
    testsupport::WriteFile(sources.tables[3], std::string(kFileSlots[3].size / 2, 'Z'));
    // The length and the name are unchanged, yet the rewrite still counts as a change, so
    // freshness is not judged by size alone.
    EXPECT_EQ(cache.Fresh(sources), nullptr);
    const auto second = cache.Read(sources);
    ASSERT_EQ(second->tables[3].bytes.size(), kFileSlots[3].size / 2);
    EXPECT_EQ(second->tables[3].bytes[0], 'Z');
    EXPECT_EQ(cache.Fresh(sources), second);

    // GDP.bin replaced by another file of the same length (copied over, then renamed onto it).
    std::string image = testsupport::ReadFile(sources.gdp);
    // The six version characters sit at `kImageVersionOffset`, so "123456" becomes "654321" and
    // the file keeps its length.
    image.replace(kImageVersionOffset, 6, "654321");
    testsupport::WriteFile(dir / "new.bin", image);
    fs::rename(dir / "new.bin", sources.gdp);
    EXPECT_EQ(cache.Fresh(sources), nullptr);
    EXPECT_EQ(cache.Read(sources)->version, "654321");

    // Other names (the settings chose other tables) are other files; a file gone is a change.
    GdpSources other = sources;
    // The same files under different slot names do not match the names that were read.
    other.tables[0] = dir / "table1.bin";
    EXPECT_EQ(cache.Fresh(other), nullptr);
    fs::remove(sources.tables[6]);
    EXPECT_EQ(cache.Fresh(sources), nullptr);
    EXPECT_FALSE(cache.Read(sources)->tables[6].opened);
}

// The first build reads straight from disk and the second builds from the cached files. The buffer
// is zeroed before each build, so the second build cannot take any byte left over from the first.
TEST_F(GdpImageCacheTest, TheImageFromTheFilesAsReadIsTheImageFromTheDisk) {
    const auto image = GdpImageBuffer();
    std::fill(image.begin(), image.end(), 0);
    ASSERT_TRUE(CheckGDPBin().tagged);
    const std::vector<uint8_t> direct(image.begin(), image.begin() + kRamImageSize);
    std::fill(image.begin(), image.end(), 0);
    GdpFileCache cache;
    const GdpBinCheck r = CheckGDPBin(*cache.Read(sources));
    EXPECT_TRUE(r.loaded);
    EXPECT_TRUE(r.tagged);
    EXPECT_EQ(r.version, "123456");
    EXPECT_EQ(std::vector<uint8_t>(image.begin(), image.begin() + kRamImageSize), direct);
    EXPECT_EQ(image[kFileSlots[2].offset], 'c') << "the table files are in their slots";
    // The table file fills only half its slot, and the buffer was zeroed first, so the slot's last
    // byte stays 0.
    EXPECT_EQ(image[kFileSlots[2].offset + kFileSlots[2].size - 1], 0);
}

} // namespace
