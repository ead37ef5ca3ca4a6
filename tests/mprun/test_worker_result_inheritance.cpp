// The MP worker's result-block inheritance on a simulated drive that carries an earlier
// burn-in's results: the drive's result blocks reach the port's row of the program-wide
// table at once, the RDT mode accepts the drive through the real mark reader, and a failed
// mark ends the run with that reader's answer. With Auto Save All Disk Result, a drive lost
// during the save-all, or a STOP pressed while it reads, counts its RDT result as failed and
// leaves a folder that says so.
#include "mprun/port_worker.h"
#include "mprun/worker_registry.h"
#include "platform/pass_through.h"
#include "platform/stop.h"
#include "records/records.h"
#include "results/rdt_mark_result.h"
#include "results/result_drive_fixture.h"
#include "results/result_folder.h"
#include "support/drive_cuts.h"
#include "support/folder_files.h"
#include "support/temp_dir.h"
#include "tableformat/result_page_layout.h"
#include "zavuv/port_buffers.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <ctime>
#include <functional>
#include <unistd.h>

namespace {

using namespace result_test;

// STOP pressed while a request is under way: once the drive has received `at` requests, the
// port's stop flag is raised (the request under way is answered, every later one fails unsent).
class StopAtRequest : public platform::DeviceBackend {
public:
    StopAtRequest(platform::DeviceBackend& inner, const sim::SimDrive& drive, int port, std::size_t at)
        : inner_(inner), drive_(drive), port_(port), at_(at) {
        platform::SetSimBackend(this);
        StopWhenDue();
    }
    ~StopAtRequest() override {
        platform::SetSimBackend(&inner_);
        platform::ClearPortStop(port_);
    }
    platform::IoStatus Scsi(const std::string& path, platform::ScsiRequest& req) override {
        const platform::IoStatus s = inner_.Scsi(path, req);
        StopWhenDue();
        return s;
    }
    platform::IoStatus Ata(const std::string& path, platform::AtaRequest& req) override {
        const platform::IoStatus s = inner_.Ata(path, req);
        StopWhenDue();
        return s;
    }
    platform::IoStatus DeviceNumber(const std::string& path, platform::StorageDeviceNumber& out) override {
        return inner_.DeviceNumber(path, out);
    }

private:
    void StopWhenDue() {
        if (drive_.RequestCount() >= at_)
            platform::RequestPortStop(port_);
    }
    platform::DeviceBackend& inner_;
    const sim::SimDrive& drive_;
    int port_;
    std::size_t at_;
};

class NullUi : public PortWorkerUi {
public:
    void Caption(int, const std::string&) override {}
    void Gauge(int, int) override {}
    void Identifiers(int, const std::string&, const std::string&) override {}
    void Message(int, const std::string& text) override { messages.push_back(text); }
    std::vector<std::string> messages;
};

class WorkerInheritanceTest : public ResultDriveTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AllocPortBuffers()); }
    static void TearDownTestSuite() { FreePortBuffers(); }
    WorkerInheritanceTest() {
        UseGeometry({});
        AP_Flash.wICBlock = kBlocks;
        run = FixtureRun();
        inputs->logPath = dir.path().string() + "/";
        inputs->mesLogRoot = dir.path();
        // The preformat item (row 9) brings the inheritance step; Download stays off.
        AP_INIState.enTestItemIndex[9] = 1;
        inputs->ticked[9] = true;
        inputs->tickedCount = 1;
    }
    ~WorkerInheritanceTest() override { std::memset(AP_RDT_Param.wRsltBlk, 0, sizeof AP_RDT_Param.wRsltBlk); }
    // The whole worker on a fresh GDP drive at `port` whose flash holds `flash` (the burn-in
    // firmware unless a test says), after `cut` prepared it.
    PortRunContext Run(const std::function<void(sim::SimDrive&)>& cut = {}) {
        drive = ResultDriveOn(port, sim::ControllerMode::Gdp, &run, flash);
        if (cut)
            cut(*drive);
        PortRunContext ctx;
        ctx.port = port;
        ctx.settings = std::make_unique<AP_INIState_T>(AP_INIState);
        ctx.inputs = inputs;
        ctx.ui = &ui;
        ctx.burnedSerialNum = "SN0001";
        const platform::PortThreadScope bound(port); // as the run's worker thread is
        EXPECT_EQ(ExecuteThread(ctx), THREAD_EXIT_DONE);
        return ctx;
    }
    void ExpectRowPublished() const {
        for (const auto& die : run.dies)
            EXPECT_EQ(AP_RDT_Param.wRsltBlk[kSata][die.channel][die.ce * geo.luns + die.lun], die.block)
                << int(die.channel) << "/" << int(die.ce);
    }

    testsupport::TempDir dir;
    std::shared_ptr<RunInputs> inputs = std::make_shared<RunInputs>();
    NullUi ui;
    sim::SimResultRun run;
    std::shared_ptr<sim::SimDrive> drive;
    uint8_t port = kSata;
    sim::ControllerMode flash = sim::ControllerMode::RdtSort;
};

