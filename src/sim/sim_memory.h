#pragma once
// Controller RAM of a simulated drive: a sparse 32-bit address space (4 KB pages, only
// written pages cost memory; unwritten bytes read 0).
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <unordered_map>

namespace sim {

class ControllerMemory {
public:
    void Read(uint32_t address, std::span<uint8_t> out) const;
    void Write(uint32_t address, std::span<const uint8_t> data);

private:
    static constexpr uint32_t kPage = 4096;
    std::unordered_map<uint32_t, std::unique_ptr<std::array<uint8_t, kPage>>> pages_;
};

} // namespace sim
