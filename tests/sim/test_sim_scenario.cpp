// Scenario files: the demo scenario builds the fixture it describes, injected faults act on
// the wire, and malformed scenarios give an error naming their line, never a fixture.
#include "platform/disk_source.h"
#include "platform/usb_topology_source.h"
#include "sim/sim_scenario.h"
#include "sim_test_support.h"
#include "support/source_tree.h"
#include "support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using simtest::Identify;
using simtest::ModelOf;
using simtest::Send;
using simtest::XferDir;

// The demo scenario is read from the source tree's sample directory, so this test checks that file
// as it stands.
fs::path DemoScenario() {
    return testsupport::SourceRoot() / "sample" / "sim" / "demo.scenario";
}

// Sends a six-byte command that reads 40 bytes in and returns bytes 36 to 39 of the reply as a
// four-character tag. A failed command gives "<failed>", so it shows up as a mismatch in the
// comparison rather than as a read from a short reply.
std::string TagOf(const std::string& path) {
    const simtest::Reply r = Send(path, {0x12, 0, 0, 0, 40, 0}, XferDir::In, {}, 40);
    return r.Good() ? std::string(r.data.begin() + 36, r.data.begin() + 40) : std::string("<failed>");
}

// The clock is declared before scopedClock, so it exists when scopedClock takes it and is
// destroyed after it, since members are destroyed in reverse order.
class ScenarioTest : public ::testing::Test {
protected:
    platform::VirtualClock clock;
    platform::ScopedClock scopedClock{clock};
};

TEST_F(ScenarioTest, DemoScenarioBuildsItsFixture) {
    std::string error;
    auto s = sim::LoadScenarioFile(DemoScenario(), error);
    ASSERT_TRUE(s) << error;
    EXPECT_EQ(error, "");
    // The expected list fixes both the drive names and their order.
    EXPECT_EQ(s->DriveNames(), (std::vector<std::string>{"ssd1", "ssd2", "ssd3", "sata1"}));

    sim::SimFixture& fx = s->Fixture();
    // The hub index is checked to be non-negative before it is used as a handle below.
    const int front = s->Hub("front");
    ASSERT_GE(front, 0);
    // Device names follow the port path. The device on port 1 of usb1 is 1-1, and ports 2 and 4 of
    // the hub front below it are 1-1.2 and 1-1.4. A port with nothing on it gives an empty name.
    EXPECT_EQ(fx.DeviceNameOf(s->Hub("usb1"), 1), "1-1");
    EXPECT_EQ(fx.DeviceNameOf(front, 2), "1-1.2");
    EXPECT_EQ(fx.DeviceNameOf(front, 4), "1-1.4"); // the keyboard
    EXPECT_EQ(fx.DeviceNameOf(s->Hub("usb1"), 2), "");

    const auto ssd2 = s->Drive("ssd2");
    ASSERT_TRUE(ssd2);
    EXPECT_EQ(ssd2->Config().front, sim::FrontEnd::SataBridge);
    EXPECT_EQ(ssd2->Config().bridgeType, 1);
    EXPECT_EQ(ssd2->Mode(), sim::ControllerMode::Loader);
    EXPECT_EQ(ssd2->Config().geometry.blocks, 1980);
    EXPECT_EQ(ssd2->Config().geometry.pages, 2304);
    const std::array<uint8_t, 6> id{0xA5, 0x3C, 0x98, 0xB3, 0x76, 0xE2};
    EXPECT_EQ(ssd2->Config().geometry.flashId, id);
    EXPECT_EQ(s->Drive("ssd3")->Mode(), sim::ControllerMode::SystemFw);
    EXPECT_EQ(s->Drive("ssd3")->Config().userSectors, 500118192u);
    EXPECT_EQ(s->Drive("sata1")->Config().front, sim::FrontEnd::SataPort);
    // An unknown name gives a null drive, not an error.
    EXPECT_EQ(s->Drive("nosuch"), nullptr);
    // Every drive carries an earlier burn-in's result block at block 1900 of each die.
    for (const auto& name : s->DriveNames())
        EXPECT_TRUE(s->Drive(name)->IsPageWritten({1, 1, 1900, 15})) << name;

    // Installed, the program sees three USB disks and the SATA disk, and the drives answer.
    sim::ScopedSimFixture installed(fx);
    std::vector<platform::DiskDrive> drives;
    ASSERT_TRUE(platform::CurrentDiskSource().ListDiskDrives(drives));
    // Four disks: ssd1 to ssd3 and sata1, so every drive in the file reached the disk source.
    ASSERT_EQ(drives.size(), 4u);
    // Each USB drive gives a different tag, which shows that each reply comes from the drive its
    // path names.
    EXPECT_EQ(TagOf("sim:ssd1"), "z474");
    EXPECT_EQ(TagOf("sim:ssd2"), "z471");
    EXPECT_EQ(TagOf("sim:ssd3"), "z484");
    const simtest::Reply idReply = Identify("sim:ssd3");
    ASSERT_TRUE(idReply.Good());
    EXPECT_EQ(ModelOf(idReply.data), "Dravo SSD 256GB");
    EXPECT_EQ(ModelOf(Identify("sim:ssd1").data), "Generi Loader SATA Device");
}

