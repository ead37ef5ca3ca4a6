#pragma once
// The current-measuring fixture's output report and the one exchange with it: eight
// thresholds in milliamperes as little-endian single-precision numbers at bytes 3 to 34 of
// a 65-byte report that starts 00 AA BB. No Qt.
#include "platform/hid_library.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

inline constexpr std::size_t kCurrentThresholdReportBytes = 65;
inline constexpr unsigned short kFixtureVendorId = 0x0483;
inline constexpr unsigned short kFixtureProductId = 0x5750;

using CurrentThresholdReport = std::array<uint8_t, kCurrentThresholdReportBytes>;
// Stable UM1/UM2 NVCC, UM1/UM2 NVCCQ, then the same four while sorting.
using CurrentThresholds = std::array<float, 8>;

CurrentThresholdReport MakeCurrentThresholdReport(const CurrentThresholds& values);

struct ParsedThresholds {
    bool ok = false;
    CurrentThresholds values{};
    std::string error; // the first text that is no number, or beyond single precision
};
// The eight edit texts, in the report's order, as single-precision numbers ("." decimal).
ParsedThresholds ParseCurrentThresholds(const std::array<std::string, 8>& texts);

enum class ThresholdSend { NotFound, WriteFailed, Sent };
// Opens the fixture, logs its manufacturer, writes the report and closes the fixture again on
// every path after the open. api must be bound.
ThresholdSend SendCurrentThresholdReport(const platform::HidApi& api, const CurrentThresholdReport& report);
