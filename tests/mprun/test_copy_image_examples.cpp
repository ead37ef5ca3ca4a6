// The example copy-image scripts on disks of any size, on the running kernel. diskf.sh gives the
// disk one partition that covers it (nothing outside it but the 1 MiB alignment and the
// partition table), or refuses the disk with its reason and a non-zero exit, leaving it as it
// was: an MBR holds no partition past 2^32 sectors. diskset.sh puts a file system over the whole
// partition, or refuses it: FAT32 counts no more than 2^32 - 1 sectors. The disks are sparse
// files on loop devices, and the scripts run in their program folder as the program runs them.
// Needs root, losetup, partx and sfdisk (scripts/setup installs fdisk).
#include "support/copy_image_examples.h"
#include "support/loop_disk.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <optional>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using testsupport::Shell;

constexpr uint64_t kMiB = uint64_t{1} << 20;
constexpr uint64_t kTiB = uint64_t{1} << 40;
constexpr uint64_t kTwoTo32 = uint64_t{1} << 32;

// A number the kernel gives a block device in sysfs (its size, a partition's start).
std::optional<uint64_t> SysfsNumber(const std::string& device, const std::string& file) {
    std::ifstream in("/sys/class/block/" + fs::path(device).filename().string() + "/" + file);
    uint64_t n = 0;
    if (!(in >> n))
        return std::nullopt;
    return n;
}

// A sparse file of the given size on a loop device with logical sectors of the given size.
class SparseLoopDisk {
public:
    SparseLoopDisk() = default;
    SparseLoopDisk(const SparseLoopDisk&) = delete;
    SparseLoopDisk& operator=(const SparseLoopDisk&) = delete;
    ~SparseLoopDisk() {
        if (node.empty())
            return;
        Shell("partx -d " + node);
        ::unlink(Partition().c_str()); // a node the script made itself
        Shell("losetup -d " + node);
    }
    // "" when attached, else why not.
    std::string Attach(const fs::path& image, uint64_t bytes, unsigned sectorSize) {
        { std::ofstream(image, std::ios::binary); }
        std::error_code ec;
        fs::resize_file(image, bytes, ec);
        if (ec)
            return "no sparse file of " + std::to_string(bytes) + " bytes here (" + ec.message() + ")";
        std::string why;
        node = testsupport::AttachLoop(image, sectorSize, why);
        return why;
    }
    std::string Partition() const { return node + "p1"; }
    std::string node;
};

// The first sector of a block device.
std::string FirstSector(const std::string& device, unsigned bytes) {
    std::ifstream in(device, std::ios::binary);
    std::string sector(bytes, '\1');
    in.read(sector.data(), static_cast<std::streamsize>(sector.size()));
    return in ? sector : std::string();
}

uint64_t LittleEndian(const std::string& bytes, std::size_t at, std::size_t size) {
    uint64_t v = 0;
    for (std::size_t i = size; i-- > 0;)
        v = (v << 8) | static_cast<unsigned char>(bytes.at(at + i));
    return v;
}

enum class Outcome { Covers, Refused, CoversOrRefused, NotTried };

struct Case {
    const char* name;
    uint64_t bytes;
    unsigned sectorSize;
    const char* table;
    const char* fileSystem;
    Outcome partition;
    Outcome fileSystemOutcome; // diskset.sh, after a diskf.sh that answered 0
};

