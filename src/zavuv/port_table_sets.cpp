/*
 * Hands out one lazily created DozTableSet per port. The mutex guards only creation, and each set
 * lives in its own unique_ptr, which is never reset.
 */
#include "zavuv/port_table_sets.h"

#include "zavuv/ap_instance.h"

#include <array>
#include <memory>
#include <mutex>

DozTableSet& PortTableSet(uint8_t port) {
    static std::array<std::unique_ptr<DozTableSet>, kApPortCount> sets;
    static std::mutex lock;
    // Ports at or past kApPortCount share the last slot.
    const std::size_t i = port < kApPortCount ? port : kApPortCount - 1;
    std::lock_guard guard(lock);
    if (!sets[i])
        sets[i] = std::make_unique<DozTableSet>();
    return *sets[i];
}
