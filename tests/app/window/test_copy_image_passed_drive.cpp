// Copy Image ticked: only the drive that passed is formatted and copied onto. Two ports, one
// behind a SATA bridge and one behind the vendor bridge (type 10, whose path reads no serial),
// get their drives swapped for others after their workers ended: before the batch's jump into
// system firmware, before or during their format scripts, between their format scripts and the
// station's cre.txt, between their format and their mount, or between their copy and the
// station's set.txt. Each fails I00 with the reason; no vendor command, script or mount reaches
// the drive put in, whose bytes stay as they were. A station script that would have served a
// drive that left does not run, and every other port it serves fails naming that port; else the
// two other ports are copied. The automatic start counts those ports as changed: their drives were
// pulled after their workers ended.
#include "drive_swap_fixture.h"
#include "sim/sim_transcript.h"
#include "support/loader_bridge_drives.h"
#include "support/temp_dir.h"

#include <QListWidget>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;

enum class SwapAt {
    BeforeTheJump,
    BeforeItsFormat,       // port 2 before its diskf.sh, port 1 between its diskf.sh and diskset.sh
    DuringTheFormat,       // port 2 during its format, port 1 between its diskset.sh and cre.txt
    BetweenFormatAndCre,   // both between their diskset.sh and cre.txt
    BetweenFormatAndMount, // both during cre.txt
    BetweenCopyAndSet,     // both copied, before set.txt
};

