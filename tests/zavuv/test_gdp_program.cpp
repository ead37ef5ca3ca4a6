// GDP jobs end to end on the simulated drive: busy polls to the job's own status, the bounded
// and unbounded polls' failure ends with their error report, the stop flag, and the opcodes
// of both port kinds.
#include "devops_fixture.h"
#include "sim/sim_faults.h"
#include "zavuv/gdp_program.h"

#include <functional>

namespace {

using namespace devops_test;
using sim::ControllerMode;
using sim::FaultAction;
using sim::FaultMatchKind;
using sim::FaultRule;

// Builds a rule that matches every vendor command with opcode 0x00. The tests that add it expect
// the "VC GDP_GetReturn" reads to be the ones affected. The action decides whether each read fails
// or comes back garbled.
FaultRule OnGetReturn(FaultAction action) {
    FaultRule r;
    r.match = FaultMatchKind::VendorOpcode;
    r.code = 0x00;
    r.action = action;
    return r;
}

// Adds nothing to DevOpsTest; the GDP tests get their own suite name, and NandSweepTest derives
// from it.
class GdpProgramTest : public DevOpsTest {};

// The loop runs the same expectations on the SATA port and the bridge port, and SCOPED_TRACE(port)
// tags any failure with the port it happened on.
TEST_F(GdpProgramTest, ProgramRunsThroughBusyPollsToItsStatusOnBothPortKinds) {
    for (uint8_t port : {kSata, kBridge}) {
        SCOPED_TRACE(port);
        auto d = Drive(port, ControllerMode::Gdp);
        // Four busy answers and then one final answer give the five GetReturn reads counted below.
        // The result 0x1C set for program 0x03 is what status must hold afterward.
        d->SetProgramBusyPolls(4);
        d->SetProgramResult(0x03, 0x1C);
        // Cleared so the counts and log checks cover only the ExecProg call, not attaching the
        // drive.
        log.clear();
        uint8_t status = 0;
        EXPECT_TRUE(VA_GDP_ExecProg(port, 3, 0x12, &status, true, 0, 0));
        EXPECT_EQ(status, 0x1C); // the caller judges the code
        EXPECT_EQ(Count("VC GDP_GetReturn"), 5);
        EXPECT_TRUE(Logged("VA_GDP_ExecProg : 0x03, nRet=0x01 \n"));
        EXPECT_FALSE(Logged("FAILED"));
    }
}

TEST_F(GdpProgramTest, UnknownProgramSendsNothing) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    uint8_t status = 0x77;
    // Program 4 is refused before anything reaches the drive, so neither a request nor a log line
    // appears.
    EXPECT_FALSE(VA_GDP_ExecProg(kSata, 4, 0, &status, true, 0, 0));
    EXPECT_EQ(d->RequestCount(), 0u);
    EXPECT_TRUE(log.empty());
}

TEST_F(GdpProgramTest, WithoutWaitTheFirstBusyStatusFails) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    uint8_t status = 0;
    // With false in the fifth argument the first busy answer ends the call. That leaves one
    // GetReturn read, status 0xAA and the FAILED line.
    EXPECT_FALSE(VA_GDP_ExecProg(kSata, 7, 0x85, &status, false, 0, 0));
    EXPECT_EQ(status, 0xAA);
    EXPECT_EQ(Count("VC GDP_GetReturn"), 1);
    EXPECT_TRUE(Logged("FAILED(VA_GDP_ExecProg)\r\n"));
}

