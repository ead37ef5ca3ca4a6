#pragma once
// Sparse NAND store of a simulated drive: only written pages cost memory. Factory bad
// blocks come from the seed; program and erase failures can be injected per block, program
// failures also per page.
#include "sim/sim_geometry.h"

#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

namespace sim {

enum class NandResult : uint8_t { Ok, OutOfRange, ProgramFail, EraseFail };

class NandStore {
public:
    NandStore(const SimGeometry& geometry, uint32_t seed, uint16_t factoryBadPerMille);

    const SimGeometry& Geometry() const { return geo_; }
    bool InRange(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page = 0) const;
    bool IsFactoryBad(uint8_t channel, uint8_t bank, uint16_t block) const;

    // Fills out (up to one page; bytes past the page are left alone). Erased pages read
    // 0xFF, every page of a factory-bad block reads 0x00.
    NandResult Read(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, std::span<uint8_t> out) const;
    // Programs one page from data (shorter data leaves the rest of the page 0xFF). A page that
    // was already programmed keeps only the bits both images hold at 0 (cells go 1 -> 0 only).
    NandResult Program(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, std::span<const uint8_t> data);
    NandResult Erase(uint8_t channel, uint8_t bank, uint16_t block);
    bool IsWritten(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page) const;
    size_t WrittenPages() const { return pages_.size(); }

    void InjectProgramFailure(uint8_t channel, uint8_t bank, uint16_t block, int times);
    void InjectEraseFailure(uint8_t channel, uint8_t bank, uint16_t block, int times);
    // The program of one page fails (a weak word line): the next `times` programs of it (-1: all).
    void InjectPageProgramFailure(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page, int times);

private:
    uint64_t BlockKey(uint8_t channel, uint8_t bank, uint16_t block) const;
    uint64_t PageKey(uint8_t channel, uint8_t bank, uint16_t block, uint16_t page) const;
    static bool TakeFailure(std::unordered_map<uint64_t, int>& map, uint64_t key);

    SimGeometry geo_;
    uint32_t seed_;
    uint16_t badPerMille_;
    std::unordered_map<uint64_t, std::vector<uint8_t>> pages_;
    std::unordered_map<uint64_t, int> programFailures_;
    std::unordered_map<uint64_t, int> eraseFailures_;
    std::unordered_map<uint64_t, int> pageProgramFailures_;
};

} // namespace sim