TEST_F(ScenarioTest, InjectedFaultsActOnTheWire) {
    std::string error;
    // Each section builds one device. Root r has four ports: three hold drives and one holds a
    // board. The drive host sits on the host SATA port. A fault line gives an action, what it
    // matches and options, so times=1 limits the rule to one hit.
    auto s = sim::LoadScenario("[root r]\nports = 4\n"
                               "[drive failing]\non = r:1\nfault = fail ata 0xEC times=1\n"
                               "[drive vanishing]\non = r:2\nvanish-after = 2\n"
                               "[drive silent]\non = r:3\nno-answer = yes\n"
                               "[drive host]\non = sata\nhost-disk = yes\n"
                               "[board meter]\non = r:4\nreadings = 1 2 3\n",
                               error);
    ASSERT_TRUE(s) << error;
    sim::ScopedSimFixture installed(s->Fixture());

    // The fail rule hits the first matching command. Once it is spent, it lets the next one
    // through.
    EXPECT_FALSE(Identify("sim:failing").Good());
    EXPECT_TRUE(Identify("sim:failing").Good()); // times=1

    // vanish-after = 2 lets two commands through. The third finds the drive gone, so the open
    // fails and Present turns false.
    EXPECT_TRUE(Identify("sim:vanishing").Good());
    EXPECT_TRUE(Identify("sim:vanishing").Good());
    EXPECT_EQ(Identify("sim:vanishing").io, platform::IoStatus::OpenFailed);
    EXPECT_FALSE(s->Drive("vanishing")->Present());

    // no-answer makes even the open fail, with the same status a vanished drive gives.
    EXPECT_EQ(Identify("sim:silent").io, platform::IoStatus::OpenFailed);

    // The host's own disk is never listed; the vanished one has left the list too.
    std::vector<platform::DiskDrive> drives;
    ASSERT_TRUE(platform::CurrentDiskSource().ListDiskDrives(drives));
    for (const auto& d : drives) {
        EXPECT_NE(d.diskId, "host");
        EXPECT_NE(d.diskId, "vanishing");
    }
    // The board section builds a board that can be found by name. Its readings are not used here.
    ASSERT_TRUE(s->Board("meter"));
}

// A drive on the shelf is on no port and answers nothing until a test puts it into one.
TEST_F(ScenarioTest, ShelfDrivesWaitOnTheCart) {
    std::string error;
    // on = shelf builds the drive without giving it a port.
    auto s = sim::LoadScenario("[root r]\nports = 1\n[drive spare]\non = shelf\nserial = SPARE1\n", error);
    ASSERT_TRUE(s) << error;
    sim::ScopedSimFixture installed(s->Fixture());
    std::vector<platform::DiskDrive> drives;
    ASSERT_TRUE(platform::CurrentDiskSource().ListDiskDrives(drives));
    // The only port is empty, so no disk is listed and the spare's path cannot be opened.
    EXPECT_TRUE(drives.empty());
    EXPECT_EQ(Identify("sim:spare").io, platform::IoStatus::OpenFailed);
    // Insert puts the named shelf drive into port 1 of hub r. After that, the drive answers and is
    // listed.
    ASSERT_TRUE(s->Fixture().Insert(s->Hub("r"), 1, "spare"));
    EXPECT_TRUE(Identify("sim:spare").Good());
    ASSERT_TRUE(platform::CurrentDiskSource().ListDiskDrives(drives));
    EXPECT_EQ(drives.size(), 1u);
}

