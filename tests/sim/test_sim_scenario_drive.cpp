// Per-drive scenario keys for production runs: controller inputs and status lists as the
// host's device library reads them, pages of an earlier production as the worker decodes
// them, the kept device-information block, faults that hit a chosen run item, and the
// errors of malformed values.
#include "mprun/table_info_page.h"
#include "records/records.h"
#include "sim/sim_scenario.h"
#include "sim_test_support.h"
#include "zavuv/ap_instance.h"
#include "zavuv/page_ops.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/std_cmd.h"
#include "zavuv/vendor_cmd.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using simtest::CommandSector;
using simtest::Identify;
using simtest::Tunnel;
using simtest::XferDir;

// The AP_Instance entry that every test points at sim:d.
constexpr uint8_t kPort = 0;
const std::string kRoot = "[root r]\nports = 1\n"; // lines 1-2

// Serial number of an IDENTIFY reply, read left to right.
std::string SerialOf(const std::vector<uint8_t>& id) {
    return simtest::AtaTextOf(id, 20, 20);
}

// One scenario drive "d" on the host's port 0, its vendor tunnel opened by the library.
class ScenarioDriveTest : public ::testing::Test {
protected:
    // The looped tests also call this between cases. It drops the installed fixture first, then
    // clears the library's port table, settings and bus mode, so the next Load starts from zero. A
    // second call at the end finds installed already null.
    void TearDown() override {
        installed.reset();
        ResetApInstances();
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        gWorkingSataBusMode = 0;
    }
    // Builds root r with drive d on r:1 plus the given keys and installs the fixture. It then
    // points port kPort at sim:d over a non-USB path with timeout value 10 and bus mode 2, and
    // runs the feature call the tests rely on to open the vendor tunnel. It throws on a bad
    // scenario so no test goes on to use a null drive. The returned reference lives as long as
    // scenario.
    sim::SimDrive& Load(const std::string& driveKeys) {
        std::string error;
        scenario = sim::LoadScenario(kRoot + "[drive d]\non = r:1\n" + driveKeys, error);
        EXPECT_TRUE(scenario) << error;
        if (!scenario)
            throw std::runtime_error(error);
        installed = std::make_unique<sim::ScopedSimFixture>(scenario->Fixture());
        ResetApInstances();
        std::memset(&AP_INIState, 0, sizeof AP_INIState);
        // The timeout test expects a timed-out command to cost 10000 ms on the virtual clock,
        // which matches this 10.
        AP_INIState.SCSICMDTOValue = 10;
        gWorkingSataBusMode = 2;
        AP_Instance[kPort].path = "sim:d";
        AP_Instance[kPort].bUSBPath = 0;
        // The tests take a result of 1 to mean the tunnel is open.
        EXPECT_EQ(VC_STD_SetFeatures(kPort, 0xDA, 0x41), 1);
        return *scenario->Drive("d");
    }
    // GetReturn through the tunnel: the program status byte.
    uint8_t ProgramStatus() {
        // Reads one sector of command 0x00 through the tunnel and returns byte 1. The tests read
        // 0xAA as a program still running and 0 as one that has ended.
        const simtest::Reply r = Tunnel(path, CommandSector(0x00), XferDir::In, 1);
        EXPECT_TRUE(r.Good());
        return r.data[1];
    }

    const std::string path = "sim:d";
    // Declared before scopedClock, so it outlives the scope that installs it.
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
    std::unique_ptr<sim::SimScenario> scenario;
    // Declared after scenario, so it is destroyed first and uninstalls the fixture before the
    // scenario that owns it goes away.
    std::unique_ptr<sim::ScopedSimFixture> installed;
};