// Every GetReturn fails, and the expected read count is how many reads each poll makes before it
// gives up: 31 for ExecProg and 61 for the scan and sort-status polls. The FAILED texts are
// matched byte for byte as each function logs them, so their spacing does not follow the function
// names.
TEST_F(GdpProgramTest, BoundedPollsGiveUpOnThe31stAnd61stFailedRead) {
    struct Case {
        const char* name;
        // Each call is wrapped in a lambda so every case keeps its own local output buffers.
        std::function<bool()> run;
        int reads;
        const char* function;
        const char* failed;
    };
    const Case cases[] = {
        {"exec",
         [] {
             uint8_t s;
             return VA_GDP_ExecProg(kSata, 3, 0, &s, true, 0, 0);
         },
         31, "VA_GDP_ExecProg", "FAILED(VA_GDP_ExecProg)\r\n"},
        {"scan",
         [] {
             uint8_t l[512], s;
             return VA_GDP_ScanRsltBlk(kSata, l, &s);
         },
         61, "VA_GDP_ScanRsltBlk", "FAILED(VA GDP_ScanRsltBlk)\r\n"},
        {"status",
         [] {
             // 32 sectors of 512 bytes for the sort-status reply.
             std::vector<uint8_t> b(32 * 512);
             uint8_t s;
             return VA_RDT_SORT_STATUS(kSata, b, &s, true);
         },
         61, "VA_RDT_SORT_STATUS", "FAILED(VA_RDT SORT_STATUS)\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case attaches a new drive, adds the fault and clears the log, so the counts cover
        // only that case's call.
        auto d = Drive(kSata, ControllerMode::Gdp);
        d->AddFault(OnGetReturn(FaultAction::Fail));
        log.clear();
        EXPECT_FALSE(c.run());
        EXPECT_EQ(Count("VC GDP_GetReturn"), c.reads);
        EXPECT_EQ(Count(std::string("FileName = ..\\..\\ZAVuv\\V_Access, Function = ") + c.function + ", Line = "), 1);
        // A failed read is reported with nRet = 2, while a garbled reply in
        // ABadEchoEndsEveryPollAtOnce reports nRet = 3. Each poll writes exactly one such report.
        EXPECT_EQ(Count(", nRet = 2\r\n"), 1);
        EXPECT_EQ(Count(c.failed), 1);
    }
}

TEST_F(GdpProgramTest, BridgePathPollsCountFailedReadsToo) {
    auto d = Drive(kBridge, ControllerMode::Gdp);
    d->AddFault(OnGetReturn(FaultAction::Fail));
    uint8_t status = 0;
    // On the bridge port the failed reads count toward the same limit of 31 as on SATA.
    EXPECT_FALSE(VA_GDP_ExecProg(kBridge, 3, 0, &status, true, 0, 0));
    EXPECT_EQ(Count("VC GDP_GetReturn"), 31);
    EXPECT_EQ(Count("Function = VA_GDP_ExecProg, Line = "), 1);
    EXPECT_TRUE(Logged("FAILED(VA_GDP_ExecProg)\r\n"));
}

TEST_F(GdpProgramTest, SortStatusReportsItsStatusRead) {
    auto d = Drive(kSata, ControllerMode::RdtSort);
    // Buffer and status are preset to 0xEE so the 0 written by a successful status read is
    // visible.
    std::vector<uint8_t> buf(32 * 512, 0xEE);
    uint8_t status = 0xEE;
    EXPECT_TRUE(VA_RDT_SORT_STATUS(kSata, buf, &status, true));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(Commands(*d, 0x4D), 1);
    // A rule on opcode 0x4D, the command counted once above, with its default action; the second
    // status read must then return false.
    FaultRule r;
    r.match = FaultMatchKind::VendorOpcode;
    r.code = 0x4D;
    d->AddFault(r);
    EXPECT_FALSE(VA_RDT_SORT_STATUS(kSata, buf, &status, true));
}

TEST_F(GdpProgramTest, ABadEchoEndsEveryPollAtOnce) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    d->AddFault(OnGetReturn(FaultAction::Garbage));
    uint8_t status = 0;
    // A garbled GetReturn reply ends the poll after one read with no retry, unlike a failed read,
    // which the bounded polls repeat.
    EXPECT_FALSE(VA_GDP_ExecProg(kSata, 2, 0, &status, true, 0, 0));
    EXPECT_EQ(Count("VC GDP_GetReturn"), 1);
    EXPECT_TRUE(Logged("Function = VA_GDP_ExecProg, Line = "));
    EXPECT_TRUE(Logged(", nRet = 3\r\n"));
    // Cleared so the CheckM26N28 check sees only its own report.
    log.clear();
    uint8_t result[512];
    EXPECT_FALSE(VA_GDP_CheckM26N28(kSata, result, 0x0012, &status));
    EXPECT_TRUE(Logged("Function = VA_GDP_CheckM26N28, Line = "));
}