TEST_F(ScenarioTest, FaultOptionsFillTheRule) {
    std::string error;
    // The rule covers LBAs 0x10 to 0x1F, reads only. It lets the first match through and then hits
    // twice.
    auto s = sim::LoadScenario("[root r]\nports = 1\n[drive d]\non = r:1\n"
                               "fault = medium-error lba 0x10-0x1F dir=read skip=1 times=2\n",
                               error);
    ASSERT_TRUE(s) << error;
    sim::ScopedSimFixture installed(s->Fixture());
    s->Drive("d")->SetMode(sim::ControllerMode::SystemFw);
    // READ DMA EXT of LBA 0x10 through ATA PASS-THROUGH(16): the first passes (skip=1), then two fail.
    auto read = [] {
        return Send("sim:d", {0x85, 0x0D, 0x0E, 0, 0, 0, 1, 0, 0x10, 0, 0, 0, 0, 0xE0, 0x25, 0}, XferDir::In, {}, 512);
    };
    EXPECT_TRUE(read().Good());
    EXPECT_FALSE(read().Good());
    EXPECT_FALSE(read().Good());
    // The fourth read passes because times=2 is used up.
    EXPECT_TRUE(read().Good());
}

TEST(ScenarioErrors, MalformedScenariosNameTheirLine) {
    const std::string root = "[root r]\nports = 2\n"; // lines 1-2
    struct Case {
        std::string text;
        std::string error;
    } cases[] = {
        {"ports = 2\n", "line 1: a key before the first section"},
        {"[root r\n", "line 1: a section line must end with ']'"},
        {"[root]\n", "line 1: a section line is [KIND NAME]"},
        {"[disk d]\n", "line 1: unknown section kind 'disk'"},
        {"[root bad/name]\nports = 1\n", "line 1: a name is 1 to 32"},
        {"[root r]\n", "line 1: [root r] needs 'ports'"},
        {"[root r]\nports = 65\n", "line 2: ports must be a number from 1 to 64, not '65'"},
        {"[root r]\nports = 0x\n", "line 2: ports must be a number"},
        {"[root r]\nports = -1\n", "line 2: ports must be a number"},
        {"[root r]\nports = 99999999999999999999999\n", "line 2: ports must be a number"},
        {"[root r]\nports = 2\nports = 3\n", "line 3: key 'ports' given twice"},
        {"[root r]\nports = 2\ncolour = red\n", "line 3: unknown key 'colour' in [root r]"},
        {"[root r]\nports = 2\nkind = usb4\n", "line 3: kind must be usb2, usb3 or usb1.1"},
        {"[root r]\nports 2\n", "line 2: expected [KIND NAME] or KEY = VALUE"},
        {"[root r]\n = 2\n", "line 2: a key is missing before '='"},
        {root + "[drive d]\non = r:3\n", "line 4: the port of hub 'r' must be a number from 1 to 2, not '3'"},
        {root + "[drive d]\non = x:1\n", "line 4: no hub named 'x' above this line"},
        {root + "[drive d]\non = r:1\nresult-run = 0\n", "line 5: block must be a number"},
        {root + "[drive d]\non = r:1\nresult-run = 9 map 1 2\n", "line 5: result-run = BLOCK [map P0 .. P19]"},
        {root + "[drive d]\non = r:1\nbad-per-mille = 1000\nresult-run = 9\n",
         "line 6: result-run: the block is a factory bad block"},
        {root + "[drive d]\non = r\n", "line 4: on must be HUB:PORT, sata or shelf"},
        {root + "[drive d]\non = shelf\nfront = sata-port\n", "line 5: a drive on the shelf goes into a USB port"},
        {root + "[drive d]\non = shelf\nvanish-after = 3\n", "line 5: vanish-after applies to a drive on a port"},
        {root + "[hub h]\non = shelf\nports = 2\n", "line 4: on must be HUB:PORT"},
        {root + "[hub h]\non = sata\nports = 2\n", "line 4: on must be HUB:PORT"},
        {root + "[drive d]\non = r:1\n[device k]\non = r:1\n", "line 6: port 1 of hub 'r' is taken by 'd'"},
        {root + "[drive r]\non = r:1\n", "line 3: the name 'r' is already used"},
        {root + "[drive d]\non = r:1\nmode = turbo\n", "line 5: mode must be loader, secured-loader"},
        {root + "[drive d]\non = sata\nfront = sata-bridge\n", "line 5: a drive on a host SATA port has front"},
        {root + "[drive d]\non = sata\nbridge = 7\n", "line 5: bridge applies to sata-bridge"},
        {root + "[drive d]\non = r:1\nflash = nand\n", "line 5: no flash named 'nand' above this line"},
        {root + "[drive d]\non = r:1\nserial = 123456789012345678901\n", "line 5: serial must be 1 to 20"},
        {root + "[drive d]\non = r:1\nmodel = caf\xc3\xa9\n", "line 5: model must be printable ASCII"},
        {root + "[drive d]\non = r:1\nhost-disk = true\n", "line 5: host-disk must be yes or no"},
        {root + "[drive d]\non = r:1\nfault = fail\n", "line 5: fault: needs an action and what it matches"},
        {root + "[drive d]\non = r:1\nfault = explode any\n", "line 5: fault: unknown action 'explode'"},
        {root + "[drive d]\non = r:1\nfault = fail ata\n", "line 5: fault: ata needs a code"},
        {root + "[drive d]\non = r:1\nfault = fail ata 0x100\n", "line 5: the code must be a number from 0 to 255"},
        {root + "[drive d]\non = r:1\nfault = fail lba 9-3\n", "line 5: the last LBA must be a number from 9"},
        {root + "[drive d]\non = r:1\nfault = fail lba 9\n", "line 5: fault: lba needs a range FIRST-LAST"},
        {root + "[drive d]\non = r:1\nfault = fail any ms=3\n", "line 5: fault: option 'ms' does not apply here"},
        {root + "[drive d]\non = r:1\nfault = fail any times=1 times=2\n", "line 5: fault: times given twice"},
        {root + "[drive d]\non = r:1\nfault = fail any dir=up\n", "line 5: fault: dir must be read or write"},
        {root + "[flash f]\nid = 1 2 3\n", "line 4: id must be six bytes"},
        {root + "[flash f]\npage-kb = 64\n", "line 4: page-kb must be a number from 1 to 32"},
        {root + "[board b]\non = r:1\nreadings = 1 2\n", "line 5: readings must be three numbers"},
        {root + "[board b]\non = r:1\nvendor = VERYLONGNAME\n", "line 5: vendor must be 1 to 8 characters"},
        {root + "[device k]\non = r:1\nusb11 = maybe\n", "line 5: usb11 must be yes or no"},
        {"[root r]\nports = 2\x01\n", "line 2: the line holds a control character"},
        {"[root r]\n" + std::string(1100, '#') + "\n", "line 2: the line is longer than 1024 characters"},
    };
    for (const Case& c : cases) {
        std::string error;
        // Every case must give no scenario at all, not a partly built one.
        EXPECT_EQ(sim::LoadScenario(c.text, error), nullptr) << c.text;
        // rfind at 0 returning 0 means the message starts with the expected text. An entry can
        // therefore give only the front of a longer message, as 'a name is 1 to 32' does.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << "got: " << error << "\nwanted: " << c.error;
    }
}

