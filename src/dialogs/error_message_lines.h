#pragma once
// The error viewer's text: the lines that one port's error code, the detail code of its
// failed step and its 2048-byte error-data block give.
#include "zavuv/gdp_error_log.h"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

struct ErrorViewInputs {
    int errorCode = 0;                         // nErrorCode, an ErrorCodeTable row
    uint32_t detail = 0;                       // the failed step's detail code
    std::span<const uint8_t> block;            // the error-data block of the code (2048 bytes)
    std::span<const ScanResultEntry> scanList; // the port's scan-result list
    int channels = 0;                          // channel count of the selected flash
    int banks = 0;                             // CE count
    int diesPerCE = 1;
    std::size_t pageBytes = 0; // sectors per page x 512
    uint16_t cpProTh = 0, cpReadTh = 0, cpEraseTh = 0, cpBlock = 0;
    // Check Power measurement of channel, slot and kind (0 program, 1 read, 2 erase).
    std::function<uint32_t(int channel, int slot, int kind)> checkPower;
    bool laterToEarly = false;    // enLaterToEarly
    bool eraseReBuildBad = false; // enEraseReBuildBad
    int fwLaterBBTh = 0;
    uint32_t laterBBCount = 0;
    int rwTestStep = 0;
    // The settings comparison (code 39, kind 1): the lines it adds after the fail text.
    std::function<std::vector<std::string>()> settingsComparison;
};

// The lines in order; each is added to the viewer as it stands (some end in "\n", and the
// decoded records come as one entry with CR LF pairs). Log lines go through LogPrint.
std::vector<std::string> ErrorMessageLines(const ErrorViewInputs& in);
