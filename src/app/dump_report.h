#pragma once
// The diagnostics report of Help > Dump Logs as text: the operating system, the versions,
// the ticked test items, the last pre-run warnings and the bridge chip of each inquired port,
// one line each, CR LF. The file names share one time stamp taken when the command starts.
#include <cstdint>
#include <ctime>
#include <string>
#include <utility>
#include <vector>

struct DumpReportInput {
    std::string dateLine; // the start time in the system's short date and long time
    std::string osName;
    std::string flashIniVersion, gdpVersion, sysFwVersion;
    std::vector<std::pair<std::string, bool>> testList; // the test item list: text, ticked
    std::vector<std::string> itemNames;                 // the test-item names of rows 0..43
    std::vector<std::string> checkErrors;
    std::vector<std::string> bridgeLines;
};

// "%04d%02d%02d_%02d%02d%02d" of the start time.
std::string DumpStamp(const std::tm& start);
// "QH DVA7702/DVA7701 MP Tool " followed by the tool version.
std::string DumpToolLine();
// "Port%d %s": the 1-based port and the chip text (four bytes at offset 36, cut at a NUL).
std::string DumpBridgeLine(int port, const uint8_t (&inquiry)[40]);
std::string DumpReportText(const DumpReportInput& in);
