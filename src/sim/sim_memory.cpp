/*
 * Reads and writes controller RAM one page at a time: each loop step handles only the part of the
 * request inside one 4 KB page, so a span crossing a page boundary is split. Pages exist only once
 * written.
 */
#include "sim/sim_memory.h"

#include <algorithm>

namespace sim {

void ControllerMemory::Read(uint32_t address, std::span<uint8_t> out) const {
    size_t done = 0;
    while (done < out.size()) {
        const uint32_t addr = address + static_cast<uint32_t>(done); // wraps at 4 GB like the bus
        const uint32_t base = addr & ~(kPage - 1);
        const uint32_t off = addr - base;
        // For example, a 100-byte access at 0x1FD0 takes 48 bytes from page 0x1000, then 52 from
        // page 0x2000.
        const size_t n = std::min<size_t>(out.size() - done, kPage - off);
        auto it = pages_.find(base);
        // A missing page reads as zeros, and Read does not create it.
        if (it == pages_.end())
            std::fill_n(out.begin() + static_cast<std::ptrdiff_t>(done), n, uint8_t{0});
        else
            std::copy_n(it->second->begin() + off, n, out.begin() + static_cast<std::ptrdiff_t>(done));
        done += n;
    }
}

void ControllerMemory::Write(uint32_t address, std::span<const uint8_t> data) {
    size_t done = 0;
    while (done < data.size()) {
        const uint32_t addr = address + static_cast<uint32_t>(done);
        const uint32_t base = addr & ~(kPage - 1);
        const uint32_t off = addr - base;
        const size_t n = std::min<size_t>(data.size() - done, kPage - off);
        auto& page = pages_[base];
        // operator[] leaves an empty pointer for a new page, so the page is allocated zero-filled
        // before the copy.
        if (!page)
            page = std::make_unique<std::array<uint8_t, kPage>>(std::array<uint8_t, kPage>{});
        std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(done), n, page->begin() + off);
        done += n;
    }
}

} // namespace sim
