// The owner table from many threads: claims and releases race, a hold is let go on another
// thread than the one that took it, and a port is never held twice.
#include "platform/station_owners.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace {

using platform::Action;

TEST(StationOwnersThreads, APortIsNeverHeldTwice) {
    platform::StationOwners t;
    std::array<std::atomic<int>, 4> holders{};
    std::atomic<int> stations{0};
    std::atomic<bool> doubled{false};
    std::vector<std::thread> threads;
    for (int k = 0; k < 8; ++k)
        threads.emplace_back([&, k] {
            for (int i = 0; i < 2000; ++i) {
                if ((i + k) % 7 == 0) {
                    platform::ClaimResult r = t.ClaimStation(Action::MpRun);
                    if (!r)
                        continue;
                    doubled = doubled || stations.fetch_add(1) != 0;
                    for (auto& h : holders)
                        doubled = doubled || h.load() != 0;
                    stations.fetch_sub(1);
                    continue;
                }
                const int port = (i * 3 + k) % 4;
                const int ports[] = {port};
                platform::ClaimResult r = t.ClaimPorts(Action::EraseAllData, ports);
                if (!r)
                    continue;
                doubled = doubled || holders[static_cast<std::size_t>(port)].fetch_add(1) != 0 || stations.load() != 0;
                holders[static_cast<std::size_t>(port)].fetch_sub(1);
            }
        });
    for (auto& th : threads)
        th.join();
    EXPECT_FALSE(doubled);
    EXPECT_FALSE(t.AnyHeld());
}

// The UI thread takes the station, a worker keeps a share and lets it go last: the waiter
// runs on the worker, once.
TEST(StationOwnersThreads, AHoldSharedWithAWorkerEndsOnItsThread) {
    platform::StationOwners t;
    auto hold = std::make_shared<platform::OwnerClaim>(std::move(t.ClaimStation(Action::SortStatusCheck).claim));
    ASSERT_TRUE(hold->Held());
    std::atomic<int> runs{0};
    std::thread::id ranOn;
    t.WhenFree([&] {
        ranOn = std::this_thread::get_id();
        ++runs;
    });
    std::thread::id worker;
    std::atomic<bool> uiReleased{false};
    std::thread th([share = hold, &worker, &uiReleased]() mutable {
        worker = std::this_thread::get_id();
        while (!uiReleased.load())
            std::this_thread::yield();
        share.reset();
    });
    hold.reset();
    EXPECT_EQ(runs.load(), 0); // the worker's share still holds
    uiReleased = true;
    th.join();
    EXPECT_EQ(runs.load(), 1);
    EXPECT_EQ(ranOn, worker);
    EXPECT_FALSE(t.AnyHeld());
}

} // namespace
