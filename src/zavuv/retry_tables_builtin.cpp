// The six built-in read-retry tables, as the maker gives them for the parts they serve: runs
// of 15-byte rows whose first row is all zero. This build holds none of their values, so each
// table below is empty and a selection that picks one leaves the pattern page's table
// unwritten and says so. A site with the maker's values writes each table's rows here, all of
// them, before it builds; the checks below refuse a table of the wrong length or with a first
// row that is not all zero.
#include "zavuv/retry_tables.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

using Row = std::array<uint8_t, kBuiltinRetryRowBytes>;

// Table 0: 2 rows (N28A, Retrytype 1).
constexpr std::array<Row, 0> kTable0{};
// Table 1: 3 rows (N18A, RetryTableIndex 0).
constexpr std::array<Row, 0> kTable1{};
// Table 2: 10 rows (N18A, RetryTableIndex 1).
constexpr std::array<Row, 0> kTable2{};
// Table 3: 5 rows (N18A, RetryTableIndex 2).
constexpr std::array<Row, 0> kTable3{};
// Table 4: the second table of 2 rows (N18A, RetryTableIndex 3).
constexpr std::array<Row, 0> kTable4{};
// Table 5: 107 rows (N18A, RetryTableIndex 4).
constexpr std::array<Row, 0> kTable5{};

template <std::size_t N> constexpr bool Held(const std::array<Row, N>& rows, int t) {
    if constexpr (N == 0) {
        return true; // not in this build: nothing to check
    } else {
        return static_cast<int>(N) == kBuiltinRetryRows[static_cast<std::size_t>(t)] &&
               std::all_of(rows[0].begin(), rows[0].end(), [](uint8_t b) { return b == 0; });
    }
}
static_assert(Held(kTable0, 0) && Held(kTable1, 1) && Held(kTable2, 2) && Held(kTable3, 3) && Held(kTable4, 4) &&
                  Held(kTable5, 5),
              "a built-in retry table has the wrong number of rows or a first row that is not all zero");

template <std::size_t N> std::span<const uint8_t> Bytes(const std::array<Row, N>& rows) {
    if constexpr (N == 0) {
        return {};
    } else {
        static_assert(sizeof rows == N * kBuiltinRetryRowBytes, "rows follow one another without a gap");
        return {rows[0].data(), N * kBuiltinRetryRowBytes};
    }
}

BuiltinRetryTables& InForce() {
    static BuiltinRetryTables tables = {Bytes(kTable0), Bytes(kTable1), Bytes(kTable2),
                                        Bytes(kTable3), Bytes(kTable4), Bytes(kTable5)};
    return tables;
}

} // namespace

std::span<const uint8_t> BuiltinRetryTable(int t) {
    if (t < 0 || t >= kBuiltinRetryTables)
        return {};
    const std::span<const uint8_t> rows = InForce()[static_cast<std::size_t>(t)];
    // Only a whole table is ever copied.
    if (rows.size() != static_cast<std::size_t>(kBuiltinRetryRows[static_cast<std::size_t>(t)]) * kBuiltinRetryRowBytes)
        return {};
    return rows;
}

BuiltinRetryTables SetBuiltinRetryTablesForTest(const BuiltinRetryTables& tables) {
    return std::exchange(InForce(), tables);
}
