// The firmware and data file checks: SYS header fields into the code maps, version texts,
// refusals, wear thresholds, the sort image, GDP.bin and the single data files.
#include "mprun/file_checks.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "support/temp_dir.h"
#include "zavuv/firmware_files.h"
#include "zavuv/firmware_load.h"
#include "zavuv/port_buffers.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace mprun;
namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// Writes v as four bytes, low byte first, starting at index at. For example, 0x20010000 at index
// 24 gives the bytes 00 00 01 20. It does no bounds check, so b must already reach at + 3.
void Put32(Bytes& b, std::size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i)
        b[at + static_cast<std::size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

// A SYS image head: tag, bins of the given lengths, version text, customer id, banks.
Bytes SysImage(const std::vector<uint32_t>& lengths, const std::string& version, uint8_t banks = 0) {
    // Every byte starts at zero, so any field the arguments below do not set reads as zero.
    Bytes b(kSysHeadSize + 64, 0);
    std::memcpy(b.data(), kSysBinTag, 15);
    // Byte 15 holds the bin count. The loop stops at 16 entries, so a test can write a larger
    // count afterwards without writing past the entry table.
    b[15] = static_cast<uint8_t>(lengths.size());
    for (std::size_t i = 0; i < lengths.size() && i < 16; ++i) {
        // Each entry is 8 bytes from offset 16: a load address, then a length. Bin i loads at
        // 0x20000000 + i * 0x10000, so bin 1 is at 0x20010000.
        Put32(b, 16 + 8 * i, 0x20000000U + static_cast<uint32_t>(i) * 0x10000);
        Put32(b, 20 + 8 * i, lengths[i]);
    }
    b[kSysCodeBankOffset] = banks;
    // Bank entries are 16 bytes apart. Byte 0 holds k * 2 and byte 2 holds k * 2 + 1, so bank 1
    // gets the pair 2 and 3. The loop stops at 160 entries for the same reason as the bin loop.
    for (std::size_t k = 0; k < banks && k < 160; ++k) {
        b[kSysCodeBankEntryOffset + 16 * k] = static_cast<uint8_t>(k * 2);
        b[kSysCodeBankEntryOffset + 16 * k + 2] = static_cast<uint8_t>(k * 2 + 1);
    }
    // At most 18 characters are copied. A shorter text leaves the remaining version bytes zero.
    std::memcpy(b.data() + kSysVersionOffset, version.data(), std::min<std::size_t>(version.size(), 18));
    // Only bytes 0 and 3 of the customer id are set, so read little-endian they give 0x12000078.
    b[kSysCustomerIdOffset] = 0x78;
    b[kSysCustomerIdOffset + 3] = 0x12;
    return b;
}

// Creates the parent folders first, so a test can drop a file straight into SYS, SORT, DAT or BIN
// under the temp folder.
void WriteBytes(const fs::path& p, const Bytes& b) {
    fs::create_directories(p.parent_path());
    testsupport::WriteFile(p, std::string(b.begin(), b.end()));
}

class FileChecksTest : public ::testing::Test {
protected:
    // The port buffers are allocated once for the whole suite and freed after its last test.
    static void SetUpTestSuite() { ASSERT_TRUE(AllocPortBuffers()); }
    static void TearDownTestSuite() { FreePortBuffers(); }
    // Each test zeroes these global records first, so settings from one test do not leak into the
    // next. It then runs the check on an empty folder only to learn the SYS file name the check
    // looks for, and the test writes its image under that name.
    FileChecksTest() {
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        std::memset(&AP_FwSet, 0, sizeof AP_FwSet);
        std::memset(&AP_Flash, 0, sizeof AP_Flash);
        std::memset(&AP_FlashSet, 0, sizeof AP_FlashSet);
        std::memset(&AP_Param, 0, sizeof AP_Param);
        std::memset(&AP_Bins, 0, sizeof AP_Bins);
        sysName = CheckSysAndSortImages(dir.path(), 0).sysBinName;
    }
    // pe is passed straight through; the SYS test passes 3000 to get the thresholds it expects.
    SysImageCheck Check(unsigned pe = 0) { return CheckSysAndSortImages(dir.path(), pe); }

    // dir is declared before work, and members are built in declaration order, so the temp folder
    // exists before work is built from its path.
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
    std::string sysName;
};

// The display groups the 18 version characters as 1, 2, 3, 3, 5, 2 and 2 characters:
// "2A1B2C3D4E5F6G7H21" becomes 2.A1.B2C.3D4.E5F6G.7H.21. The number checks expect the first
// character to give svnMajor and the last two to give ifVersion; a non-digit in either gives 0 and
// adds one warning, so X and Z1 give two warnings.
TEST(SysVersionTest, DisplayTextAndNumbers) {
    struct Case {
        const char* version;
        const char* display;
        int svn;
        int ifVersion;
        std::size_t warnings;
    };
    const Case cases[] = {
        {"2A1B2C3D4E5F6G7H21", "AB12CD34.bin (2.A1.B2C.3D4.E5F6G.7H.21)", 2, 21, 0},
        {"XA1B2C3D4E5F6G7HZ1", "AB12CD34.bin (X.A1.B2C.3D4.E5F6G.7H.Z1)", 0, 0, 2},
        {"3A1B", "AB12CD34.bin (3.A1.B....)", 3, 0, 1}, // shorter than 18 characters
        {"\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", nullptr, 0, 0, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.version);
        // The all-0xFF row has no display text, so only its numbers and warnings are checked.
        if (c.display != nullptr) {
            EXPECT_EQ(SysFwDisplayText("AB12CD34.bin", c.version), c.display);
        }
        const SysFwVersionNumbers n = ParseSysFwVersion(c.version);
        EXPECT_EQ(n.svnMajor, c.svn);
        EXPECT_EQ(n.ifVersion, c.ifVersion);
        EXPECT_EQ(n.warnings.size(), c.warnings);
    }
    // Only the file name is kept from the path, and the six characters are grouped 1, 2 and 3.
    EXPECT_EQ(GdpStatusText("/opt/vorlane/GDP.bin", "123456"), "GDP.bin (1.23.456)");
}

// An empty optional means no threshold is set. With kind 2 and part B27B, pe 3000 gives 200 and
// 300 and pe 300 gives 32 and 64, for both version 21 and version 22. Kind 3 gives none for B27B.
// For N18A, kind 3 gives swl 64, and withEc is 300 at version 21 but unset at version 30.
TEST(SysVersionTest, WearThresholdsFollowVersionKindAndPart) {
    struct Case {
        unsigned pe;
        int ifVersion;
        int kind;
        const char* part;
        std::optional<uint16_t> swl;
        std::optional<uint16_t> withEc;
    };
    const Case cases[] = {
        {3000, 21, 2, "B27B", 200, 300}, {300, 21, 2, "B27B", 32, 64},  {3000, 22, 2, "B27B", 200, 300},
        {3000, 22, 3, "B27B", {}, {}},   {3000, 30, 3, "N18A", 64, {}}, {3000, 21, 3, "N18A", 64, 300},
    };
    for (const Case& c : cases) {
        const WearThresholds t = AutoWearThresholds(c.pe, c.ifVersion, c.kind, c.part);
        EXPECT_EQ(t.swl, c.swl) << c.pe << " " << c.ifVersion << " " << c.kind;
        EXPECT_EQ(t.withEc, c.withEc) << c.pe << " " << c.ifVersion << " " << c.kind;
    }
}

// 16 bins with 160 banks is the largest header accepted. 17 bins or 161 banks is refused, and so
// are banks when there are zero bins.
TEST(SysHeadTest, HeadersTheMapsCannotHoldAreRefused) {
    struct Case {
        const char* name;
        std::size_t bins;
        uint8_t banks;
        bool refused;
    };
    const Case cases[] = {
        {"16 bins, 160 banks", 16, 160, false},
        {"17 bins", 17, 0, true},
        {"161 banks", 2, 161, true},
        {"banks without code", 0, 3, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes b = SysImage(std::vector<uint32_t>(std::min<std::size_t>(c.bins, 16), 512), "1");
        b[15] = static_cast<uint8_t>(c.bins);
        b[kSysCodeBankOffset] = c.banks;
        EXPECT_EQ(!ReadSysImageHead(b, true).refusal.empty(), c.refused);
    }
}

TEST_F(FileChecksTest, SysImageFillsTheCodeMapsAndThresholds) {
    // These three settings turn on automatic thresholds, code banks and cell type 2 before the
    // name is looked up again.
    RunINIState().EnSwThrAuto = 1;
    RunINIState().bEnCodeBank = 1;
    AP_FlashSet.ucCellType = 2;
    sysName = Check().sysBinName; // the code name follows the flash
    Bytes image = SysImage({0x1000, 0x2000}, "2A1B2C3D4E5F6G7H21", 2);
    image[0] = 'X'; // a wrong tag is listed, the check goes on
    WriteBytes(dir / "SYS" / sysName, image);

    const SysImageCheck r = Check(3000);
    EXPECT_TRUE(r.sysFound);
    EXPECT_EQ(r.sysPanel, sysName + " (2.A1.B2C.3D4.E5F6G.7H.21)");
    EXPECT_EQ(r.ifVersion, 21);
    ASSERT_EQ(r.warnings.size(), 1U);
    EXPECT_NE(r.warnings[0].find("is not the SYS FW BIN file"), std::string::npos);
    EXPECT_EQ(AP_FwSet.bCodeCount, 2);
    // The code starts after the 4096-byte header, so bin 1 starts 0x1000 later, at the end of bin
    // 0.
    EXPECT_EQ(AP_FwSet.dwCodeFileOffset[1], 4096U + 0x1000);
    EXPECT_EQ(AP_FwSet.dwOffset[1], 0x20010000U);
    EXPECT_EQ(AP_FwSet.dwLenth[1], 0x2000U);
    EXPECT_EQ(AP_FwSet.bCodeBankCount, 2);
    EXPECT_EQ(+AP_FwSet.SysBinCodeMap[1].wFirstPage, 2);
    EXPECT_EQ(+AP_FwSet.SysBinCodeMap[1].wLastPage, 3);
    // The bank code for bank 1 is at 4096 + 0x3000 (both bins) + 16384, which is 0x8000.
    EXPECT_EQ(+AP_FwSet.SysBinCodeMap[1].dwBinCodeOffset, 4096U + 0x3000 + 16384);
    EXPECT_EQ(+RunINIState().dwCustomerID, 0x12000078U); // little-endian
    EXPECT_EQ(+RunINIState().wSWLThreshold, 200);
    EXPECT_EQ(+RunINIState().wswith_ec_Threshold, 300);
    EXPECT_EQ(std::string(AP_Bins.sBinPath[0]), (dir / "SYS" / sysName).string());
    // No SORT folder was written, so the sort panel reports that it is missing.
    EXPECT_EQ(r.sortPanel, std::optional<std::string>("NO Found SORT.bin"));

    // A header the maps cannot hold: refused, and no half-read map is left for a download.
    image[15] = 40;
    WriteBytes(dir / "SYS" / sysName, image);
    EXPECT_FALSE(Check().refusal.empty());
    EXPECT_EQ(AP_FwSet.bCodeCount, 0);
    EXPECT_EQ(AP_FwSet.bCodeBankCount, 0);
}

// Cutting the image to 100 bytes drops the version and customer id fields but keeps the count at
// byte 15. The version then reads as 18 0xFF characters, giving zeros and two warnings, as in the
// all-0xFF row of the version table, and the customer id reads as all ones.
TEST_F(FileChecksTest, ShortSysImageReadsItsVersionAsFF) {
    Bytes image = SysImage({0x100}, "");
    image.resize(100);
    WriteBytes(dir / "SYS" / sysName, image);
    const SysImageCheck r = Check();
    EXPECT_EQ(r.sysFwVersion, std::string(18, '\xFF'));
    EXPECT_EQ(r.svnMajor, 0);
    EXPECT_EQ(r.ifVersion, 0);
    EXPECT_EQ(r.warnings.size(), 2U);
    EXPECT_EQ(AP_FwSet.bCodeCount, 1);
    EXPECT_EQ(+RunINIState().dwCustomerID, 0xFFFFFFFFU);
}

TEST_F(FileChecksTest, SortImageAndDummyBinFlags) {
    AP_Flash.ucSectorPerPage = 16;
    RunINIState().bToolMode = 1;
    sysName = Check().sysBinName;
    Bytes sort(2000, 0);
    // Only the version text is placed in the otherwise zero 2000-byte sort image.
    std::memcpy(sort.data() + kSortVersionOffset, "S1.0", 4);
    WriteBytes(dir / "SORT" / "SORT.bin", sort);
    WriteBytes(dir / "SYS" / sysName, SysImage({0x100, 0x200}, "2A1B2C3D4E5F6G7H21"));
    SysImageCheck r = Check();
    EXPECT_EQ(r.sortPanel, std::optional<std::string>("SORT.bin (S1.0)"));
    EXPECT_EQ(AP_FwSet.bCodeCount, 1); // SORT tool mode: one bin, the whole sort image
    EXPECT_EQ(AP_FwSet.dwLenth[0], 2000U);
    EXPECT_EQ(AP_FwSet.dwCodeFileOffset[0], 4096U);
    EXPECT_EQ(+RunINIState().bEnWriteDummyBin, 1); // 8 KB pages count only outside SORT mode

    RunINIState().bToolMode = 0;
    // With tool mode off and EnBinEraseBuild on, the sort name becomes SYS_S.bin. No file has that
    // name, so the panel reports it as not found.
    RunINIState().EnBinEraseBuild = 1;
    r = Check();
    EXPECT_EQ(r.sortBinName, "SYS_S.bin");
    EXPECT_EQ(r.sortPanel, std::optional<std::string>("NO Found SORT.bin"));
    EXPECT_EQ(+RunINIState().bEnWriteDummyBin, 0);
    EXPECT_EQ(+RunINIState().bEnWrite8KpageDummyBin, 1);
    // ForceDisableDummyBin overrides the 8 KB page flag set by the previous check.
    RunINIState().ForceDisableDummyBin = 1;
    Check();
    EXPECT_EQ(+RunINIState().bEnWrite8KpageDummyBin, 0);
}

TEST_F(FileChecksTest, GdpImageMessages) {
    // No GDP.bin exists yet, so the only message is the not-found message.
    GdpImageCheck g = CheckGdpImage(true);
    EXPECT_EQ(g.messages, std::vector<std::string>{"The \"GDP.bin\" file cann't be found!\n"});
    // The file is one byte over kRamImageSize, and the refusal message quotes the size, 245761
    // bytes.
    testsupport::WriteFile(dir / "GDP.bin", std::string(kRamImageSize + 1, 'G'));
    g = CheckGdpImage(true);
    EXPECT_FALSE(g.loaded);
    ASSERT_EQ(g.messages.size(), 1U);
    EXPECT_NE(g.messages[0].find("245761 bytes"), std::string::npos);
    testsupport::WriteFile(dir / "GDP.bin", std::string(800, '\0'));
    g = CheckGdpImage(false); // before the first show pass: nothing is loaded
    EXPECT_FALSE(g.loaded);
    EXPECT_EQ(g.messages, std::vector<std::string>{"The \"GDP.bin\" is a corrupt file, please check it.\n"});
}

TEST_F(FileChecksTest, DataFilesAndSettingNames) {
    // The missing-file messages are checked with flash maker 1 set.
    AP_FlashSet.ucFlashMaker = 1;
    EXPECT_EQ(CheckDataFile(DataFile::ROWC).message, "The \"rowc.bin\" file cann't be found!\n");
    EXPECT_EQ(CheckDataFile(DataFile::OPAL).message, "The \"OPAL.bin\" file cann't be found!\n");
    // The OPAL path is stored under DAT even though the file is missing.
    EXPECT_EQ(std::string(AP_Param.sOPALBin), (dir / "DAT" / "OPAL.bin").string());

    // The key is filled with 0x11 so the test can see whether a file overwrote it.
    std::memset(AP_FwSet.RSAPublicKey, 0x11, sizeof AP_FwSet.RSAPublicKey);
    WriteBytes(dir / "DAT" / "pub_key.bin", Bytes(100, 0x22)); // short: the key stays
    EXPECT_TRUE(CheckDataFile(DataFile::RsaPubKey).found);
    EXPECT_EQ(AP_FwSet.RSAPublicKey[0], 0x11);
    // A 300-byte file is long enough, and the key is filled through byte 255.
    WriteBytes(dir / "DAT" / "pub_key.bin", Bytes(300, 0x33));
    CheckDataFile(DataFile::RsaPubKey);
    EXPECT_EQ(AP_FwSet.RSAPublicKey[255], 0x33);

    // The command tables of a B27B part, once the setting names are plain names.
    const char* names[] = {"sdr_cmd.bin", "sdr_op.bin",    "ddr23_cmd.bin", "ddr23_op.bin",
                           "cmd_sdr.map", "cmd_ddr23.map", "op_map.map"};
    AP_INIState_T& s = RunINIState();
    // The seven fields are paired by position with the seven names above.
    char* fields[] = {s.DEFAULTCmd, s.DEFAULTOp, s.BESTCmd, s.BESTOp, s.SDRCmdTAL, s.DDRCmdTAL, s.OpTAL};
    for (int i = 0; i < 7; ++i) {
        settings::StoreText(fields[i], sizeof s.DEFAULTCmd, names[i]);
        // Each table is placed under BIN/B27B/002_200 with the prefix B27B_002_. The folder part
        // 002_200 pairs with bOPCmdType 2 and the NPU value 200 set below.
        WriteBytes(dir / "BIN" / "B27B" / "002_200" / (std::string("B27B_002_") + names[i]), Bytes(1));
    }
    WriteBytes(dir / "BIN" / "B27B" / "nandmem_B27B_sdr_page1.bin", Bytes(1));
    WriteBytes(dir / "BIN" / "B27B" / "nandmem_B27B_ddr_page2.bin", Bytes(1));
    settings::StoreText(s.FlashUniName, "B27B1");
    AP_Flash.bOPCmdType = 2;
    AP_FwSet.timing_setting_after_setfeature[0].NPU = 200;
    // An empty string means that no setting name was refused.
    EXPECT_EQ(CheckSettingFileNames(), "");
    EXPECT_EQ(CheckCmdOpBin(), 1);
    EXPECT_EQ(std::string(AP_Param.sDEFAULTCmd), (dir / "BIN/B27B/002_200/B27B_002_sdr_cmd.bin").string());

    // A parent reference, a folder part, a backslash or a bare .. is refused, and the message
    // names the setting LDPCFile1.
    for (const char* bad : {"../ldpc.bin", "DAT/ldpc.bin", "a\\b.bin", ".."}) {
        settings::StoreText(s.LDPCFile1, bad);
        EXPECT_NE(CheckSettingFileNames().find("LDPCFile1"), std::string::npos) << bad;
    }
}

} // namespace
