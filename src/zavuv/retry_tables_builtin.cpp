// The six built-in read-retry tables. Only their row counts (2, 3, 10, 5, 2 and 107 rows of
// 15 bytes) and their all-zero first row are fixed; the other rows here are placeholders
// (row r, byte j holds table x 16 + r + j, low byte), to be replaced by the maker's values
// of the parts they serve.
#include "zavuv/retry_tables.h"

#include <array>
#include <vector>

namespace {

constexpr int kRows[kBuiltinRetryTables] = {2, 3, 10, 5, 2, 107};

std::vector<uint8_t> Make(int t) {
    std::vector<uint8_t> rows(static_cast<std::size_t>(kRows[t]) * kBuiltinRetryRowBytes, 0);
    for (int r = 1; r < kRows[t]; ++r)
        for (std::size_t j = 0; j < kBuiltinRetryRowBytes; ++j)
            rows[static_cast<std::size_t>(r) * kBuiltinRetryRowBytes + j] = static_cast<uint8_t>(t * 16 + r + j);
    return rows;
}

} // namespace

std::span<const uint8_t> BuiltinRetryTable(int t) {
    static const std::array<std::vector<uint8_t>, kBuiltinRetryTables> tables = {Make(0), Make(1), Make(2),
                                                                                 Make(3), Make(4), Make(5)};
    if (t < 0 || t >= kBuiltinRetryTables)
        return {};
    return tables[static_cast<std::size_t>(t)];
}