TEST_F(WorkerInheritanceTest, AutomaticInheritancePublishesTheDrivesResultBlocks) {
    AP_INIState.enAutoInherit = 1;
    const PortRunContext ctx = Run();
    EXPECT_TRUE(ctx.rsltBlkInherit);
    EXPECT_FALSE(Logged("Check sorting result fail"));
    ExpectRowPublished();
}

TEST_F(WorkerInheritanceTest, RdtInheritanceAcceptsOrRefusesTheDriveByItsMark) {
    AP_INIState.enInheritRDT = 1;
    {
        const PortRunContext ctx = Run();
        EXPECT_TRUE(ctx.rsltBlkInherit);
        EXPECT_FALSE(ctx.mesSortFail);
        ExpectRowPublished();
    }
    // The run found bad blocks over spec: the worker fails with the mark reader's own answer.
    run.flashTestResult = 0x02;
    bus.Detach("sata");
    const PortRunContext ctx = Run();
    std::vector<uint8_t> buffer(4 * 16384, 0);
    const sim::SimResultDie& die = run.dies[1];
    const int answer = VP_GetRDTMarkResult(kSata, buffer, die.channel, die.ce * geo.luns + die.lun, die.block);
    ASSERT_EQ(answer, 77); // P05
    EXPECT_FALSE(ctx.rsltBlkInherit);
    EXPECT_TRUE(ctx.mesSortFail);
    EXPECT_EQ(ctx.errorCode, answer);
}