class PassedDriveCopyTest : public DriveSwapTest, public ::testing::WithParamInterface<SwapAt> {
protected:
    // Ports 1 and 3 behind SATA bridges, 2 and 4 behind the vendor bridge, every drive in its GDP
    // program with system firmware in flash; on the cart drives of each kind with a serial of
    // their own (n0, n2 behind SATA bridges, n1, n3 behind the vendor bridge), n0 blank in its
    // loader (a jump into system firmware would reach it), the others in their system firmware.
    PassedDriveCopyTest() {
        std::string text = SystemFirmwareBridgeDrives(4);
        for (const char* d : {"[drive d1]", "[drive d3]"}) {
            const std::size_t at = text.find("front = sata-bridge\nbridge = 7\n", text.find(d));
            text.replace(at, 31, "front = vendor-bridge\n");
        }
        for (int n = 0; n < 4; ++n)
            text += "[drive n" + std::to_string(n) +
                    "]\non = shelf\nfront = " + (n % 2 == 0 ? "sata-bridge\nbridge = 7" : "vendor-bridge") +
                    (n == 0 ? "\nmode = loader" : "\nmode = system") +
                    "\nflash = wbg\nmodel = Dravo SSD 256GB\nserial = VDN000000000000000" + std::to_string(n) +
                    "\nseed = " + std::to_string(40 + n) + "\n";
        UseScenario(text, "h1");
        host_ = {true, 0u, false};
        SetKeys(Home() / "MPTOOL.ini", {{"EnCopyImage", "1"}, {"EnAutoTest", "4"}});
        // The station's scripts: diskf.sh has the disk its node names given a new partition (by
        // the agent below; its request is whole once it has its name) and notes the node for the
        // station's scripts, diskpart.sh has every noted node written (by the agent) and
        // xcopy.sh waits for the agent, xcopy.sh copies.
        const std::string head = "#!/bin/sh\nd=\"$(dirname \"$0\")\"\necho \"$(basename \"$0\") $*\" >> "
                                 "\"$d/scripts.log\"\n";
        const std::string wait = "i=0\nwhile [ ! -e \"$d/agent/$b.done\" ] && [ $i -lt 400 ]; do sleep 0.05; "
                                 "i=$((i+1)); done\nrm -f \"$d/agent/$b.done\"\n";
        Write("diskf.sh", head +
                              "echo \"$1\" >> \"$d/station.nodes\"\n"
                              "b=\"$(basename \"$1\")\"\nmkdir -p \"$d/agent\"\nprintf '%s' \"$1\" > "
                              "\"$d/agent/$b.part\"\nmv \"$d/agent/$b.part\" \"$d/agent/$b.req\"\n" +
                              wait);
        Write("diskset.sh", head);
        Write("diskpart.sh",
              head + "b=\"$(basename \"$1\")\"\nmkdir -p \"$d/agent\"\n: > \"$d/agent/$b.req\"\n" + wait);
        Write("xcopy.sh", head +
                              "cp -R \"$1\"/. \"$2\"/ || exit 4\nb=\"$(basename \"$2\")\"\nmkdir -p \"$d/agent\"\n"
                              ": > \"$d/agent/$b.req\"\n" +
                              wait);
        fs::create_directories(Home() / "copy");
        testsupport::WriteFile(Home() / "copy" / "image.txt", "image");
        agent_.setInterval(2);
        QObject::connect(&agent_, &QTimer::timeout, [this] { Serve(); });
        agent_.start();
    }
    void Write(const char* name, const std::string& body) {
        std::ofstream(Home() / name) << body;
        fs::permissions(Home() / name, fs::perms::owner_all);
    }
    // A format's request gives the drive its node names a partition (whichever drive that is); the
    // partition script's request runs atCre_ first.
    void Serve() {
        std::error_code ec;
        if (!fs::is_directory(Home() / "agent", ec))
            return;
        for (const auto& e : fs::directory_iterator(Home() / "agent", ec)) {
            if (e.path().extension() != ".req")
                continue;
            const std::string node = testsupport::ReadFile(e.path());
            if (e.path().stem() == "cre.txt" || e.path().stem() == "set.txt") {
                WriteStationNodes();
                if (e.path().stem() == "cre.txt" && atCre_) // once the script has written its disks
                    std::exchange(atCre_, nullptr)();
            } else if (e.path().stem().string().rfind("Port_", 0) == 0) {
                if (e.path().stem() == "Port_3" && atCopy3_)
                    std::exchange(atCopy3_, nullptr)();
            } else {
                for (const std::string& drive : scenario_->DriveNames()) {
                    if (scenario_->Fixture().DiskNode("sim:" + drive) != node)
                        continue;
                    scenario_->Fixture().AddPartition(drive, 1, 2048, 8192, 0x83);
                    if (!swapAtFormatOf_.empty() && drive == swapAtFormatOf_) {
                        swapAtFormatOf_.clear();
                        SwapPorts1And2();
                    }
                    break; // one disk per request
                }
            }
            fs::remove(e.path(), ec);
            testsupport::WriteFile(fs::path(e.path()).replace_extension(".done"), "");
        }
    }
    // A station script writes each disk diskf.sh was given, by its node, whichever drive holds it
    // now (a mark in a sector ahead of the partition).
    void WriteStationNodes() {
        std::stringstream nodes(testsupport::ReadFile(Home() / "station.nodes"));
        for (std::string node; std::getline(nodes, node);)
            for (const std::string& drive : scenario_->DriveNames())
                if (scenario_->Fixture().DiskNode("sim:" + drive) == node)
                    scenario_->Drive(drive)->WriteSectors(40, std::vector<uint8_t>(512, 0x5A));
    }
    // The operator swaps ports 1 and 2 for the cart's drives, whose state is noted first.
    void SwapPorts1And2() {
        for (const char* d : {"n0", "n1"}) {
            pages_[d] = scenario_->Drive(d)->WrittenPageCount();
            sectors_[d] = scenario_->Drive(d)->ReadSectors(0, 64);
            scenario_->Drive(d)->ClearTranscript();
        }
        ASSERT_NO_FATAL_FAILURE(Swap(1, "n0"));
        ASSERT_NO_FATAL_FAILURE(Swap(2, "n1"));
    }
    // Nothing reached the drive put in: no vendor command, its pages and sectors as they were.
    void ExpectUntouched(const char* d) {
        SCOPED_TRACE(d);
        for (const sim::TranscriptEntry& e : scenario_->Drive(d)->Transcript())
            EXPECT_FALSE(e.hasVendor) << "vendor opcode " << int(e.vendorOpcode);
        EXPECT_EQ(scenario_->Drive(d)->WrittenPageCount(), pages_[d]);
        EXPECT_EQ(scenario_->Drive(d)->ReadSectors(0, 64), sectors_[d]);
        EXPECT_TRUE(scenario_->Fixture().PartitionFiles(d, 1).empty());
    }

    QTimer agent_;
    std::function<void()> atCre_;
    std::function<void()> atCopy3_; // once port 3's copy is done
    std::string swapAtFormatOf_;    // the drive whose format swaps ports 1 and 2 once it is done
    std::map<std::string, std::size_t> pages_;
    std::map<std::string, std::vector<uint8_t>> sectors_;
};

