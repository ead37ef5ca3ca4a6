#include "mprun/port_run_fields.h"
#include "mprun/worker_registry.h"

#include "platform/station_owners.h"
#include "platform/stop.h"
#include "platform/thread_priority.h"
#include "zavuv/usb_topology_record.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

namespace {

// A test worker: a hung drive waits until its stop flag is set, a good one finishes and
// publishes a pass. Whatever it does after a stop must not reach the record.
struct Bench {
    WorkerRegistry reg;
    std::array<PortDevInfo, 8> recs{};
    std::array<uint64_t, 8> gen{};
    std::array<std::atomic<bool>, 8> lateWriteRefused{};

    void StartWorker(int p, bool hung, std::atomic<bool>* release = nullptr) {
        gen[static_cast<std::size_t>(p)] = reg.Start(p, [this, p, hung, release](uint64_t g) {
            reg.Publish(p, g, [&] { recs[static_cast<std::size_t>(p)].nExecuteStatus = 2; });
            if (hung) {
                while (!platform::ThreadStopRequested())
                    std::this_thread::yield();
            }
            if (release != nullptr) {
                while (!release->load())
                    std::this_thread::yield();
            }
            const bool wrote = reg.Finish(p, g, [&] {
                PortDevInfo& r = recs[static_cast<std::size_t>(p)];
                r.nExecuteStatus = 1;
                SetPortResult(r, 1);
            });
            lateWriteRefused[static_cast<std::size_t>(p)] = !wrote;
        });
    }
    // The watchdog's expiry on the UI thread.
    bool Expire(int p) {
        return reg.Stop(p, gen[static_cast<std::size_t>(p)],
                        [&] { MarkWatchdogExpired(recs[static_cast<std::size_t>(p)]); });
    }
    void WaitEnded(int p) {
        while (reg.ExitCode(p) == STILL_ACTIVE)
            std::this_thread::yield();
    }
};

TEST(WorkerRegistry, HungPortsTwoAndFiveTimeOutAloneOthersFinish) {
    Bench b;
    for (int p = 0; p < 8; ++p)
        b.StartWorker(p, p == 2 || p == 5);
    for (int p : {0, 1, 3, 4, 6, 7})
        b.WaitEnded(p);
    EXPECT_TRUE(b.Expire(2));
    EXPECT_TRUE(b.Expire(5));
    b.reg.JoinAll();
    for (int p = 0; p < 8; ++p) {
        const PortDevInfo& r = b.recs[static_cast<std::size_t>(p)];
        if (p == 2 || p == 5) {
            EXPECT_EQ(b.reg.ExitCode(p), THREAD_EXIT_STOP);
            EXPECT_EQ(r.nErrorCode, 46);
            EXPECT_EQ(PortFailItem(r), 46);
            EXPECT_EQ(r.nExecuteStatus, -1);
            EXPECT_EQ(PortResult(r), 0); // not touched: a timeout is not counted
            EXPECT_TRUE(b.lateWriteRefused[static_cast<std::size_t>(p)]);
        } else {
            EXPECT_EQ(b.reg.ExitCode(p), THREAD_EXIT_DONE);
            EXPECT_EQ(r.nExecuteStatus, 1);
            EXPECT_FALSE(b.lateWriteRefused[static_cast<std::size_t>(p)]);
        }
    }
}

TEST(WorkerRegistry, LateOrStaleExpiryIsIgnored) {
    Bench b;
    b.StartWorker(1, false);
    b.reg.Join(1);
    EXPECT_FALSE(b.Expire(1)); // the worker reported its end first
    EXPECT_EQ(b.recs[1].nExecuteStatus, 1);

    const uint64_t old = b.gen[1];
    std::atomic<bool> release{false};
    b.StartWorker(1, false, &release);
    EXPECT_FALSE(b.reg.Stop(1, old)); // an expiry of the previous run
    EXPECT_EQ(b.reg.ExitCode(1), STILL_ACTIVE);
    EXPECT_FALSE(platform::PortStopRequested(1));
    release = true;
    b.reg.Join(1);
    EXPECT_EQ(b.reg.ExitCode(1), THREAD_EXIT_DONE);
}

TEST(WorkerRegistry, StopEndsRunningWorkersAndLeavesTheFinishedOne) {
    Bench b;
    b.recs[3].nErrorCode = 12;
    b.StartWorker(3, true);
    b.StartWorker(4, true);
    b.StartWorker(6, false);
    b.WaitEnded(6);
    for (int p : {3, 4, 6})
        if (b.reg.ExitCode(p) == STILL_ACTIVE)
            b.reg.Stop(p, b.gen[static_cast<std::size_t>(p)],
                       [&] { MarkStopped(b.recs[static_cast<std::size_t>(p)]); });
    b.reg.JoinAll();
    EXPECT_EQ(PortFailItem(b.recs[3]), 12);
    EXPECT_EQ(PortFailItem(b.recs[4]), 0);
    for (int p : {3, 4}) {
        EXPECT_EQ(b.reg.ExitCode(p), THREAD_EXIT_STOP);
        EXPECT_EQ(b.recs[static_cast<std::size_t>(p)].nExecuteStatus, -1);
        EXPECT_EQ(PortResult(b.recs[static_cast<std::size_t>(p)]), -1); // a stopped run counts
    }
    EXPECT_EQ(b.reg.ExitCode(6), THREAD_EXIT_DONE);
    EXPECT_EQ(b.recs[6].nExecuteStatus, 1);
    EXPECT_EQ(PortResult(b.recs[6]), 1);
}

// A run's worker sends its whole command stream under its port's device lock: an engineering
// action's worker, a dialog or a probe that wants the drive meanwhile waits for its end.
TEST(WorkerRegistry, AWorkerHoldsItsPortsDeviceLockUntilItEnds) {
    WorkerRegistry reg;
    std::atomic<bool> running{false};
    std::atomic<bool> release{false};
    reg.Start(3, [&](uint64_t) {
        running = true;
        while (!release.load())
            std::this_thread::yield();
    });
    while (!running.load())
        std::this_thread::yield();
    std::unique_lock<platform::PortDeviceMutex> other(platform::PortDeviceLock(3), std::try_to_lock);
    EXPECT_FALSE(other.owns_lock());
    std::unique_lock<platform::PortDeviceMutex> neighbour(platform::PortDeviceLock(4), std::try_to_lock);
    EXPECT_TRUE(neighbour.owns_lock());
    release = true;
    reg.Join(3);
    EXPECT_TRUE(other.try_lock());
}

// Concurrency: the worker's end and its expiry race; exactly one wins and the record shows
// only the winner's writes.
TEST(WorkerRegistryConcurrency, ExpiryRacingTheEnd) {
    for (int round = 0; round < 200; ++round) {
        Bench b;
        std::atomic<bool> go{false};
        b.StartWorker(0, false, &go);
        std::thread ui([&] {
            while (!go.load())
                std::this_thread::yield();
            b.Expire(0);
        });
        go = true;
        ui.join();
        b.reg.JoinAll();
        const PortDevInfo& r = b.recs[0];
        if (b.reg.ExitCode(0) == THREAD_EXIT_STOP) {
            EXPECT_EQ(r.nErrorCode, 46);
            EXPECT_NE(PortResult(r), 1);
        } else {
            ASSERT_EQ(b.reg.ExitCode(0), THREAD_EXIT_DONE);
            EXPECT_EQ(r.nExecuteStatus, 1);
            EXPECT_EQ(r.nErrorCode, 0);
        }
    }
}

} // namespace

namespace {

int NiceOfThisThread() {
    errno = 0;
    return ::getpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)));
}

} // namespace

// 128 busy workers on two cores must not take the CPU from the window: each runs below the
// thread that started it, which keeps its own priority.
TEST(WorkerRegistry, WorkersRunBelowTheThreadThatStartedThem) {
    const int starter = NiceOfThisThread();
    WorkerRegistry reg;
    std::atomic<int> worker{-100};
    reg.Start(3, [&](uint64_t) { worker = NiceOfThisThread(); });
    reg.JoinAll();
    EXPECT_EQ(worker.load(), std::min(starter + platform::kPortWorkerNiceSteps, 19));
    EXPECT_EQ(NiceOfThisThread(), starter);
}
