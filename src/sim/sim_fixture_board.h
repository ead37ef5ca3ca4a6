#pragma once
// The simulated current-measurement board: a USB disk that answers INQUIRY with its vendor
// text and the board's two vendor SCSI commands. C0 CC CC starts a measurement; C1 A5 B6
// is accepted without data and, with 64 bytes to read, returns the result block:
// signature FF 56 34 12, then ADC readings A, B and C (little-endian) at bytes 4, 8 and 12.
#include "platform/pass_through.h"

#include <array>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

namespace sim {

class SimCurrentBoard {
public:
    explicit SimCurrentBoard(std::string vendor = "ALIENTEK");

    platform::IoStatus Scsi(platform::ScsiRequest& req);

    void SetReadings(uint16_t a, uint16_t b, uint16_t c);
    // Readings of the coming measurements, one per start command, oldest first; once used
    // up the board keeps the last readings.
    void QueueReadings(uint16_t a, uint16_t b, uint16_t c);
    void SetSignature(const std::array<uint8_t, 4>& signature);
    // No answer: every open fails.
    void SetNoAnswer(bool noAnswer);
    bool NoAnswer() const;
    const std::string& Vendor() const { return vendor_; }

    struct Command {
        std::array<uint8_t, 16> cdb{};
        platform::XferDir dir = platform::XferDir::None;
        uint32_t length = 0;
        uint32_t timeoutSec = 0;
    };
    std::vector<Command> Commands() const;
    int StartCount() const;

private:
    std::string vendor_;
    mutable std::mutex mutex_;
    std::array<uint8_t, 4> signature_{0xFF, 0x56, 0x34, 0x12};
    uint16_t a_ = 0, b_ = 0, c_ = 0;
    bool noAnswer_ = false;
    int starts_ = 0;
    std::deque<std::array<uint16_t, 3>> queued_;
    std::vector<Command> commands_;
};

} // namespace sim