TEST_P(PassedDriveCopyTest, OnlyTheDriveThatPassedIsFormattedAndCopiedOnto) {
    auto form = LineForm();
    KeepConsole(*form);
    TickOnly(*form, {"Bus Interface Test", "Copy Image"});
    ASSERT_EQ(gPortDevInfo[1].nChipType, 10);
    ASSERT_EQ(gPortDevInfo[3].nChipType, 10);
    if (GetParam() == SwapAt::BeforeTheJump) {
        // Port 3's worker is held at its start: ports 1 and 2 are swapped once their workers ended.
        HoldAt("d2", 0x82);
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
        ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1 && WorkDone(*form, 0) && WorkDone(*form, 1); }));
        ASSERT_NO_FATAL_FAILURE(SwapPorts1And2());
        clock_.Release();
    } else {
        // Port 2's format is done when port 1 has had its format scripts: port 1 is swapped before
        // its mount, port 2 before its second format script; or both before their mounts.
        switch (GetParam()) {
        case SwapAt::BeforeItsFormat:
            swapAtFormatOf_ = "d0";
            break;
        case SwapAt::DuringTheFormat:
            swapAtFormatOf_ = "d1";
            break;
        case SwapAt::BetweenFormatAndCre:
            swapAtFormatOf_ = "d2";
            break;
        case SwapAt::BetweenCopyAndSet:
            atCopy3_ = [this] { SwapPorts1And2(); };
            break;
        default:
            atCre_ = [this] { SwapPorts1And2(); };
        }
        form->findChild<QAbstractButton*>("ExecuteButton")->click();
    }
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    QCoreApplication::processEvents();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    EXPECT_EQ(atCre_, nullptr);
    EXPECT_EQ(atCopy3_, nullptr);
    EXPECT_EQ(swapAtFormatOf_, "");

    const std::string left = "(I00) Copy Image Fail (the drive that passed left before its copy)";
    for (int p : {0, 1}) {
        EXPECT_EQ(ResultLine(p).rfind("FAIL", 0), 0u) << ResultLine(p);
        EXPECT_NE(ResultLine(p).find(left), std::string::npos) << ResultLine(p);
    }
    // Ports 3 and 4 are copied, or a station script that was to serve them with ports 1 and 2
    // (whose port scripts were given their nodes) did not run.
    const SwapAt at = GetParam();
    const bool stationScriptHeld = at != SwapAt::BeforeTheJump;
    const std::map<std::string, std::string> image = {{"image.txt", "image"}};
    for (int p : {2, 3}) {
        if (stationScriptHeld) {
            EXPECT_NE(ResultLine(p).find("(I00) Copy Image Fail (the station's partition script did not run: port 1's "
                                         "drive left)"),
                      std::string::npos)
                << ResultLine(p);
        } else {
            EXPECT_EQ(ResultLine(p).rfind("PASS", 0), 0u) << ResultLine(p);
            EXPECT_EQ(scenario_->Fixture().PartitionFiles(p == 2 ? "d2" : "d3", 1), image);
        }
    }
    ExpectUntouched("n0");
    ExpectUntouched("n1");
    const std::string log = testsupport::ReadFile(Home() / "scripts.log");
    // Each format script that ran, cre.txt, the copies, set.txt.
    const std::map<SwapAt, int> lines = {
        {SwapAt::BeforeTheJump, 4 + 4},   {SwapAt::BeforeItsFormat, 5},           {SwapAt::DuringTheFormat, 7},
        {SwapAt::BetweenFormatAndCre, 8}, {SwapAt::BetweenFormatAndMount, 8 + 3}, {SwapAt::BetweenCopyAndSet, 8 + 5},
    };
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), lines.at(at)) << log;
    EXPECT_EQ(log.find("cre.txt") != std::string::npos,
              at == SwapAt::BeforeTheJump || at == SwapAt::BetweenFormatAndMount || at == SwapAt::BetweenCopyAndSet)
        << log;
    EXPECT_EQ(log.find("set.txt") != std::string::npos, !stationScriptHeld) << log;

    // The automatic start: ports 1 and 2 were swapped after their workers ended (their turn in the
    // batch aside), so they count as changed; once ports 3 and 4 are swapped too the next lot is
    // armed, and no port says it waits.
    ASSERT_EQ(g_nPortConnectedNum, 4);
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    const qsizetype from = console_.size();
    for (int port : {3, 4}) {
        ASSERT_TRUE(scenario_->Fixture().Remove(Front(), port));
        QCoreApplication::processEvents();
    }
    ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 3, "n2"));
    ASSERT_TRUE(scenario_->Fixture().Insert(Front(), 4, "n3"));
    QCoreApplication::processEvents();
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    EXPECT_EQ(console_.mid(from).filter("the automatic start waits"), QStringList{});
}

INSTANTIATE_TEST_SUITE_P(Window, PassedDriveCopyTest,
                         ::testing::Values(SwapAt::BeforeTheJump, SwapAt::BeforeItsFormat, SwapAt::DuringTheFormat,
                                           SwapAt::BetweenFormatAndCre, SwapAt::BetweenFormatAndMount,
                                           SwapAt::BetweenCopyAndSet),
                         [](const auto& i) {
                             switch (i.param) {
                             case SwapAt::BeforeTheJump:
                                 return "BeforeTheJump";
                             case SwapAt::BeforeItsFormat:
                                 return "BeforeItsFormat";
                             case SwapAt::DuringTheFormat:
                                 return "DuringTheFormat";
                             case SwapAt::BetweenFormatAndCre:
                                 return "BetweenFormatAndCre";
                             case SwapAt::BetweenFormatAndMount:
                                 return "BetweenFormatAndMount";
                             default:
                                 return "BetweenCopyAndSet";
                             }
                         });

} // namespace