// The whole worker with Download and Auto Save All Disk Result on the drive whose die 6 is
// factory-NG; the drive leaves the bus, or its GDP program gives way to its burn-in firmware,
// at points spread over the save-all's requests.
class WorkerSaveAllTest : public WorkerInheritanceTest {
protected:
    WorkerSaveAllTest() {
        AP_INIState.enAutoInherit = 1;
        // Download alone: the save-all is its inheritance step.
        AP_INIState.enTestItemIndex[9] = 0;
        inputs->ticked[9] = false;
        AP_INIState.enTestItemIndex[10] = 1;
        inputs->ticked[10] = true;
        inputs->tickedCount = 1;
        inputs->saveDiskResult = true;
        run.dies[6].factoryVerdict = 1;
        gPortDevInfo[kSata].nPortChipConnect = 1; // as discovery found the drive
        gPortDevInfo[kBridge].nPortChipConnect = 1;
    }
    ~WorkerSaveAllTest() override {
        gPortDevInfo[kSata].nPortChipConnect = 0;
        gPortDevInfo[kBridge].nPortChipConnect = 0;
    }
    struct Outcome {
        std::string mes;                        // the port's MES record
        testsupport::FolderFiles folder;        // its save-all folder (empty: none)
        std::vector<sim::TranscriptEntry> sent; // what the worker sent the drive
        int errorCode = 0;
    };
    // The whole worker on a fresh drive that `cut` prepared; the MES record and the folder are
    // taken away again.
    Outcome RunCut(const std::function<void(sim::SimDrive&)>& cut) {
        const PortRunContext ctx = Run(cut);
        Outcome out;
        out.sent = drive->Transcript();
        out.errorCode = ctx.errorCode;
        for (const auto& e : std::filesystem::directory_iterator(dir / "MES_Log"))
            out.mes = testsupport::ReadFile(e.path());
        std::filesystem::remove_all(dir / "MES_Log");
        const std::filesystem::path root = dir / "Sorting_Log";
        if (std::filesystem::is_directory(root))
            for (const auto& e : std::filesystem::directory_iterator(root))
                out.folder = testsupport::FolderContents(e.path());
        std::filesystem::remove_all(root);
        return out;
    }
    // The MES record's port verdict: its Result and ErrorDesc lines.
    static std::string Verdict(const std::string& mes) {
        const std::size_t at = mes.find("\nResult=");
        return at == std::string::npos ? "(none)" : mes.substr(at, mes.find("\nRDT Result=") - at);
    }
    static std::string RdtResult(const std::string& mes) {
        const std::size_t at = mes.find("RDT Result=");
        return at == std::string::npos ? "(none)" : mes.substr(at, mes.find('\r', at) - at);
    }
    // The save-all's requests of a whole run: from its first page read of the result block to
    // its last one's status (a read is four requests on the SATA port: command and data, status
    // command and data; two on the bridge path: the read and the status).
    std::pair<std::size_t, std::size_t> SaveAllRequests(const std::vector<sim::TranscriptEntry>& sent) {
        // A read's vendor block: the tunnel's command sector, or a bridge path's CDB.
        auto resultRead = [](const sim::TranscriptEntry& e) {
            const uint8_t* b = e.outHead.size() > 6 ? e.outHead.data() : e.cdbLen > 6 ? e.cdb.data() : nullptr;
            return e.hasVendor && e.vendorOpcode == 0x89 && b != nullptr && b[5] == 0 && b[6] == 44;
        };
        std::size_t first = sent.size(), last = 0;
        for (std::size_t i = 0; i < sent.size(); ++i)
            if (resultRead(sent[i])) {
                first = std::min(first, i);
                last = i;
            }
        return {first, last + (port == kBridge ? 1 : 3)};
    }
    // A save-all folder that stopped: its marker begins with `firstLine` and holds `why`; the
    // other files are the whole folder's for the dies the marker counts as read.
    void ExpectStoppedFolder(const testsupport::FolderFiles& folder, const testsupport::FolderFiles& whole,
                             const std::string& firstLine, const std::string& why = {}) const {
        ASSERT_EQ(folder.count("Retrieval_Stopped.txt"), 1u);
        testsupport::FolderFiles left = folder;
        const std::string marker = left["Retrieval_Stopped.txt"];
        left.erase("Retrieval_Stopped.txt");
        EXPECT_TRUE(marker.starts_with(firstLine)) << marker;
        EXPECT_NE(marker.find(why), std::string::npos) << marker;
        std::smatch m;
        ASSERT_TRUE(std::regex_search(marker, m, std::regex("Dies read: (\\d) of 8\r\n"))) << marker;
        testsupport::ExpectSaveAllWholeDiesOnly(left, whole, std::stoi(m[1].str()), geo.ces);
    }
    testsupport::ScopedWorkDir work{dir.path()};
};