TEST_F(ScenarioDriveTest, ControllerInputsAreWhatTheHostReads) {
    // straps = 0x18040 sets bits 6, 15 and 16. Read as bytes from 0xF0000004 up, 0x00018040 gives
    // 0x40, 0x80 and 0x01. Each chip-id byte sits at its own word, 0xFFFFFFF0 to 0xFFFFFFFC, four
    // bytes apart.
    struct Case {
        std::string keys;
        uint32_t address;
        uint8_t value;
    } cases[] = {
        {"straps = 0x18040\n", 0xF0000004, 0x40}, // GPIO 6, 15 and 16 high
        {"straps = 0x18040\n", 0xF0000005, 0x80},
        {"straps = 0x18040\n", 0xF0000006, 0x01},
        {"chip-id = 0x48 0x54 0x0E 0x45\n", 0xFFFFFFF0, 0x48},
        {"chip-id = 0x48 0x54 0x0E 0x45\n", 0xFFFFFFF4, 0x54},
        {"chip-id = 0x48 0x54 0x0E 0x45\n", 0xFFFFFFF8, 0x0E},
        {"chip-id = 0x48 0x54 0x0E 0x45\n", 0xFFFFFFFC, 0x45},
        {"", 0xFFFFFFFC, 0x00}, // no chip id: plain memory
        {"efuse = 0x01\n", 0xF0013804, 0x01},
        {"", 0xF0013804, 0x00},
    };
    for (const Case& c : cases) {
        // Each case loads a fresh drive in gdp mode, and TearDown clears it before the next case.
        Load("mode = gdp\n" + c.keys);
        // Prefilled with 0xEE, so a read that leaves value untouched cannot pass a case that
        // expects 0.
        uint8_t value = 0xEE;
        EXPECT_TRUE(VA_ReadReg(kPort, c.address, &value)) << c.keys;
        EXPECT_EQ(value, c.value) << c.keys << std::hex << c.address;
        TearDown();
    }
    Load("mode = gdp\nstraps = 0x18040\n");
    // The GPIO reads agree with the strap bits: 6, 15 and 16 are set and 7 is not.
    EXPECT_NE(VA_GetGPIO(kPort, 6), 0);
    EXPECT_EQ(VA_GetGPIO(kPort, 7), 0);
    EXPECT_NE(VA_GetGPIO(kPort, 15), 0);
    EXPECT_NE(VA_GetGPIO(kPort, 16), 0);
}

// What the boot compares with a download comes from the scenario; unnamed, it stays unchecked.
TEST_F(ScenarioDriveTest, BootExpectationsFromTheScenario) {
    std::string error;
    // The flash section comes before the drive that names it, because a drive may only name a
    // flash above its own line.
    auto named = sim::LoadScenario(kRoot +
                                       "[flash f]\nvendor-code = 1\nflash-kind = 2\necc-layout = 3\n"
                                       "ce-per-package = 4\nsdml = yes\n" +
                                       "[drive d]\non = r:1\nflash = f\ndco = 1000\nsealed-code = no\n",
                                   error);
    ASSERT_TRUE(named) << error;
    const sim::SimDriveConfig& cfg = named->Drive("d")->Config();
    EXPECT_EQ(cfg.geometry.flashMaker, std::optional<uint8_t>(1));
    EXPECT_EQ(cfg.geometry.cellType, std::optional<uint8_t>(2));
    EXPECT_EQ(cfg.geometry.eccLayout, std::optional<uint8_t>(3));
    EXPECT_EQ(cfg.geometry.cePerPackage, std::optional<uint8_t>(4));
    EXPECT_TRUE(cfg.geometry.sdml);
    EXPECT_EQ(cfg.dco, std::optional<uint16_t>(1000));
    EXPECT_FALSE(cfg.sealedCode);
    // Without those keys, the optional fields stay empty, sdml is false and sealedCode is true.
    auto plain = sim::LoadScenario(kRoot + "[drive d]\non = r:1\n", error);
    ASSERT_TRUE(plain) << error;
    const sim::SimDriveConfig& fresh = plain->Drive("d")->Config();
    EXPECT_FALSE(fresh.dco);
    EXPECT_FALSE(fresh.geometry.cellType);
    EXPECT_FALSE(fresh.geometry.eccLayout);
    EXPECT_FALSE(fresh.geometry.sdml);
    EXPECT_TRUE(fresh.sealedCode);
    // Each bad value is refused. 70000 is past what the uint16_t dco field holds, and 4 is past
    // the accepted ecc-layout and flash-kind values. sdml does not take maybe, and sealed-code,
    // accepted above as no, does not take 1.
    for (const char* bad :
         {"[drive d]\non = r:1\ndco = 70000\n", "[flash f]\necc-layout = 4\n", "[flash f]\nflash-kind = 4\n",
          "[flash f]\nsdml = maybe\n", "[drive d]\non = r:1\nsealed-code = 1\n"})
        EXPECT_FALSE(sim::LoadScenario(kRoot + bad, error)) << bad;
}

