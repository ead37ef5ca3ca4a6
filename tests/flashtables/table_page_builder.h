#pragma once
// Builds stored table pages byte by byte from the layouts: a signature, then 4-byte entries
// or raw bytes, in a page buffer of several channels.
#include <cstdint>
#include <cstring>
#include <vector>

#include "tableformat/table_signature.h"

class PageBuffer {
public:
    PageBuffer(int channels, std::size_t pageSize) : size_(pageSize), bytes_(channels * pageSize, 0) {}
    std::vector<uint8_t>& bytes() { return bytes_; }

    // Starts channel c's page with a signature; entries follow from byte 16.
    PageBuffer& Page(int c, const TableSignature& sig) {
        cur_ = c * size_;
        std::memcpy(&bytes_[cur_], sig.bytes, 16);
        pos_ = cur_ + 16;
        return *this;
    }
    PageBuffer& Page(int c, int kind) { return Page(c, *TableSignatureOf(kind)); }
    // A pair of 16-bit values (tag and argument, or DB and GB).
    PageBuffer& Pair(uint16_t a, uint16_t b) {
        Put16(a);
        Put16(b);
        return *this;
    }
    // A defect-page entry: unit, byte, byte.
    PageBuffer& Def(uint16_t unit, uint8_t b2, uint8_t b3) {
        Put16(unit);
        bytes_[pos_++] = b2;
        bytes_[pos_++] = b3;
        return *this;
    }
    // Raw bytes at an offset of the current page.
    PageBuffer& At(std::size_t offset, std::initializer_list<uint8_t> raw) {
        std::size_t p = cur_ + offset;
        for (uint8_t b : raw)
            bytes_[p++] = b;
        return *this;
    }
    std::size_t pos() const { return pos_ - cur_; }

private:
    void Put16(uint16_t v) {
        bytes_[pos_++] = static_cast<uint8_t>(v);
        bytes_[pos_++] = static_cast<uint8_t>(v >> 8);
    }
    std::size_t size_;
    std::vector<uint8_t> bytes_;
    std::size_t cur_ = 0;
    std::size_t pos_ = 0;
};
