#pragma once
// The "Get Uart Log" of the result window: pages 128 onward of one block, where the sorting
// firmware kept its UART output, saved one file a page under the result folder's
// "SORTFWUartLog". The typed channel, bank and block are checked against the flash before
// anything is read. A drive that stopped answering or reset ends the log with one message (on a
// bridge path too, where the bridge answers for the drive: a page read good before is read
// again); the port's stop flag (the window closed) ends it at once, without one. It runs on the
// window's drive thread: the message calls come from there.
#include "results/drive_check.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

struct UartLogRequest {
    uint8_t port = 0;
    std::string channel, bank, block;       // the three edits
    std::filesystem::path logPath;          // the result folder of the last retrieval (empty: none)
    ResultMode found = ResultMode::Neither; // what the retrieval found the drive running
};

struct UartLogResult {
    bool refused = false; // nothing was read
    int pagesSaved = 0;
    DriveState drive = DriveState::Answers; // lost: the log ended there
    bool stopped = false;                   // the port's stop flag ended it; the pages saved stay
};

// message: the operator's message boxes.
UartLogResult GetUartLog(const UartLogRequest& rq, const std::function<void(const std::string&)>& message);
// "Sorting_CH%02x_BK%02x_Lun%02x_UartLog_Page%d.raw".
std::string UartLogPageName(uint8_t channel, uint8_t bank, uint8_t lun, int page);

inline constexpr std::size_t kUartLogPageFileBytes = 16384;
inline constexpr int kUartLogFirstPage = 128;