TEST_F(WorkerSaveAllTest, ADriveLostDuringTheSaveAllCountsItsRdtResultAsFailedAndItsFolderSaysWhere) {
    const Outcome whole = RunCut({});
    ASSERT_EQ(RdtResult(whole.mes), "RDT Result=Fail"); // die 6's factory list is NG
    ASSERT_EQ(whole.folder.count("Retrieval_Stopped.txt"), 0u);
    ASSERT_EQ(testsupport::RowsMatching(whole.folder.at("VDRSLT0001_TotalResult.ms1"), std::regex("^Pass\t")), 8);
    const auto [first, end] = SaveAllRequests(whole.sent);
    const std::size_t last = end - 3;
    ASSERT_LT(first, last);
    const std::size_t serialPass = first + 8 * 4; // the whole-info page of every die first
    const struct {
        const char* name;
        void (*apply)(sim::SimDrive&, std::size_t);
        std::string firstLine, why;
    } kCuts[] = {
        {"the drive leaves the bus", testsupport::DropAfter, "Save-all stopped: the drive stopped answering.\r\n",
         "nor to the check of the drive that followed"},
        {"the GDP program gives way to the burn-in firmware", testsupport::RestartAfter,
         "Save-all stopped: the drive reset.\r\n", "it answered IDENTIFY without the GDP program it ran"},
    };
    for (const auto& cut : kCuts) {
        for (int k = 0; k <= 10; ++k) {
            // Eleven points from the first read of the save-all to the status of its last.
            const std::size_t n = first + (last + 3 - first) * static_cast<std::size_t>(k) / 10;
            SCOPED_TRACE(testing::Message()
                         << cut.name << " after " << n << " requests (save-all " << first << "-" << last + 3 << ")");
            const int counted = Count("RDT result counted as failed: The drive on Port 4 ");
            const Outcome o = RunCut([&](sim::SimDrive& d) { cut.apply(d, n); });
            EXPECT_EQ(RdtResult(o.mes), "RDT Result=Fail");
            // The port's own verdict is the run's: the Download fails at its code blocks, as whole.
            EXPECT_EQ(o.errorCode, whole.errorCode);
            EXPECT_EQ(Verdict(o.mes), Verdict(whole.mes));
            EXPECT_EQ(Count("RDT result counted as failed: The drive on Port 4 "), counted + 1);
            if (n < serialPass) {
                EXPECT_TRUE(o.folder.empty()); // lost in the serial pass: no folder
                continue;
            }
            ExpectStoppedFolder(o.folder, whole.folder, cut.firstLine, cut.why);
        }
    }
}

// STOP pressed while the worker's save-all reads the drive (and before it: at the GDP load,
// in the result-block scan and at its mode query, as STOP right after START can land): the
// save-all ends at the die it was reading, its folder holds the dies read before it and a
// marker that says the run was stopped, and the port's MES record counts its RDT result as
// failed, as the whole save-all does.
TEST_F(WorkerSaveAllTest, AStopDuringTheSaveAllCountsItsRdtResultAsFailedAndItsFolderSaysWhere) {
    const Outcome whole = RunCut({});
    ASSERT_EQ(RdtResult(whole.mes), "RDT Result=Fail");
    const auto [first, end] = SaveAllRequests(whole.sent);
    ASSERT_LT(first + 8 * 4, end);
    const std::size_t serialPass = first + 8 * 4; // the whole-info page of every die first
    // At the worker's GDP load (its save-all never runs), in the result-block scan, at the
    // save-all's mode query, at its first read, then ten points to the status of its last read.
    std::vector<std::size_t> points = {4, first - 8, first - 2, first};
    for (int k = 1; k <= 10; ++k)
        points.push_back(first + (end - first) * static_cast<std::size_t>(k) / 10);
    for (const std::size_t n : points) {
        SCOPED_TRACE(testing::Message() << "STOP at request " << n << " (save-all " << first << "-" << end << ")");
        const char* counting = n < first - 8
                                   ? "RDT result counted as failed: the run was stopped before its save-all read"
                                   : "RDT result counted as failed: The save-all of Port 4 was stopped with its run ";
        const int counted = Count(counting);
        std::optional<StopAtRequest> stop;
        const Outcome o = RunCut([&](sim::SimDrive& d) { stop.emplace(bus, d, kSata, n); });
        stop.reset();
        EXPECT_EQ(RdtResult(o.mes), "RDT Result=Fail");
        EXPECT_NE(o.mes.find("\nResult=Fail\r\n"), std::string::npos) << o.mes;
        EXPECT_EQ(Count(counting), counted + 1);
        if (n < serialPass) {
            EXPECT_TRUE(o.folder.empty()); // stopped in the serial pass: no folder
            continue;
        }
        ExpectStoppedFolder(o.folder, whole.folder, "Save-all stopped: the run was stopped.\r\nLast die read: ");
    }
}

