// The write/compare surface test over a share of a drive running its system firmware.
#include "mprun/drive_maintenance.h"
#include "sim/sim_faults.h"
#include "zavuv/devops_fixture.h"
#include "zavuv/mode_control.h"

#include <gtest/gtest.h>

namespace mprun {
namespace {

using namespace devops_test;

// Expected lengths are the percent share of maxLba rounded down, capped at maxLba: 1'000'001 at 50
// gives 500'000 (not 500'000.5), 199 at 1 gives 1, and 250 gives maxLba itself.
TEST(SurfaceTest, LengthIsTheShareOfTheMaxLba) {
    struct Case {
        uint64_t maxLba;
        uint16_t percent;
        uint64_t length;
    };
    const Case cases[] = {
        {1'000'001, 50, 500'000},
        {1'000'001, 100, 1'000'001},
        {1'000'001, 250, 1'000'001},
        {1'000'001, 0, 0},
        {199, 1, 1},
        {(uint64_t{1} << 48) - 1, 99, 278'660'226'943'548},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SurfaceTestLength(c.maxLba, c.percent), c.length) << c.maxLba << " " << c.percent;
}

// Records what the gauge would show.
struct Recorder : SurfaceTestView {
    // Each callback but Progress appends a string, so a case's expected vector fixes both which
    // calls came and their order.
    void Begin() override { events.push_back("begin"); }
    void Cycle(int c, int n) override { events.push_back(std::to_string(c) + "/" + std::to_string(n)); }
    void Pass(bool verify, uint64_t length) override {
        events.push_back(std::string(verify ? "compare " : "write ") + std::to_string(length));
    }
    // Only the latest value is kept; the tests check where progress ended, not each step.
    void Progress(uint64_t done) override { last = done; }
    void End() override { events.push_back("end"); }
    std::vector<std::string> events;
    uint64_t last = 0;
};

class SurfaceDriveTest : public DevOpsTest {
protected:
    // A SATA drive in system firmware mode with 1000 user sectors, and a buffer of exactly
    // kSurfaceBufferBytes, the size RWTestPercentage accepts.
    SurfaceDriveTest() {
        sim::SimDriveConfig cfg;
        cfg.mode = sim::ControllerMode::SystemFw;
        cfg.userSectors = 1000;
        drive = AttachSata(cfg);
        buffer.assign(kSurfaceBufferBytes, 0);
    }
    // Matches the one LBA in the given direction for `times` hits; the returned id lets a case
    // remove just this rule.
    int AddLbaFault(uint64_t lba, sim::FaultDir dir, int times) {
        sim::FaultRule r;
        r.match = sim::FaultMatchKind::LbaRange;
        r.lbaFirst = r.lbaLast = lba;
        r.dir = dir;
        r.times = times;
        return drive->AddFault(r);
    }

    std::shared_ptr<sim::SimDrive> drive;
    std::vector<uint8_t> buffer;
};

TEST_F(SurfaceDriveTest, CyclesWriteAndCompareAndAFailureStopsTheLaterCompares) {
    const uint64_t maxLba = VP_GetMaxLBA(kSata);
    // Above 300 the half is at least 150 sectors, so the write fault at LBA 200 in the "failed
    // write" case falls inside the tested share.
    ASSERT_GT(maxLba, 300u);
    const std::string half = std::to_string(maxLba / 2);
    struct Case {
        const char* name;
        uint16_t percent;
        bool skipVerify;
        int writeFaultAt; // -1: none
        bool result;
        std::vector<std::string> events;
    };
    const Case cases[] = {
        {"half, verified",
         50,
         false,
         -1,
         true,
         {"begin", "1/2", "write " + half, "compare " + half, "2/2", "write " + half, "compare " + half, "end"}},
        {"skip verify", 50, true, -1, true, {"begin", "1/2", "write " + half, "2/2", "write " + half, "end"}},
        // A write failing in the first cycle: the pass ends there, no cycle compares again,
        // and the second cycle still writes.
        {"failed write", 50, false, 200, false, {"begin", "1/2", "write " + half, "2/2", "write " + half, "end"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fault is added per case and removed after the run, so the next case starts on a
        // drive without it.
        const int id =
            c.writeFaultAt >= 0 ? AddLbaFault(static_cast<uint64_t>(c.writeFaultAt), sim::FaultDir::Write, 1) : -1;
        Recorder view;
        const uint64_t before = clock.NowMs();
        EXPECT_EQ(RWTestPercentage(kSata, buffer, 2, c.skipVerify, c.percent, view), c.result);
        if (id >= 0)
            drive->RemoveFault(id);
        EXPECT_EQ(view.events, c.events);
        EXPECT_EQ(view.last, maxLba / 2);         // the last chunk, shorter than 128 sectors, was done
        // Two cycles at three seconds each give the 6000 ms lower bound, measured on the fixture's
        // clock.
        EXPECT_GE(clock.NowMs() - before, 6000u); // three seconds after each cycle's flush
    }
    // The pattern is on the drive: word 0 of LBA 5 holds 5 x 256.
    const std::vector<uint8_t> sector = drive->ReadSectors(5, 1);
    // Bytes 0 and 1 read as a little-endian word: 1280 for LBA 5.
    EXPECT_EQ(sector[0] | sector[1] << 8, 5 * 256);
}

TEST_F(SurfaceDriveTest, FailedCompareReadFailsAndAFailedFlushEndsAtOnce) {
    // A read that fails in the compare pass.
    Recorder compare;
    AddLbaFault(10, sim::FaultDir::Read, -1);
    // With 100 percent and one cycle, the read fault at LBA 10 hits the compare pass, yet the view
    // still gets its "end".
    EXPECT_FALSE(RWTestPercentage(kSata, buffer, 1, false, 100, compare));
    EXPECT_EQ(compare.events.back(), "end");
    drive->ClearFaults();

    sim::FaultRule flush;
    flush.match = sim::FaultMatchKind::AtaCommand;
    flush.code = 0xE7; // FLUSH CACHE
    // The rule is set for both flush opcodes, so either form the code issues fails.
    const int id = drive->AddFault(flush);
    flush.code = 0xEA; // FLUSH CACHE EXT
    drive->AddFault(flush);
    Recorder flushed;
    // Unlike the failed compare, a failed flush stops right after the first write pass: no
    // compare, no second cycle and no "end".
    EXPECT_FALSE(RWTestPercentage(kSata, buffer, 3, false, 100, flushed));
    drive->RemoveFault(id);
    EXPECT_EQ(flushed.events,
              (std::vector<std::string>{"begin", "1/3", "write " + std::to_string(VP_GetMaxLBA(kSata))}));

    Recorder small;
    std::vector<uint8_t> tooSmall(kSurfaceBufferBytes - 1);
    // One byte short of kSurfaceBufferBytes is refused before Begin, so the view records nothing.
    EXPECT_FALSE(RWTestPercentage(kSata, tooSmall, 1, false, 100, small));
    EXPECT_TRUE(small.events.empty());
}

} // namespace
} // namespace mprun
