// The automatic start (EnAutoTest=3) with Copy Image ticked: a drive taken out after its port's
// worker ended is no longer the lot's, whether the copy batch has reached it yet or has copied it
// already. Drives swapped as their ports finish (one before the batch reaches it, one after its own
// copy while the batch goes on, one after the run) start the next lot once, untouched, and no line
// says a drive was not taken out. (The first two fail their copy: a drive is done only once its
// gauge reads 100, after the station's set.txt.) Every drive is read by IDENTIFY after every lot.
#include "auto_start_fixture.h"
#include "support/loader_bridge_drives.h"

#include <fstream>

namespace {

namespace fs = std::filesystem;

class AutoStartCopyImageTest : public AutoStartTest {
protected:
    // Drives d0 .. d2 on ports 1 to 3 and c0 .. c2 on the cart, each in its GDP program with system
    // firmware in flash (a drive from the cart comes up in that firmware), each with its own serial.
    AutoStartCopyImageTest() {
        std::string text = LoaderBridgeDrives(3);
        for (int d = 0; d < 3; ++d) {
            const std::string head = "[drive d" + std::to_string(d) + "]";
            const std::size_t at = text.find("mode = loader\n", text.find(head));
            text.replace(at, 14,
                         "mode = gdp\nflash-firmware = system\nmodel = Dravo SSD 256GB\nserial = VDD00000000000000" +
                             std::to_string(d) + "\n");
            text += "[drive c" + std::to_string(d) +
                    "]\non = shelf\nfront = sata-bridge\nbridge = 7\nmode = system\nflash-firmware = system\n"
                    "flash = wbg\nmodel = Dravo SSD 256GB\nserial = VDC00000000000000" +
                    std::to_string(d) + "\nseed = " + std::to_string(70 + d) + "\n";
        }
        UseScenario(text, "h1");
        NoteDrives();
        host_ = {true, 0u, false};
        in_ = {{1, "d0"}, {2, "d1"}, {3, "d2"}};
        SetKeys(Home() / "MPTOOL.ini", {{"EnCopyImage", "1"}});
        // The station's scripts: diskf.sh has its disk given a partition and xcopy.sh asks before it
        // copies, each through the agent below (a request is whole once it has its name).
        const std::string head = "#!/bin/sh\nd=\"$(dirname \"$0\")\"\n";
        const auto ask = [](const std::string& name, const std::string& ext) {
            return "b=\"" + name + "\"\nmkdir -p \"$d/agent\"\nprintf '%s' \"$1\" > \"$d/agent/$b.part\"\n" +
                   "mv \"$d/agent/$b.part\" \"$d/agent/$b." + ext +
                   "\"\ni=0\nwhile [ ! -e \"$d/agent/$b.done\" ] && [ $i -lt 400 ]; do sleep 0.05; "
                   "i=$((i+1)); done\nrm -f \"$d/agent/$b.done\"\n";
        };
        Write("diskf.sh", head + ask("$(basename \"$1\")", "req"));
        Write("diskset.sh", head);
        Write("diskpart.sh", head);
        Write("xcopy.sh", head + ask("x$$", "copy") + "cp -R \"$1\"/. \"$2\"/ || exit 4\n");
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
    // A format's request gives the disk its node names a partition; a copy's request runs the
    // test's step for that copy (by its number in the test) first.
    void Serve() {
        std::error_code ec;
        if (!fs::is_directory(Home() / "agent", ec))
            return;
        for (const auto& e : fs::directory_iterator(Home() / "agent", ec)) {
            const fs::path ext = e.path().extension();
            if (ext != ".req" && ext != ".copy")
                continue;
            if (ext == ".copy") {
                if (const auto step = atCopy_.find(++copies_); step != atCopy_.end())
                    step->second();
            } else {
                const std::string node = testsupport::ReadFile(e.path());
                for (const std::string& drive : scenario_->DriveNames()) {
                    if (scenario_->Fixture().DiskNode("sim:" + drive) == node) {
                        scenario_->Fixture().AddPartition(drive, 1, 2048, 8192, 0x83);
                        break;
                    }
                }
            }
            fs::remove(e.path(), ec);
            testsupport::WriteFile(fs::path(e.path()).replace_extension(".done"), "");
        }
    }
    // The lines since the from-th that say why the automatic start waits.
    QStringList Waits(qsizetype from = 0) const { return console_.mid(from).filter("the automatic start waits"); }

    QTimer agent_;
    int copies_ = 0;
    std::map<int, std::function<void()>> atCopy_;
};

TEST_F(AutoStartCopyImageTest, DrivesSwappedAsTheirPortsFinishStartTheNextLotOnce) {
    auto form = LineForm();
    KeepConsole(*form);
    TickOnly(*form, {"Bus Interface Test", "Copy Image"});
    ASSERT_EQ(gZQGlobal.bAutoExecute, 1);
    // Port 3's worker is held at its start: port 1's drive is swapped once its worker ended, before
    // the batch (which waits for every worker) reaches it.
    HoldAt("d2", 0x82);
    form->AutoTestTimerTimer();
    ASSERT_TRUE(ProcessUntil([&] { return clock_.Waiting() == 1 && WorkDone(*form, 0) && WorkDone(*form, 1); }));
    ASSERT_NO_FATAL_FAILURE(SwapIn(1, "c0"));
    // Port 2's drive is swapped after its own copy, while the batch goes on with port 3's.
    atCopy_[2] = [this] { ASSERT_NO_FATAL_FAILURE(SwapIn(2, "c1")); };
    clock_.Release();
    ASSERT_TRUE(ProcessUntil([&] { return form->bRunInProgress == 0; }, kWholeRunMs));
    QCoreApplication::processEvents();
    ASSERT_TRUE(ProcessUntil([&] { return !form->PassInProgress(); }));
    ASSERT_EQ(copies_, 2);
    ASSERT_EQ(DailyLogLines().size(), 3u);
    // A drive taken out after its copy but before the station's set.txt (its gauge still short of
    // 100) is no copy, and set.txt does not run for the others.
    EXPECT_NE(ResultLine(1).find("(I00) Copy Image Fail (the drive that passed left before its copy)"),
              std::string::npos)
        << ResultLine(1);
    EXPECT_NE(ResultLine(2).find("(the station's partition script did not run: port 2's drive left)"),
              std::string::npos)
        << ResultLine(2);
    AfterLot();
    // Only port 3 keeps its drive: the pass after the run waits for it alone. Swapped, its pass
    // arms the next lot.
    EXPECT_EQ(gZQGlobal.bAutoExecute, 0);
    EXPECT_EQ(Waits(), QStringList{"Port(3): the automatic start waits: it still holds the last lot's drive (its "
                                   "drive was not taken out since its work ended)"});
    const qsizetype from = console_.size();
    ASSERT_NO_FATAL_FAILURE(SwapIn(3, "c2"));
    ASSERT_NO_FATAL_FAILURE(Settle(*form, 1500));
    EXPECT_EQ(gZQGlobal.bAutoExecute, 1);
    ASSERT_NO_FATAL_FAILURE(Tick(*form));
    EXPECT_EQ(DailyLogLines().size(), 6u);
    AfterLot();
    ASSERT_NO_FATAL_FAILURE(NoFurtherRun(*form));
    EXPECT_EQ(Waits(from), QStringList{});
    ExpectEveryDriveItsOwn();
}

} // namespace