TEST_F(ScenarioDriveTest, SortStatusListOneStatePerReadRestartingWithTheFirmware) {
    // The list gives one state per read: none gives a block without the SORT mark, then come 0, 0
    // and 8, and the last state repeats once the list runs out.
    sim::SimDrive& d = Load("mode = rdt\nsort-status = none 0 0 8\n");
    std::vector<uint8_t> block(16384); // the status block is read as 32 sectors
    auto read = [&] {
        // The refill makes byte 0 show what this read wrote, not what an earlier read left. The
        // lambda returns the byte after the SORT mark, or -1 when the mark is absent.
        std::fill(block.begin(), block.end(), 0xEE);
        EXPECT_TRUE(VP_PROC_SORT_STATUS(kPort, block));
        return std::memcmp(block.data(), "SORT", 4) == 0 ? block[4] : -1;
    };
    EXPECT_EQ(read(), -1); // a block without "SORT"
    // The none state still writes the block: its first byte is 0, not the 0xEE fill.
    EXPECT_EQ(block[0], 0);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 0);
    EXPECT_EQ(read(), 8);
    EXPECT_EQ(read(), 8); // the last state stays
    // The sorting firmware started again reports from the top of the list.
    d.SetMode(sim::ControllerMode::RdtSort);
    // The tunnel is opened again after the mode change. The list then reads from its first state,
    // none.
    ASSERT_EQ(VC_STD_SetFeatures(kPort, 0xDA, 0x41), 1);
    EXPECT_EQ(read(), -1);
    EXPECT_EQ(read(), 0);
}

TEST_F(ScenarioDriveTest, PagesOfAnEarlierProductionDecodeAsTheWorkerReadsThem) {
    // Two channels, two CEs, 300 blocks of 64 pages of 4 KB, so every page address below is in
    // range and the 4096-byte buffer holds exactly one page.
    const std::string flash = "[flash f]\nchannels = 2\nce = 2\nblocks = 300\npages = 64\npage-kb = 4\n";
    std::string error;
    // The flash comes before the root so the drive can name it. bad-per-mille = 0 keeps the chosen
    // blocks from being factory bad, which a page key on such a block would be refused for.
    scenario = sim::LoadScenario(flash + kRoot +
                                     "[drive d]\non = r:1\nflash = f\nbad-per-mille = 0\nserial = SN0000000042\n"
                                     "model = Dravo SSD 512GB\nwwn = 5001B44A1C2D3E4F\n"
                                     "page = 1:0:2:54 sys-table\npage = 1:0:2:23 fill 0x5A\n"
                                     "page = 1:0:2:24 fill 0x11\npage = 1:0:2:25 fill 0x22\n"
                                     "page = 0:1:3:54 rdt-table\npage = 1:1:257:0 sorting-result\n",
                                 error);
    ASSERT_TRUE(scenario) << error;
    sim::SimDrive& d = *scenario->Drive("d");
    std::vector<uint8_t> page(4096);

    // The sys-table page is built from the drive's serial, model and wwn. Only as many characters
    // as were given, 12 and 15, are compared.
    ASSERT_TRUE(d.ReadPage({1, 0, 2, 54}, page));
    TableInfoPage sys = DecodeTableInfoPage(page);
    EXPECT_EQ(sys.kind, TablePageKind::Sys);
    EXPECT_EQ(sys.serial.substr(0, 12), "SN0000000042");
    EXPECT_EQ(sys.model.substr(0, 15), "Dravo SSD 512GB");
    EXPECT_EQ(sys.wwn, "5001B44A1C2D3E4F");

    // The rdt-table page on the other channel carries the same serial and wwn in its own fields.
    ASSERT_TRUE(d.ReadPage({0, 1, 3, 54}, page));
    const TableInfoPage rdt = DecodeTableInfoPage(page);
    EXPECT_EQ(rdt.kind, TablePageKind::Rdt);
    EXPECT_EQ(rdt.rdtSerial.substr(0, 12), "SN0000000042");
    EXPECT_EQ(rdt.rdtWwn, "5001B44A1C2D3E4F");

    for (auto [pageNo, fill] : {std::pair<uint16_t, uint8_t>{23, 0x5A}, {24, 0x11}, {25, 0x22}}) {
        ASSERT_TRUE(d.ReadPage({1, 0, 2, pageNo}, page));
        EXPECT_EQ(page, std::vector<uint8_t>(4096, fill)) << pageNo;
    }
    ASSERT_TRUE(d.ReadPage({1, 1, 257, 0}, page));
    EXPECT_EQ(page[0], 'A');
    EXPECT_EQ(page[1], '+');
    // Six page keys give six written pages, so loading writes nothing else on this drive.
    EXPECT_EQ(d.WrittenPageCount(), 6u); // nothing else
}