TEST_F(GdpProgramTest, UnboundedPollEndsOnItsFirstFailedRead) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    d->AddFault(OnGetReturn(FaultAction::Fail));
    uint8_t status = 0;
    // This poll has no read limit, and the return value is an int, 0 on failure. A single failed
    // read ends it.
    EXPECT_EQ(VA_GDP_CheckPower_ProgramBlock(kSata, nullptr, 1, 2, 300, &status), 0);
    EXPECT_EQ(Count("VC GDP_GetReturn"), 1);
    EXPECT_TRUE(Logged("Function = VA_GDP_CheckPower_ProgramBlock, Line = "));
    EXPECT_TRUE(Logged("FAILED(GDP_CheckPower_ProgramBlock)\r\n"));
}

// The program never finishes, so only the stop flag can end the call. The log hook counts
// GetReturn reads and calls RequestPortStop(kSata) on the 50th read. The poll must therefore check
// the flag between reads.
TEST_F(GdpProgramTest, HungProgramEndsOnTheStopFlagWithoutARealWait) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    d->SetProgramHang(true);
    platform::PortThreadScope bound(kSata);
    int polls = 0;
    onLog = [&](std::string_view s) {
        // find runs first, so polls is incremented only for GetReturn lines; any other log text
        // leaves it unchanged.
        if (s.find("VC GDP_GetReturn") != std::string_view::npos && ++polls == 50)
            platform::RequestPortStop(kSata);
    };
    const uint64_t start = clock.NowMs();
    uint8_t status = 0;
    uint8_t result[512];
    EXPECT_FALSE(VA_GDP_TestProgramTime(kSata, result, 0, 1, 10, &status));
    EXPECT_EQ(polls, 50);
    // Fifty polls 3 s apart went by on the virtual clock.
    EXPECT_GE(clock.NowMs() - start, 49u * 3000u);
    EXPECT_TRUE(Logged("FAILED(VA GDP_TestProgramTime)\r\n"));
}

TEST_F(GdpProgramTest, HungProgramEndsAfterTheCallersLimit) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    d->SetProgramHang(true);
    // 10 × 60 × 1000 = 600,000 ms. At one read every 3,000 ms that makes 200 gaps, so 201 reads
    // counting the first at time zero.
    GdpPollLimitScope limit(10 * 60 * 1000);
    uint8_t status = 0;
    EXPECT_EQ(VA_GDP_CheckPower_ReadBlock(kSata, nullptr, 0, 0, 5, &status), 0);
    EXPECT_EQ(Count("VC GDP_GetReturn"), 201); // one every 3 s for 10 minutes
    EXPECT_TRUE(Logged("FAILED(GDP_CheckPower_ReadBlock)\r\n"));
}

// SATA ports start the timing program with opcode 0x50 and read its result with 0x51; bridge ports
// use 0x43 and 0x44. Each opcode is sent exactly once, and status goes from 0xEE to 0.
TEST_F(GdpProgramTest, ProgramTimeUsesEachPortKindsOpcodes) {
    struct Case {
        uint8_t port;
        uint8_t start, result;
    } cases[] = {{kSata, 0x50, 0x51}, {kBridge, 0x43, 0x44}};
    for (const Case& c : cases) {
        auto d = Drive(c.port, ControllerMode::Gdp);
        uint8_t status = 0xEE;
        uint8_t result[512];
        EXPECT_TRUE(VA_GDP_TestProgramTime(c.port, result, 1, 2, 0x345, &status));
        EXPECT_EQ(status, 0x00);
        EXPECT_EQ(Commands(*d, c.start), 1);
        EXPECT_EQ(Commands(*d, c.result), 1);
    }
}