TEST(ScenarioErrors, LimitsOnSizeAndDepth) {
    std::string error;
    // One byte over the size limit is refused with a message that names no line.
    EXPECT_EQ(sim::LoadScenario(std::string(sim::kScenarioMaxBytes + 1, '#'), error), nullptr);
    EXPECT_EQ(error.rfind("the scenario is larger than", 0), 0u);

    // Hubs chained six deep below the root hub.
    std::string text = "[root h0]\nports = 1\n";
    for (int i = 1; i <= 6; ++i)
        text += "[hub h" + std::to_string(i) + "]\non = h" + std::to_string(i - 1) + ":1\nports = 1\n";
    EXPECT_EQ(sim::LoadScenario(text, error), nullptr);
    EXPECT_EQ(error, "line 18: hubs may be at most 5 deep");

    std::string drives = "[root r]\nports = 64\n";
    for (int i = 0; i < sim::kScenarioMaxDrives + 1; ++i)
        drives += "[drive d" + std::to_string(i) + "]\non = sata\n";
    EXPECT_EQ(sim::LoadScenario(drives, error), nullptr);
    EXPECT_EQ(error, "line 259: more than 128 drives");

    std::string flashes;
    for (int i = 0; i < sim::kScenarioMaxFlashes + 1; ++i)
        flashes += "[flash f" + std::to_string(i) + "]\n";
    EXPECT_EQ(sim::LoadScenario(flashes, error), nullptr);
    EXPECT_EQ(error, "line 65: more than 64 flash sections");
}

TEST(ScenarioErrors, FileErrorsNameTheFile) {
    testsupport::TempDir dir;
    std::string error;
    // A file that cannot be read gives 'cannot be read', prefixed with its path.
    EXPECT_EQ(sim::LoadScenarioFile(dir / "missing.scenario", error), nullptr);
    EXPECT_EQ(error, (dir / "missing.scenario").string() + ": cannot be read");
    testsupport::WriteFile(dir / "bad.scenario", "# a comment\r\n\r\n[root r]\r\nports = none\r\n");
    EXPECT_EQ(sim::LoadScenarioFile(dir / "bad.scenario", error), nullptr);
    EXPECT_EQ(error, (dir / "bad.scenario").string() + ": line 4: ports must be a number from 1 to 64, not 'none'");
}

} // namespace