TEST_F(ScenarioDriveTest, SystemFirmwareKeepsTheDeviceInfoBlockUnlessTold) {
    // Bytes 0-19 the serial, 28-67 the model, both with byte pairs swapped, zero padded.
    std::array<uint8_t, kDeviceInfoSize> info{};
    // Each byte pair is swapped through i ^ 1, so "NEWSN001" is stored as E N S W 0 N 1 0. The
    // odd-length model puts its last character at 28 + 13 and leaves 28 + 12 zero.
    auto put = [&](std::size_t at, const std::string& text) {
        for (std::size_t i = 0; i < text.size(); ++i)
            info[at + (i ^ 1)] = static_cast<uint8_t>(text[i]);
    };
    put(0, "NEWSN001");
    put(28, "Dravo SSD 1TB");
    // Both runs start from a fresh drive whose own serial and model differ from the block's, so
    // the IDENTIFY text shows which ones the drive uses.
    for (const char* keep : {"keep", "drop"}) {
        sim::SimDrive& d =
            Load(std::string("mode = system\nserial = OLDSN\nmodel = Old Model\ndevice-info = ") + keep + "\n");
        // The command returns 1 with drop as well: the block is accepted but not kept.
        EXPECT_EQ(VC_SYS_SetDeviceInfo(kPort, 5, info), 1) << keep;
        const simtest::Reply id = Identify(path);
        ASSERT_TRUE(id.Good());
        if (std::string(keep) == "keep") {
            EXPECT_EQ(d.DeviceInfo(), std::vector<uint8_t>(info.begin(), info.end()));
            EXPECT_EQ(SerialOf(id.data), "NEWSN001");
            EXPECT_EQ(simtest::ModelOf(id.data), "Dravo SSD 1TB");
            d.PowerCycle(); // a power cycle keeps it
            EXPECT_EQ(SerialOf(Identify(path).data), "NEWSN001");
        } else {
            // With drop, nothing is stored, so IDENTIFY still shows the scenario's own serial and
            // model.
            EXPECT_TRUE(d.DeviceInfo().empty());
            EXPECT_EQ(SerialOf(id.data), "OLDSN");
            EXPECT_EQ(simtest::ModelOf(id.data), "Old Model");
        }
        TearDown();
    }
}

TEST_F(ScenarioDriveTest, IdentifyTimeOutWaitsTheRequestsTimeOnTheClock) {
    sim::SimDrive& d = Load("fault = timeout ata 0xEC times=1\n");
    const uint64_t before = clock.NowMs();
    // The timeout does not fail at once. It moves the virtual clock by the request's whole
    // timeout, the 10 s set in Load.
    EXPECT_EQ(Identify(path).io, platform::IoStatus::ControlFailed);
    EXPECT_EQ(clock.NowMs() - before, 10000u); // the request's 10 s
    // times=1 is spent, so the next IDENTIFY passes and the drive stays present.
    EXPECT_TRUE(Identify(path).Good());
    EXPECT_TRUE(d.Present());
}

