/*
 * Picks the name of the day's log file, <logFolder>YYYYMMDD_NNN.txt: it takes the last existing
 * index in an unbroken run from 000, and moves to the next one when that file has reached
 * kDailyLogMaxSize. ChooseDailyLog takes the date and a size lookup as arguments;
 * ChooseDailyLogToday supplies local time and file sizes from the file system.
 */
#include "mprun/daily_log_choice.h"

#include "zavuv/str_printf.h"

#include <ctime>
#include <filesystem>
#include <system_error>

namespace mprun {

std::string DailyLogName(const std::string& pattern, int index) {
    // The pattern ends in the literal "_%03d.txt"; the folder part is taken as it is.
    const std::string suffix = "_%03d.txt";
    // Only the "_%03d.txt" tail is swapped for the number, so a folder part holding '%' is never
    // formatted.
    const std::string head = pattern.substr(0, pattern.size() - suffix.size());
    return head + StrPrintf("_%03d.txt", index);
}

DailyLogChoice ChooseDailyLog(const std::string& logFolder, int year, int month, int day,
                              const std::function<std::optional<uint64_t>(const std::string&)>& sizeOf) {
    DailyLogChoice c;
    c.pattern = logFolder + StrPrintf("%04d%02d%02d", year, month, day) + "_%03d.txt";
    int i = 0;
    // With _000 and _001 present and _002 missing, the loop stops at 2 and steps back to 1. With
    // none present it stays at 0.
    while (i < kDailyLogIndexLimit) {
        if (!sizeOf(DailyLogName(c.pattern, i))) {
            if (i != 0)
                --i;
            break;
        }
        ++i;
    }
    if (i >= kDailyLogIndexLimit)
        i = kDailyLogIndexLimit - 1;
    // If _001 already holds kDailyLogMaxSize bytes or more, writing moves on to _002.
    if (const auto size = sizeOf(DailyLogName(c.pattern, i)); size && *size >= kDailyLogMaxSize)
        ++i;
    c.index = i;
    c.name = DailyLogName(c.pattern, i);
    return c;
}

DailyLogChoice ChooseDailyLogToday(const std::string& logFolder) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return ChooseDailyLog(logFolder, local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          [](const std::string& name) -> std::optional<uint64_t> {
                              std::error_code ec;
                              const auto size = std::filesystem::file_size(name, ec);
                              if (ec)
                                  return std::nullopt;
                              return size;
                          });
}

} // namespace mprun
