/*
 * Simulates a current-measurement board's SCSI side. Scsi logs each command, answers INQUIRY,
 * advances queued readings on a start command, and returns the result block on a read; any other
 * command ends in check condition. Readings come from SetReadings or from the queue, one entry per
 * start. One mutex guards all state, so test setters and request threads can interleave.
 */
#include "sim/sim_fixture_board.h"

#include <algorithm>
#include <cstring>
#include <string_view>

namespace sim {

namespace {

// Status 2 with nothing transferred; callers still return IoStatus::Ok, so the failure shows only
// in the SCSI status.
void CheckCondition(platform::ScsiRequest& req) {
    req.scsiStatus = 2;
    req.transferred = 0;
}

// Little-endian: 0x1234 is written as bytes 34 12.
void Put16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

} // namespace

SimCurrentBoard::SimCurrentBoard(std::string vendor) : vendor_(std::move(vendor)) {}

void SimCurrentBoard::QueueReadings(uint16_t a, uint16_t b, uint16_t c) {
    std::lock_guard guard(mutex_);
    queued_.push_back({a, b, c});
}

void SimCurrentBoard::SetReadings(uint16_t a, uint16_t b, uint16_t c) {
    std::lock_guard guard(mutex_);
    a_ = a;
    b_ = b;
    c_ = c;
}

void SimCurrentBoard::SetSignature(const std::array<uint8_t, 4>& signature) {
    std::lock_guard guard(mutex_);
    signature_ = signature;
}

void SimCurrentBoard::SetNoAnswer(bool noAnswer) {
    std::lock_guard guard(mutex_);
    noAnswer_ = noAnswer;
}

bool SimCurrentBoard::NoAnswer() const {
    std::lock_guard guard(mutex_);
    return noAnswer_;
}

std::vector<SimCurrentBoard::Command> SimCurrentBoard::Commands() const {
    std::lock_guard guard(mutex_);
    return commands_;
}

int SimCurrentBoard::StartCount() const {
    std::lock_guard guard(mutex_);
    return starts_;
}

platform::IoStatus SimCurrentBoard::Scsi(platform::ScsiRequest& req) {
    std::lock_guard guard(mutex_);
    // A silent board does not record the request in Commands and fails it as an open would.
    if (noAnswer_)
        return platform::IoStatus::OpenFailed;
    // Recorded before dispatch, so rejected commands appear in Commands too.
    commands_.push_back(Command{req.cdb, req.dir, req.dataLen, req.timeoutSec});
    req.scsiStatus = 0;
    req.transferred = 0;
    req.lastError = 0;
    const uint8_t* c = req.cdb.data();
    // A read without a buffer or length still returns Ok but transfers nothing.
    const bool hasDataIn = req.dir == platform::XferDir::In && req.data != nullptr && req.dataLen > 0;
    if (c[0] == 0x12) { // INQUIRY: vendor at 8, product at 16
        if (hasDataIn) {
            uint8_t data[36] = {};
            std::memset(data + 8, ' ', 28);
            std::memcpy(data + 8, vendor_.data(), std::min<size_t>(vendor_.size(), 8));
            constexpr std::string_view kProduct = "Current Board"; // blank padded, no terminator
            std::copy(kProduct.begin(), kProduct.end(), data + 16);
            // An additional length of 31 gives the 36-byte reply (5 + 31).
            data[4] = 31;
            // A shorter buffer gets a cut reply: dataLen 20 copies 20 bytes.
            const uint32_t n = std::min<uint32_t>(req.dataLen, sizeof data);
            std::memcpy(req.data, data, n);
            req.transferred = n;
        }
        return platform::IoStatus::Ok;
    }
    if (c[0] == 0xC0 && c[1] == 0xCC && c[2] == 0xCC && req.dir == platform::XferDir::None) {
        ++starts_;
        // With the queue empty the previous readings stay, whether they were queued or set.
        if (!queued_.empty()) {
            a_ = queued_.front()[0];
            b_ = queued_.front()[1];
            c_ = queued_.front()[2];
            queued_.pop_front();
        }
        return platform::IoStatus::Ok;
    }
    if (c[0] == 0xC1 && c[1] == 0xA5 && c[2] == 0xB6) {
        if (req.dir == platform::XferDir::None)
            return platform::IoStatus::Ok;
        if (hasDataIn) {
            uint8_t block[64] = {};
            std::memcpy(block, signature_.data(), 4);
            Put16(block + 4, a_);
            Put16(block + 8, b_);
            Put16(block + 12, c_);
            // A 64-byte block: readings at offsets 4, 8 and 12, the rest zero.
            const uint32_t n = std::min<uint32_t>(req.dataLen, sizeof block);
            std::memcpy(req.data, block, n);
            req.transferred = n;
            return platform::IoStatus::Ok;
        }
    }
    // Also reached by C1 A5 B6 with data out or an empty read.
    CheckCondition(req);
    return platform::IoStatus::Ok;
}

} // namespace sim