TEST_F(ScenarioDriveTest, VanishAtAChosenItem) {
    // The flash module test's first request (0x05) is where the drive leaves the bus.
    sim::SimDrive& d = Load("mode = gdp\nfault = vanish vendor 0x05\n");
    EXPECT_TRUE(Identify(path).Good());
    // The matching command fails at the control level and the drive leaves the bus, so a later
    // open fails.
    const simtest::Reply r = Tunnel(path, CommandSector(0x05), XferDir::In, 1);
    EXPECT_EQ(r.io, platform::IoStatus::ControlFailed);
    EXPECT_FALSE(d.Present());
    EXPECT_EQ(Identify(path).io, platform::IoStatus::OpenFailed);
}

TEST_F(ScenarioDriveTest, HangAtAChosenProgramUntilPowerCycle) {
    sim::SimDrive& d = Load("mode = gdp\nfault = hang vendor 0x03 times=1\n");
    // Another program before the chosen one still ends.
    ASSERT_TRUE(Tunnel(path, CommandSector(0x27), XferDir::In, 1).Good());
    // Up to five polls give the earlier program time to end. A status of 0 means it ended.
    uint8_t status = 0xAA;
    for (int i = 0; i < 5 && status == 0xAA; ++i)
        status = ProgramStatus();
    EXPECT_EQ(status, 0);
    // The chosen program never ends, nor does any started after it.
    ASSERT_TRUE(Tunnel(path, CommandSector(0x03)).Good());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(ProgramStatus(), 0xAA) << i;
    ASSERT_TRUE(Tunnel(path, CommandSector(0x27), XferDir::In, 1).Good());
    for (int i = 0; i < 50; ++i)
        ASSERT_EQ(ProgramStatus(), 0xAA) << i;
    EXPECT_TRUE(Identify(path).Good()); // the drive still answers
    // A power cycle clears the hang.
    d.PowerCycle();
    d.SetMode(sim::ControllerMode::Gdp);
    ASSERT_TRUE(simtest::SetFeatures(path, 0xDA, 0x41).Good());
    ASSERT_TRUE(Tunnel(path, CommandSector(0x27), XferDir::In, 1).Good());
    status = 0xAA;
    for (int i = 0; i < 5 && status == 0xAA; ++i)
        status = ProgramStatus();
    EXPECT_EQ(status, 0);
}

// A drive of the diagnostic program whose flash holds the burn-in firmware restarts at its
// third page read: it comes back in that firmware, answering IDENTIFY and refusing its vendor
// commands.
TEST_F(ScenarioDriveTest, ResetAtAChosenRequestRestartsIntoTheFirmwareInFlash) {
    // flash-firmware = rdt names the firmware the drive restarts into. With skip=4, the first two
    // 0x89 reads still pass and the third restarts the drive.
    sim::SimDrive& d = Load("mode = gdp\nflash-firmware = rdt\nfault = reset vendor 0x89 skip=4 times=1\n");
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(Tunnel(path, CommandSector(0x89), XferDir::In, 1).Good()) << i;
    EXPECT_FALSE(Tunnel(path, CommandSector(0x89), XferDir::In, 1).Good());
    // After the restart, IDENTIFY gives the rdt firmware's model and vendor command 0x00 is
    // refused. Unlike a vanish, the drive stays present.
    EXPECT_EQ(simtest::ModelOf(Identify(path).data), "Dravonix RDT SATA Device");
    EXPECT_FALSE(Tunnel(path, CommandSector(0x00), XferDir::In, 1).Good());
    EXPECT_TRUE(d.Present());
}

TEST_F(ScenarioDriveTest, GarbageFromAChosenItemOn) {
    Load("mode = gdp\nfault = garbage from vendor 0x05\n");
    // The model before any 0x05 is the clean one, kept here to compare with later.
    const std::string model = simtest::ModelOf(Identify(path).data);
    EXPECT_EQ(model, "Dravonix GDP SATA Device");
    ASSERT_TRUE(Tunnel(path, CommandSector(0x45), XferDir::In, 1).Good());
    // From the first 0x05 on, every reply carries garbage, other commands too.
    const simtest::Reply module = Tunnel(path, CommandSector(0x05), XferDir::In, 1);
    ASSERT_TRUE(module.Good());
    // The module reply is still Good. Only its content is garbled, so its first six bytes differ
    // from the clean ones.
    EXPECT_NE(std::vector<uint8_t>(module.data.begin(), module.data.begin() + 6),
              (std::vector<uint8_t>{0x98, 0x3C, 0x98, 0xB3, 0x76, 0x72}));
    EXPECT_NE(simtest::ModelOf(Identify(path).data), model);
}