TEST_F(GdpProgramTest, RemapTableRejectedByStatus1CWithoutAFailedLine) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    // Four sectors of 512 bytes.
    std::vector<uint8_t> table(4 * 512, 0x5A);
    EXPECT_TRUE(VA_GDP_TestRemapTable(kSata, table.data(), 4, 1));
    // TestRemapTable passes on the default result and fails once program 0x32 reports 0x1C. This
    // rejection writes no FAILED line, unlike the poll failures.
    d->SetProgramResult(0x32, 0x1C);
    EXPECT_FALSE(VA_GDP_TestRemapTable(kSata, table.data(), 4, 1));
    EXPECT_FALSE(Logged("FAILED"));
}

TEST_F(GdpProgramTest, ProgramTwoOnASataPortOnlyReachesGdp) {
    // On the system firmware 0x02 erases the whole drive.
    auto d = Drive(kSata, ControllerMode::SystemFw);
    // Sector 100 is written with 0x11 so the read-back below shows the drive was left as it was.
    d->WriteSectors(100, std::vector<uint8_t>(512, 0x11));
    uint8_t status = 0;
    EXPECT_FALSE(VA_GDP_ExecProg(kSata, 2, 0, &status, true, 0, 0));
    EXPECT_EQ(Commands(*d, 0x02), 0);
    EXPECT_EQ(d->ReadSectors(100, 1)[0], 0x11);
    EXPECT_TRUE(Logged("Port(4) VA_GDP_ExecProg: program 2 not sent, the drive does not run GDP\n"));

    // A new GDP-mode drive on the same port takes the same call and receives command 0x02 once.
    auto g = Drive(kSata, ControllerMode::Gdp);
    EXPECT_TRUE(VA_GDP_ExecProg(kSata, 2, 0, &status, true, 0, 0));
    EXPECT_EQ(Commands(*g, 0x02), 1);
}

// Each test runs with a temporary folder as its working directory, so the sweep's relative
// DAT/Pattern.bin lookup lands in it. dir is declared first, so the working-directory scope is
// destroyed before the folder it points to.
class NandSweepTest : public GdpProgramTest {
protected:
    testsupport::TempDir dir;
    testsupport::ScopedWorkDir work{dir.path()};
};

TEST_F(NandSweepTest, MissingPatternFailsWithoutSending) {
    auto d = Drive(kSata, ControllerMode::Gdp);
    std::vector<uint8_t> buf(16384, 0xEE);
    uint8_t status = 0;
    // The fresh folder has no DAT/Pattern.bin, so the sweep returns 0, logs the read failure and
    // never sends 0x41.
    EXPECT_EQ(VA_GDP_NandSweep(kSata, buf, &status, true, 0), 0);
    EXPECT_TRUE(Logged("Read File fail \n"));
    EXPECT_EQ(Commands(*d, 0x41), 0);
}

TEST_F(NandSweepTest, LongPatternIsCutAndTheResultReadDecides) {
    std::filesystem::create_directories(dir / "DAT");
    // A 20,000-byte pattern, longer than the 16,384 bytes the sweep takes.
    testsupport::WriteFile(dir / "DAT" / "Pattern.bin", std::string(20000, 'P'));
    auto d = Drive(kSata, ControllerMode::Gdp);
    // Sixteen spare bytes filled with 0xEE show whether anything is written past the 16,384th
    // byte.
    std::vector<uint8_t> buf(16384 + 16, 0xEE);
    uint8_t status = 0xEE;
    EXPECT_EQ(VA_GDP_NandSweep(kSata, buf, &status, true, 3), 1);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(buf[16384], 0xEE); // nothing past the 16,384 bytes
    // The result read failing now fails the sweep.
    FaultRule r;
    r.match = FaultMatchKind::VendorOpcode;
    r.code = 0x42;
    // Fails the 0x42 command, so the same sweep now returns 0.
    d->AddFault(r);
    EXPECT_EQ(VA_GDP_NandSweep(kSata, buf, &status, true, 3), 0);
}

} // namespace
