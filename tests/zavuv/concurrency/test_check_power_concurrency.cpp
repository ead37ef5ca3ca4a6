// Two ports run the supply-current check at the same time, each worker on its own settings
// copy, while the UI thread reads the counts the error viewer shows: each port's counts are
// its own, and nobody reads them half-written. Built and run under ThreadSanitizer as well.
#include "platform/stop.h"
#include "records/run_state.h"
#include "zavuv/check_power_fixture.h"

#include <atomic>
#include <thread>

namespace {

constexpr uint8_t kFirst = 2, kSecond = 3;

class CheckPowerConcurrencyTest : public CheckPowerFixture {
protected:
    CheckPowerConcurrencyTest() : CheckPowerFixture(6) {
        first = Place(1, kFirst, "first");
        second = Place(2, kSecond, "second");
        board->SetReadings(2048, 0, 0); // every reading above the thresholds (0)
    }

    static void Worker(uint8_t port, AP_INIState_T settings, int& answer) {
        platform::PortThreadScope bound(port);
        RunINIStateScope own(settings);
        answer = CheckPower(port);
    }

    std::shared_ptr<sim::SimDrive> first, second;
};

TEST_F(CheckPowerConcurrencyTest, EachPortKeepsItsOwnCounts) {
    // The second drive refuses two of its three blocks on channel 1: they are skipped.
    second->InjectEraseFailure(1, 0, 4);
    second->InjectEraseFailure(1, 0, 5);
    std::atomic<bool> done{false};
    uint64_t seen = 0;
    std::thread reader([&] {
        while (!done)
            for (uint8_t port : {kFirst, kSecond})
                seen += PortCheckPowerCount(port, 1, 0, kPowerProgram);
    });
    int a = -1, b = -1;
    std::thread ta(Worker, kFirst, AP_INIState, std::ref(a));
    std::thread tb(Worker, kSecond, AP_INIState, std::ref(b));
    ta.join();
    tb.join();
    done = true;
    reader.join();
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 0);
    for (int kind = 0; kind < kCheckPowerKinds; ++kind) {
        const auto k = static_cast<CheckPowerKind>(kind);
        EXPECT_EQ(PortCheckPowerCount(kFirst, 0, 0, k), 3u) << kind;
        EXPECT_EQ(PortCheckPowerCount(kFirst, 1, 0, k), 3u) << kind;
        EXPECT_EQ(PortCheckPowerCount(kSecond, 0, 0, k), 3u) << kind;
        EXPECT_EQ(PortCheckPowerCount(kSecond, 1, 0, k), 1u) << kind;
    }
    // The UI thread's own record was never written.
    EXPECT_EQ(CheckPowerCount(0, 0, kPowerProgram), 0u);
}

} // namespace