TEST(ScenarioDriveErrors, MalformedValuesNameTheirLine) {
    const std::string drive = kRoot + "[drive d]\non = r:1\n"; // lines 1-4; the key is line 5
    // 65 states, one more than the 64 allowed.
    std::string manyStates = "sort-status =";
    for (int i = 0; i < 65; ++i)
        manyStates += " 1";
    struct Case {
        std::string keys;
        std::string error;
    } cases[] = {
        {"straps = 0x100000000\n", "line 5: straps must be a number from 0 to 4294967295"},
        {"chip-id = 1 2 3\n", "line 5: chip-id must be four bytes"},
        {"chip-id = 1 2 3 0x100\n", "line 5: a chip-id byte must be a number from 0 to 255"},
        {"efuse = 256\n", "line 5: efuse must be a number from 0 to 255"},
        {"sort-status =\n", "line 5: sort-status must be 1 to 64 states"},
        {manyStates + "\n", "line 5: sort-status must be 1 to 64 states"},
        {"sort-status = 0 eight\n", "line 5: a sort-status state must be a number from 0 to 255"},
        {"device-info = maybe\n", "line 5: device-info must be keep or drop, not 'maybe'"},
        {"wwn = 5001\n", "line 5: wwn must be 16 hex digits"},
        {"wwn = 5001B44A1C2D3E4G\n", "line 5: wwn must be 16 hex digits"},
        {"page = 0:0:0:0\n", "line 5: page: needs CH:BANK:BLOCK:PAGE and what the page holds"},
        {"page = 0:0:0 fill 1\n", "line 5: page: the address is CH:BANK:BLOCK:PAGE"},
        {"page = 0:0:0:0:0 fill 1\n", "line 5: page: the address is CH:BANK:BLOCK:PAGE"},
        {"page = 2:0:0:0 fill 1\n", "line 5: the channel must be a number from 0 to 1"},
        {"page = 0:0:0:64 fill 1\n", "line 5: the page must be a number from 0 to 63"},
        {"page = 0:0:0:0 gold\n", "line 5: page: unknown content 'gold'"},
        {"page = 0:0:0:0 fill\n", "line 5: page: fill needs a byte"},
        {"page = 0:0:0:0 fill 1 2\n", "line 5: page: unexpected '2'"},
        {"page = 0:0:0:0 fill 0x100\n", "line 5: the fill byte must be a number from 0 to 255"},
        {"page = 0:0:0:0 sys-table\npage = 0:0:0:0 fill 1\n", "line 6: page: this page is given twice"},
        {"bad-per-mille = 1000\npage = 0:0:1:0 fill 1\n", "line 6: page: the block is a factory bad block"},
        {"fault = hang from\n", "line 5: fault: from needs what it matches"},
        {"fault = vanish from disk 1\n", "line 5: fault: unknown match 'disk'"},
        {"fault = garbage from ata\n", "line 5: fault: ata needs a code"},
        {"fault = hang vendor 0x02 ms=5\n", "line 5: fault: option 'ms' does not apply here"},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(sim::LoadScenario(drive + c.keys, error), nullptr) << c.keys;
        // As in the scenario tests, the expected text only has to start the message.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error;
    }

    std::string pages = drive;
    for (int i = 0; i <= sim::kScenarioMaxPages; ++i)
        pages += "page = 0:0:" + std::to_string(i / 64) + ":" + std::to_string(i % 64) + " fill 1\n";
    std::string error;
    EXPECT_EQ(sim::LoadScenario(pages + "bad-per-mille = 0\n", error), nullptr);
    EXPECT_EQ(error, "line 261: more than 256 pages");
}

} // namespace
