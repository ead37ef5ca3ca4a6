// The partitions a disk's own table describes, as the kernel's MBR and GPT readers see them,
// and the read of a drive's blocks through its SCSI node that the disk-service road uses to
// check the kernel's view against the drive.
#include "platform/linux/sysfs_volume_ops.h"
#include "platform/partition_table.h"
#include "sim/sim_bus.h"
#include "sim/sim_drive.h"
#include "support/gpt_disk.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <map>

namespace {

using platform::PartitionExtent;
using Extents = std::vector<PartitionExtent>;

// A disk image of `blocks` blocks, sparse: unwritten blocks read as zeros.
struct Image {
    uint32_t blockSize = 512;
    uint64_t blocks = 1 << 20;
    uint32_t maxTransfer = 0; // bytes one read may move (0: any); a larger read fails
    std::map<uint64_t, std::vector<uint8_t>> data;
    std::vector<uint8_t>& Block(uint64_t lba) {
        auto& b = data[lba];
        b.resize(blockSize);
        return b;
    }
    void Le32(uint64_t lba, std::size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            Block(lba)[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
    }
    void Le64(uint64_t lba, std::size_t at, uint64_t v) {
        Le32(lba, at, static_cast<uint32_t>(v));
        Le32(lba, at + 4, static_cast<uint32_t>(v >> 32));
    }
    // An MBR-style table sector (the MBR, or an extended boot record at lba).
    void Slot(uint64_t lba, int slot, uint8_t type, uint32_t start, uint32_t count, uint8_t boot = 0) {
        const std::size_t e = 446 + 16 * static_cast<std::size_t>(slot);
        Block(lba)[e] = boot;
        Block(lba)[e + 4] = type;
        Le32(lba, e + 8, start);
        Le32(lba, e + 12, count);
        Block(lba)[510] = 0x55;
        Block(lba)[511] = 0xAA;
    }
    // A GPT as a partitioning tool writes it; firstLbas[i] 0: unused.
    void Gpt(const std::vector<uint64_t>& firstLbas) {
        testsupport::GptDisk g;
        g.blockSize = blockSize;
        g.diskBlocks = blocks;
        g.Build(firstLbas);
        Load(g.bytes);
    }
    // Bytes from LBA 0 on.
    void Load(const std::vector<uint8_t>& bytes) {
        for (std::size_t at = 0; at < bytes.size(); at += blockSize)
            std::copy_n(bytes.begin() + static_cast<std::ptrdiff_t>(at), blockSize, Block(at / blockSize).begin());
    }
    platform::BlockReader Reader() {
        return [this](uint64_t lba, uint32_t count, std::vector<uint8_t>& out) {
            if (lba + count > blocks || (maxTransfer != 0 && uint64_t{count} * blockSize > maxTransfer))
                return false;
            out.assign(static_cast<std::size_t>(count) * blockSize, 0);
            for (uint32_t i = 0; i < count; ++i)
                if (auto it = data.find(lba + i); it != data.end())
                    std::memcpy(&out[static_cast<std::size_t>(i) * blockSize], it->second.data(), blockSize);
            return true;
        };
    }
    std::optional<Extents> Read(uint32_t maxReadBytes = platform::kDefaultMaxReadBytes) {
        return platform::ReadPartitionTable(Reader(), blockSize, blocks * blockSize / 512, maxReadBytes);
    }
};

TEST(PartitionTable, TablesAsTheKernelNumbersThem) {
    Image zeros;
    EXPECT_EQ(zeros.Read(), Extents{});

    Image fat; // a file system's boot sector on the whole disk: signature, no table
    fat.Slot(0, 0, 0x0C, 2048, 4096);
    fat.Block(0)[446] = 0x29;
    EXPECT_EQ(fat.Read(), Extents{});

    Image mbr; // slots by position; an empty slot leaves its number out
    mbr.Slot(0, 0, 0x07, 2048, 4096, 0x80);
    mbr.Slot(0, 2, 0x83, 8192, 4096);
    EXPECT_EQ(mbr.Read(), (Extents{{1, 2048}, {3, 8192}}));

    Image past; // a start past the disk's end is no partition
    past.blocks = 4096;
    past.Slot(0, 0, 0x83, 2048, 1024);
    past.Slot(0, 1, 0x83, 8192, 1024);
    EXPECT_EQ(past.Read(), (Extents{{1, 2048}}));

    Image extended; // logical partitions from 5, each relative to its own record
    extended.Slot(0, 0, 0x83, 2048, 2048);
    extended.Slot(0, 1, 0x0F, 8192, 16384);
    extended.Slot(8192, 0, 0x07, 63, 1000);
    extended.Slot(8192, 1, 0x05, 4096, 4096);
    extended.Slot(8192 + 4096, 0, 0x83, 63, 1000);
    EXPECT_EQ(extended.Read(), (Extents{{1, 2048}, {2, 8192}, {5, 8255}, {6, 12351}}));

    Image loop; // a chain that points at itself ends
    loop.Slot(0, 0, 0x05, 2048, 4096);
    loop.Slot(2048, 0, 0x83, 63, 100);
    loop.Slot(2048, 1, 0x05, 0, 4096);
    const auto looped = loop.Read();
    ASSERT_TRUE(looped);
    EXPECT_EQ(looped->front(), (PartitionExtent{1, 2048}));

    Image gpt; // entries numbered by their place in the array
    gpt.Gpt({2048, 0, 10240});
    EXPECT_EQ(gpt.Read(), (Extents{{1, 2048}, {3, 10240}}));

    Image gpt4k; // 4 KB blocks: starts in 512-byte sectors
    gpt4k.blockSize = 4096;
    gpt4k.blocks = 1 << 17;
    gpt4k.Gpt({256, 1280});
    EXPECT_EQ(gpt4k.Read(), (Extents{{1, 2048}, {2, 10240}}));
}

// A GPT counts as the kernel counts it: a primary header or entry array that fails its
// checks, checksums included, is no table (the kernel then holds no partitions, and does not
// turn to the backup copy).
TEST(PartitionTable, GptThatFailsTheKernelsChecksIsNoTable) {
    using testsupport::GptDisk;
    constexpr std::size_t h = 512; // the header of a disk of 512-byte blocks
    struct Case {
        const char* name;
        std::function<void(GptDisk&)> change; // applied after the checksums are set
        std::optional<Extents> want;
    };
    const auto reseal = [](std::function<void(GptDisk&)> f) {
        return [f](GptDisk& g) {
            f(g);
            g.Seal();
        };
    };
    const Case cases[] = {
        {"whole", [](GptDisk&) {}, Extents{{1, 2048}, {3, 10240}}},
        {"header checksum", [](GptDisk& g) { g.bytes[h + 16] ^= 1; }, Extents{}},
        {"header byte under the checksum", [](GptDisk& g) { g.bytes[h + 60] ^= 1; }, Extents{}},
        {"entry array checksum", [](GptDisk& g) { g.bytes[h + 88] ^= 1; }, Extents{}},
        {"entry byte", [](GptDisk& g) { g.bytes[g.EntriesAt() + 127 * 128 + 100] ^= 1; }, Extents{}},
        {"signature", reseal([](GptDisk& g) { g.bytes[h] = 'X'; }), Extents{}},
        {"header size below its fields", reseal([](GptDisk& g) { g.Put32(h + 12, 91); }), Extents{}},
        {"header size past the block", reseal([](GptDisk& g) { g.Put32(h + 12, 513); }), Extents{}},
        {"header size covering its tail", reseal([](GptDisk& g) { g.Put32(h + 12, 512); }),
         Extents{{1, 2048}, {3, 10240}}},
        {"own LBA", reseal([](GptDisk& g) { g.Put64(h + 24, 2); }), Extents{}},
        {"usable range reversed", reseal([](GptDisk& g) { g.Put64(h + 48, 33); }), Extents{}},
        {"usable range past the disk", reseal([](GptDisk& g) { g.Put64(h + 48, g.diskBlocks); }), Extents{}},
        {"entry size", reseal([](GptDisk& g) { g.Put32(h + 84, 256); }), Extents{}},
        {"no entries", reseal([](GptDisk& g) { g.Put32(h + 80, 0); }), Extents{}},
        {"entry array past the disk", reseal([](GptDisk& g) { g.Put64(h + 72, g.diskBlocks); }), Extents{}},
        {"entry array running past the disk", reseal([](GptDisk& g) { g.Put64(h + 72, g.diskBlocks - 31); }),
         Extents{}},
        {"entry array over 1 MiB running past the disk", reseal([](GptDisk& g) {
             g.Put32(h + 80, 8193);
             g.Put64(h + 72, g.diskBlocks - 100);
         }),
         Extents{}},
        {"entry ending before its start", reseal([](GptDisk& g) { g.Put64(g.EntriesAt() + 40, 2047); }),
         Extents{{3, 10240}}},
        {"entry of one block", reseal([](GptDisk& g) { g.Put64(g.EntriesAt() + 40, 2048); }),
         Extents{{1, 2048}, {3, 10240}}},
        {"entry array over 1 MiB", reseal([](GptDisk& g) { g.Put32(h + 80, 8193); }), std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        GptDisk g;
        g.Build({2048, 0, 10240});
        // A backup copy at the disk's end with another table, whole: never taken.
        GptDisk backup;
        backup.Build({4096});
        c.change(g);
        Image disk;
        disk.Load(g.bytes);
        const uint64_t last = disk.blocks - 1;
        std::copy_n(backup.bytes.begin() + h, 512, disk.Block(last).begin());
        EXPECT_EQ(disk.Read(), c.want);
    }
    // The checksum covers the whole array the header names, past the entries the kernel numbers.
    GptDisk wide;
    wide.entries = 300;
    wide.Build({2048});
    wide.bytes[wide.EntriesAt() + 299 * 128] = 0xAF;
    Image disk;
    disk.Load(wide.bytes);
    EXPECT_EQ(disk.Read(), Extents{});
    wide.Seal();
    disk.Load(wide.bytes);
    EXPECT_EQ(disk.Read(), (Extents{{1, 2048}}));
}

// The entry array is read in pieces no larger than one transfer of the disk: a 1024-entry
// array (128 KiB) on a USB disk that takes 120 KiB at a time, with the default when the
// queue does not say, and in single blocks when a block is larger than the limit.
TEST(PartitionTable, EntryArrayIsReadInPiecesTheDiskTakes) {
    struct Case {
        const char* name;
        uint32_t blockSize, maxTransfer, maxReadBytes;
        std::optional<Extents> want;
    };
    const Case cases[] = {
        {"USB disk of 120 KiB", 512, 120 * 1024, 120 * 1024, Extents{{1, 2048}, {201, 10240}}},
        {"default", 512, 64 * 1024, platform::kDefaultMaxReadBytes, Extents{{1, 2048}, {201, 10240}}},
        {"limit below a block", 4096, 4096, 1024, Extents{{1, 2048 * 8}, {201, 10240 * 8}}},
        {"a limit larger than the disk takes", 512, 120 * 1024, 128 * 1024, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        testsupport::GptDisk g;
        g.blockSize = c.blockSize;
        g.diskBlocks = (1u << 29) / c.blockSize;
        g.entries = 1024;
        std::vector<uint64_t> firstLbas(1024, 0);
        firstLbas[0] = 2048;
        firstLbas[200] = 10240; // the kernel numbers only the first 255 entries
        g.Build(firstLbas);
        Image disk;
        disk.blockSize = c.blockSize;
        disk.blocks = g.diskBlocks;
        disk.maxTransfer = c.maxTransfer;
        disk.Load(g.bytes);
        EXPECT_EQ(disk.Read(c.maxReadBytes), c.want);
    }
}

TEST(PartitionTable, WhatCannotBeReadOrFollowedIsNoAnswer) {
    Image brokenEntries; // a GPT whose entry array cannot be read
    brokenEntries.Gpt({2048});
    brokenEntries.blocks = 2;
    EXPECT_EQ(platform::ReadPartitionTable(brokenEntries.Reader(), 512), std::nullopt);

    Image notProtective; // a GPT entry that does not point at LBA 1 hides the disk
    notProtective.Slot(0, 0, 0xEE, 2, 1000);
    EXPECT_EQ(notProtective.Read(), Extents{});

    Image unreadable;
    unreadable.blocks = 0;
    EXPECT_EQ(unreadable.Read(), std::nullopt);

    Image chainOut; // an extended record out of the disk's reach
    chainOut.blocks = 4096;
    chainOut.Slot(0, 0, 0x05, 2048, 1 << 20);
    chainOut.Slot(2048, 1, 0x05, 1 << 19, 1000);
    chainOut.Slot(2048, 0, 0x83, 63, 100);
    EXPECT_EQ(chainOut.Read(), std::nullopt);

    Image odd;
    EXPECT_EQ(platform::ReadPartitionTable(odd.Reader(), 520), std::nullopt);
}

// The blocks as the drive answers SCSI READ: READ(10), and READ(16) past its reach.
TEST(ReadBlocksThroughSg, ReadsWhatTheDriveHolds) {
    sim::SimBus bus;
    sim::ScopedSimBus scoped{bus};
    sim::SimDriveConfig config;
    config.front = sim::FrontEnd::SataPort;
    auto drive = bus.Attach("d0", config);
    std::vector<uint8_t> sectors(1024);
    for (std::size_t i = 0; i < sectors.size(); ++i)
        sectors[i] = static_cast<uint8_t>(i * 13);
    drive->WriteSectors(1, sectors);

    std::vector<uint8_t> out;
    EXPECT_EQ(platform::sysfs::ReadBlocksThroughSg("sim:d0", 1, 2, 512, out), 0);
    EXPECT_EQ(out, sectors);
    const auto reads = drive->Transcript();
    ASSERT_FALSE(reads.empty());
    EXPECT_EQ(reads.back().cdb[0], 0x28);
    EXPECT_EQ(platform::sysfs::ReadBlocksThroughSg("sim:d0", 1ull << 32, 1, 512, out), EIO); // READ(16), past the end
    EXPECT_EQ(drive->Transcript().back().cdb[0], 0x88);
    EXPECT_EQ(platform::sysfs::ReadBlocksThroughSg("sim:gone", 0, 1, 512, out), ENODEV);
}

} // namespace