// A failed die whose result block is there but whose verdict the save-all did not read (its
// mark page, die-info record or bad-block table refused once or never written) on a drive that
// still answers: the port's RDT result is no pass, though every die read passed, and the folder
// names the die and why beside the reports of the dies read whole.
TEST_F(WorkerSaveAllTest, ADieWhoseVerdictWasNotReadCountsTheRdtResultAsFailedAndIsNamedInTheFolder) {
    run.dies[6].factoryVerdict = 0;
    const Outcome whole = RunCut({});
    ASSERT_EQ(RdtResult(whole.mes), "RDT Result=Pass");
    const std::size_t first = SaveAllRequests(whole.sent).first;
    int readsBefore = 0; // page reads (two requests each) the worker sent before the save-all's
    for (std::size_t i = 0; i < first; ++i)
        readsBefore += whole.sent[i].hasVendor && whole.sent[i].vendorOpcode == 0x89 ? 1 : 0;
    const struct {
        const char* name;
        std::function<void(sim::SimResultDie&)> die;
        int refusedRead; // the save-all's read refused once, or -1
        const char* why;
    } kCases[] = {
        // The serial pass reads 8 pages, then each die 10: CH1 BK1's mark page is the 41st, its
        // die-info page the 42nd.
        {"its mark page refused once", {}, 8 + 3 * 10 + 2, "the read of its mark page (block 44 page 2) was refused"},
        {"its mark page never written", [](sim::SimResultDie& d) { d.blankPages = {SORTING_MARK_PAGE_NO}; }, -1,
         "its mark page (block 44 page 2) read with a failed status"},
        {"its die-info page refused once",
         {},
         8 + 3 * 10 + 3,
         "the read of its die-info page (block 44 page 16) was refused"},
        {"its die-info page never written", [](sim::SimResultDie& d) { d.blankPages = {SORTING_DIE_INFO_PAGE_NO}; }, -1,
         "its die-info page (block 44 page 16) read with a failed status"},
        {"its bad-block table never written", [](sim::SimResultDie& d) { d.blankPages = {SORTING_BBTABLE_PAGE_NO}; },
         -1, "its bad-block table page (block 44 page 0) read with a failed status"},
    };
    const sim::SimResultRun passing = run;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        run = passing;
        run.dies[3].bResult = 0x02; // the die failed its burn-in
        run.dies[3].badBlockCount = 120;
        if (c.die)
            c.die(run.dies[3]);
        const int counted = Count("RDT result counted as failed: the verdict of CH1 BK1 LUN0 was not read");
        const Outcome o = RunCut([&](sim::SimDrive& d) {
            if (c.refusedRead < 0)
                return;
            sim::FaultRule rule;
            rule.match = sim::FaultMatchKind::VendorOpcode;
            rule.code = 0x89;
            rule.skip = readsBefore + 2 * c.refusedRead;
            rule.times = 1;
            d.AddFault(rule);
        });
        EXPECT_EQ(RdtResult(o.mes), "RDT Result=Fail");
        EXPECT_EQ(Count("RDT result counted as failed: the verdict of CH1 BK1 LUN0 was not read"), counted + 1);
        EXPECT_EQ(o.folder.count("Retrieval_Stopped.txt"), 0u);
        ASSERT_EQ(o.folder.count("VDRSLT0001_TotalResult.ms1"), 1u);
        EXPECT_EQ(testsupport::RowsMatching(o.folder.at("VDRSLT0001_TotalResult.ms1"), std::regex("^Pass\t")), 7);
        EXPECT_EQ(testsupport::RowsMatching(o.folder.at("VDRSLT0001_TotalResult.ms1"), std::regex("^Fail\t")), 0);
        ASSERT_EQ(o.folder.count("Dies_Not_Read.txt"), 1u);
        EXPECT_EQ(o.folder.at("Dies_Not_Read.txt"), std::string("CH1 BK1 LUN0 verdict not read: ") + c.why + "\r\n");
    }
}

