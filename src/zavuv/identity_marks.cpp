#include "zavuv/identity_marks.h"

#include "zavuv/ap_instance.h"

#include <array>
#include <atomic>

namespace {

// Written by the port's worker, read by the UI thread once the worker has ended.
std::array<std::atomic<uint8_t>, kApPortCount> g_marks{};

} // namespace

void ClearIdentityMarks(uint8_t port) {
    if (port < kApPortCount)
        g_marks[port].store(0, std::memory_order_relaxed);
}

void MarkIdentitySent(uint8_t port, uint8_t marks) {
    if (port < kApPortCount)
        g_marks[port].fetch_or(marks, std::memory_order_relaxed);
}

uint8_t IdentityMarks(uint8_t port) {
    return port < kApPortCount ? g_marks[port].load(std::memory_order_relaxed) : 0;
}
