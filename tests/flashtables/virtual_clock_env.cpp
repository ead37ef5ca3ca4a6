// Every flashtables test runs on the virtual clock: the list operations' pauses never sleep.
#include <gtest/gtest.h>

#include "platform/clock.h"

namespace {

class VirtualClockEnvironment : public ::testing::Environment {
public:
    void SetUp() override { platform::SetClock(&clock_); }
    void TearDown() override { platform::SetClock(nullptr); }

private:
    platform::VirtualClock clock_;
};

const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new VirtualClockEnvironment);

} // namespace