// The result-block scan before the save-all fails: the port's RDT result is no pass, and the
// folder the save-all writes (named by the drive's old serial) is marked as a stopped one is.
TEST_F(WorkerSaveAllTest, ASaveAllWhoseResultBlockScanFailedMarksItsFolder) {
    run.dies[6].factoryVerdict = 0;
    const Outcome o = RunCut([](sim::SimDrive& d) {
        sim::FaultRule rule; // the scan's list is refused
        rule.match = sim::FaultMatchKind::VendorOpcode;
        rule.code = 0x48;
        d.AddFault(rule);
    });
    EXPECT_EQ(RdtResult(o.mes), "RDT Result=Fail");
    ASSERT_EQ(o.folder.count("Retrieval_Stopped.txt"), 1u);
    EXPECT_TRUE(o.folder.at("Retrieval_Stopped.txt")
                    .starts_with("Save-all stopped: the drive's result-block scan "
                                 "failed.\r\n"))
        << o.folder.at("Retrieval_Stopped.txt");
    EXPECT_TRUE(Logged("######### - Save all of Port(4): The result-block scan of Port 4 failed: "));
}

// On a bridge path the bridge answers the status query for whatever runs behind it. The GDP
// drive restarts during the save-all into the firmware its flash holds: the burn-in firmware
// (it reads the same pages) at each request of the factory-NG die's pages, the system firmware
// (it refuses every page read) at points over the whole save-all. The port's RDT result is
// never a pass; a drive that refuses the page it gave first is lost, and its folder says so and
// holds whole dies only.
TEST_F(WorkerSaveAllTest, OnABridgePathADriveThatRestartsDuringTheSaveAllIsNoRdtPass) {
    port = kBridge;
    for (const auto fw : {sim::ControllerMode::RdtSort, sim::ControllerMode::SystemFw}) {
        const bool system = fw == sim::ControllerMode::SystemFw;
        SCOPED_TRACE(system ? "into its system firmware" : "into its burn-in firmware");
        flash = fw;
        const Outcome whole = RunCut({});
        ASSERT_EQ(RdtResult(whole.mes), "RDT Result=Fail"); // die 6's factory list is NG
        const auto [first, end] = SaveAllRequests(whole.sent);
        const std::size_t serialPass = first + 8 * 2; // a read is two requests here
        std::vector<std::size_t> points;
        if (system) {
            for (std::size_t k = 0; k <= 12; ++k)
                points.push_back(first + (end - first) * k / 12);
        } else {
            // Every request of die 6's (CH3 BK0) own reads, after the serial pass.
            for (std::size_t i = serialPass; i < end; ++i) {
                const sim::TranscriptEntry& e = whole.sent[i];
                if (e.hasVendor && e.vendorOpcode == 0x89 && e.cdb[3] == 3 && e.cdb[4] == 0) {
                    points.push_back(i);
                    points.push_back(i + 1); // its status query
                }
            }
            ASSERT_EQ(points.size(), 20u);
        }
        for (const std::size_t n : points) {
            SCOPED_TRACE(testing::Message()
                         << "restart after " << n << " requests (save-all " << first << "-" << end << ")");
            const char* lostLine = "RDT result counted as failed: The drive on Port 5 reset (block 44 page ";
            const int counted = Count(lostLine);
            const Outcome o = RunCut([&](sim::SimDrive& d) { testsupport::RestartAfter(d, n); });
            EXPECT_EQ(RdtResult(o.mes), "RDT Result=Fail");
            // Lost once the page read first is there to be read again; in the serial pass, before
            // the folder was made.
            const bool lost = system && n >= first + 2;
            EXPECT_EQ(Count(lostLine), counted + (lost ? 1 : 0));
            if (!lost || n < serialPass) {
                EXPECT_EQ(o.folder.count("Retrieval_Stopped.txt"), 0u);
                continue;
            }
            ExpectStoppedFolder(o.folder, whole.folder,
                                "Save-all stopped: the drive reset.\r\nRefused: the read of block 44 page ",
                                "; block 44 page 15, which it had given before, was refused when read again\r\n");
        }
    }
}

} // namespace

