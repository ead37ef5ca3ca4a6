#pragma once
// Today's result log: "<log folder>YYYYMMDD_%03d.txt", the highest index of the unbroken run
// of existing files from 000, or the next one when that file is full (83000 bytes or more).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace mprun {

constexpr int kDailyLogMaxSize = 83000;
constexpr int kDailyLogIndexLimit = 100000;

struct DailyLogChoice {
    std::string pattern; // sDailyLogPattern: folder + date + "_%03d.txt"
    std::string name;    // sDailyLogName
    int index = 0;       // nDailyLogIndex
};

// The file name for index i of a pattern.
std::string DailyLogName(const std::string& pattern, int index);

// sizeOf answers the size of a file, nothing when it does not exist or cannot be opened.
DailyLogChoice ChooseDailyLog(const std::string& logFolder, int year, int month, int day,
                              const std::function<std::optional<uint64_t>(const std::string&)>& sizeOf);
// The same on the file system with today's local date.
DailyLogChoice ChooseDailyLogToday(const std::string& logFolder);

} // namespace mprun
