#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "platform/udev_monitor.h"

#include <gtest/gtest.h>

#include <thread>

using namespace platform;

TEST(Paths, AbsoluteRuleAndResolution) {
    EXPECT_TRUE(IsAbsoluteIniPath("C:\\tools\\x.ini"));
    EXPECT_TRUE(IsAbsoluteIniPath("/opt/x.ini"));
    EXPECT_FALSE(IsAbsoluteIniPath("PARA\\Para_NULL.ini"));
    EXPECT_EQ(ResolvePath("PARA\\Para_NULL.ini", "/base"), std::filesystem::path("/base/PARA/Para_NULL.ini"));
    EXPECT_EQ(ResolvePath("\\log\\a.log", "/base"), std::filesystem::path("/base/log/a.log"));
    EXPECT_EQ(ResolvePath("/abs/f.bin", "/base"), std::filesystem::path("/abs/f.bin"));
}

TEST(Paths, SafeFileNameComponent) {
    struct Case {
        const char* in;
        std::size_t max;
        const char* out;
    } cases[] = {
        {"SN123-ab_c.d", 64, "SN123-ab_c.d"},
        {"../../etc/passwd", 64, "___.._etc_passwd"},
        {"..hidden", 64, "__hidden"},
        {"a b\\c:d*e", 64, "a_b_c_d_e"},
        {"", 64, "_"},
        {"abcdefgh", 4, "abcd"},
        {"\xff\x01x", 64, "__x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileNameComponent(c.in, c.max), c.out) << c.in;
}

TEST(Paths, ProgramDirFollowsOverride) {
    SetProgramDir("/some/where");
    EXPECT_EQ(ProgramDir(), std::filesystem::path("/some/where"));
    SetProgramDir({});
    EXPECT_FALSE(ProgramDir().empty());
}

TEST(Clock, VirtualClockAdvancesOnWaitAndStopEndsWaits) {
    VirtualClock clock;
    ScopedClock scoped(clock);
    const uint64_t t0 = TickCountMs();
    EXPECT_TRUE(SleepMs(1500));
    EXPECT_EQ(TickCountMs() - t0, 1500u);

    PortThreadScope bind(5);
    RequestPortStop(5);
    const uint64_t t1 = TickCountMs();
    EXPECT_FALSE(SleepMs(1000));
    EXPECT_EQ(TickCountMs(), t1);
    EXPECT_TRUE(ThreadStopRequested());
    ClearPortStop(5);
    EXPECT_TRUE(SleepMs(1));
}

TEST(Clock, ScopedClockPutsBackTheClockThatWasInForce) {
    VirtualClock outer, inner;
    SetClock(&outer);
    {
        ScopedClock scoped(inner);
        EXPECT_EQ(&CurrentClock(), &inner);
    }
    EXPECT_EQ(&CurrentClock(), &outer); // not real time: later waits stay virtual
    SetClock(nullptr);
}

TEST(Clock, RealWaitEndsSoonAfterStop) {
    std::atomic<bool> stop{false};
    SteadyClock clock;
    std::thread t([&] { stop = true; }); // before or during the wait: either way it ends at once
    const uint64_t t0 = clock.NowMs();
    clock.WaitMs(60000, &stop);
    t.join();
    EXPECT_LT(clock.NowMs() - t0, 5000u);

    // A port's wait ends by its stop, long before its own end (how soon the stop wakes it is a
    // figure of bench/bench_script_runner.cpp; a bound here only catches a wait the stop did not
    // end).
    std::thread stopper([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        RequestPortStop(9);
    });
    const uint64_t t1 = clock.NowMs();
    clock.WaitMs(60000, PortStopFlag(9));
    stopper.join();
    EXPECT_LT(clock.NowMs() - t1, 30000u);
    ClearPortStop(9);
}

TEST(Stop, OutOfRangePortsAreIgnored) {
    RequestPortStop(-1);
    RequestPortStop(kMaxPorts);
    EXPECT_FALSE(PortStopRequested(kMaxPorts));
    EXPECT_EQ(PortStopFlag(200), nullptr);
    PortThreadScope none(-1);
    EXPECT_FALSE(ThreadStopRequested());
}

// A device event names the device by its sysfs path; the port records by the device's name.
TEST(DeviceEvents, UsbDeviceNameIsTheLastComponentOfItsPath) {
    EXPECT_EQ(UsbDeviceNameOf("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1.3"), "2-1.3");
    EXPECT_EQ(UsbDeviceNameOf("/sys/devices/pci0000:00/0000:00:14.0/usb2/2-1/"), "2-1");
    EXPECT_EQ(UsbDeviceNameOf("1-1.2"), "1-1.2");
    EXPECT_EQ(UsbDeviceNameOf("/sys/bus/usb/devices/USB3"), "usb3");
    EXPECT_EQ(UsbDeviceNameOf(""), "");
}