// The save-all cannot keep its folder: something in Sorting_Log's place, a Sorting_Log the run
// may not write (seen only when the test does not run as root), a sub-folder or a report that
// cannot be made. The drive's RDT result is a failure whose log line and message say where,
// whether or not a die of it is factory-NG; a writable folder gives the drive's own result.
TEST_F(WorkerSaveAllTest, ASaveAllThatCannotKeepItsFolderIsAnRdtFailureThatSaysWhere) {
    const std::filesystem::path root = std::filesystem::absolute(dir.path()) / "Sorting_Log";
    // Puts `place` into every folder the save-all may name in the next 30 seconds.
    const auto seed = [&](const std::function<void(const std::filesystem::path&)>& place) {
        const std::time_t now = std::time(nullptr);
        for (std::time_t t = now; t < now + 30; ++t) {
            std::tm local{};
            localtime_r(&t, &local);
            const std::filesystem::path folder = root / ResultFolderName(local, kSata, "VDRSLT0001", {});
            std::filesystem::create_directories(folder);
            place(folder);
        }
    };
    const struct {
        const char* name;
        std::function<void()> block; // empty: a writable folder
        bool needsUser;              // root writes a folder whatever its mode
        std::string why;             // the message's text after "Port 4 could not write "
    } kCases[] = {
        {"a writable folder", {}, false, {}},
        {"a file in Sorting_Log's place", [&] { testsupport::WriteFile(root, "not a folder"); }, false,
         "its result folder: the folder " + root.string() + "/ could not be made; the drive's results were not kept."},
        {"a Sorting_Log the run may not write",
         [&] {
             std::filesystem::create_directory(root);
             std::filesystem::permissions(root, std::filesystem::perms(0555));
         },
         true, "its result folder: the folder " + root.string() + "/"},
        {"a file in Sorting_NG's place",
         [&] { seed([](const std::filesystem::path& f) { testsupport::WriteFile(f / "Sorting_NG", "x"); }); }, false,
         "its result folder: the folder " + root.string() + "/"},
        {"a folder in the total report's place",
         [&] {
             seed([](const std::filesystem::path& f) {
                 std::filesystem::create_directories(f / "VDRSLT0001_TotalResult.ms1");
             });
         },
         false, "1 of its result files in " + root.string() + "/"},
    };
    for (const bool ng : {true, false}) {
        run.dies[6].factoryVerdict = ng ? 1 : 0;
        for (const auto& c : kCases) {
            SCOPED_TRACE(testing::Message() << c.name << (ng ? ", a factory-NG die" : ", every die passed"));
            if (c.needsUser && ::geteuid() == 0)
                continue;
            if (c.block)
                c.block();
            ui.messages.clear();
            const std::string counting =
                "RDT result counted as failed: The save-all of Port 4 could not write " + c.why;
            const int counted = Count(counting);
            const Outcome o = RunCut({});
            if (std::filesystem::is_directory(root))
                std::filesystem::permissions(root, std::filesystem::perms::owner_all);
            std::filesystem::remove_all(root);
            const bool blocked = static_cast<bool>(c.block);
            EXPECT_EQ(RdtResult(o.mes), blocked || ng ? "RDT Result=Fail" : "RDT Result=Pass");
            EXPECT_EQ(Count(counting), counted + (blocked ? 1 : 0));
            if (!blocked) {
                EXPECT_TRUE(ui.messages.empty());
                continue;
            }
            ASSERT_EQ(ui.messages.size(), 1u);
            EXPECT_TRUE(ui.messages[0].starts_with("The save-all of Port 4 could not write " + c.why))
                << ui.messages[0];
        }
    }
}