TEST(CopyImageExamples, EveryDiskGetsAPartitionThatCoversItOrARefusal) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a loop device needs root";
    for (const char* tool : {"losetup", "partx"})
        if (Shell(std::string("command -v ") + tool).first != 0)
            GTEST_SKIP() << tool << " is not installed";
    ASSERT_EQ(Shell("PATH=\"$PATH:/usr/sbin:/sbin\" command -v sfdisk").first, 0)
        << "the example diskf.sh calls sfdisk as root (scripts/setup installs fdisk)";

    const Case cases[] = {
        {"GPT, 3 TiB, NTFS", 3 * kTiB, 512, "gpt", "ntfs", Outcome::Covers, Outcome::Covers},
        {"GPT, 3 TiB, FAT32", 3 * kTiB, 512, "gpt", "fat32", Outcome::Covers, Outcome::Refused},
        {"GPT, 3 TiB, 4096-byte sectors", 3 * kTiB, 4096, "gpt", "ntfs", Outcome::Covers, Outcome::NotTried},
        {"MBR, 3 TiB", 3 * kTiB, 512, "mbr", "ntfs", Outcome::Refused, Outcome::NotTried},
        {"MBR, 2^32 sectors", kTwoTo32 * 512, 512, "mbr", "ntfs", Outcome::Covers, Outcome::NotTried},
        {"MBR, 2^32 sectors and 1 MiB", (kTwoTo32 + 2048) * 512, 512, "mbr", "fat32", Outcome::Refused,
         Outcome::NotTried},
        // 3 TiB in fewer than 2^32 sectors: an MBR may hold it, where the kernel is told its
        // partitions right (partx of util-linux 2.38 reads their 512-byte length in 32 bits).
        {"MBR, 3 TiB, 4096-byte sectors", 3 * kTiB, 4096, "mbr", "ntfs", Outcome::CoversOrRefused, Outcome::NotTried},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::TempDir dir;
        const fs::path home = fs::canonical(dir.path());
        testsupport::InstallCopyImageExamples(home, c.fileSystem, c.table);
        SparseLoopDisk disk;
        if (const std::string why = disk.Attach(home / "disk.img", c.bytes, c.sectorSize); !why.empty())
            GTEST_SKIP() << why;
        const auto run = [&](const char* script) {
            return Shell("cd '" + home.string() + "' && ./" + script + " " + disk.node + " </dev/null");
        };

        const auto [status, said] = run("diskf.sh");
        const std::optional<uint64_t> units = SysfsNumber(disk.node, "size");
        const std::optional<uint64_t> start = SysfsNumber(disk.Partition(), "start");
        const std::optional<uint64_t> length = SysfsNumber(disk.Partition(), "size");
        ASSERT_TRUE(units);
        if (status != 0) {
            EXPECT_NE(c.partition, Outcome::Covers) << said;
            EXPECT_EQ(said.rfind("diskf.sh: ", 0), 0u) << said;
            if (c.partition == Outcome::Refused) {
                EXPECT_EQ(said, "diskf.sh: " + disk.node + " has " + std::to_string(*units * 512 / c.sectorSize) +
                                    " sectors of " + std::to_string(c.sectorSize) +
                                    " bytes; an MBR partition table covers at most 4294967296 of them: set TABLE=gpt");
                // Refused before anything was written or noted.
                EXPECT_EQ(FirstSector(disk.node, c.sectorSize), std::string(c.sectorSize, '\0'));
                EXPECT_FALSE(start);
                EXPECT_FALSE(fs::exists(home / "cre.txt"));
            }
            continue;
        }
        EXPECT_NE(c.partition, Outcome::Refused) << "exit code 0";
        ASSERT_TRUE(start && length) << "exit code 0 and no partition";
        // In bytes: before the partition, at most the alignment; after it, the alignment
        // (short of 1 MiB) and a GPT's backup table (its entries and its header).
        const uint64_t table = std::string(c.table) == "gpt" ? 16384 + c.sectorSize : 0;
        EXPECT_LE(*start * 512, kMiB);
        ASSERT_LE(*start + *length, *units);
        EXPECT_LT((*units - *start - *length) * 512, kMiB + table)
            << "partition " << *start << " + " << *length << " of " << *units;

        if (c.fileSystemOutcome == Outcome::NotTried)
            continue;
        const auto [formatted, formatSaid] = run("diskset.sh");
        if (c.fileSystemOutcome == Outcome::Refused) {
            EXPECT_NE(formatted, 0);
            EXPECT_EQ(formatSaid, "diskset.sh: " + disk.Partition() + " has " + std::to_string(*length) +
                                      " sectors of 512 bytes; FAT32 counts at most 4294967295 of them: "
                                      "set FILESYSTEM=ntfs");
            EXPECT_FALSE(fs::exists(home / "set.txt"));
            continue;
        }
        EXPECT_EQ(formatted, 0) << formatSaid;
        // NTFS: its sector count (the last sector, its boot sector's backup, is not counted).
        const std::string boot = FirstSector(disk.Partition(), 512);
        ASSERT_EQ(boot.substr(3, 8), "NTFS    ");
        const uint64_t bytesPerSector = LittleEndian(boot, 0x0B, 2);
        EXPECT_GE((LittleEndian(boot, 0x28, 8) + 1) * bytesPerSector, *length * 512);
    }
}

} // namespace
