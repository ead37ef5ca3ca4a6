#pragma once
// NAND read-retry tables for the RDT pattern page: the six built-in tables and the two file
// forms under BIN\ (7-byte and 15-byte records), chosen by flash vendor, BIN type and the
// [RDT] retry settings.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

inline constexpr std::size_t kRetryTableBytes = 2048;
inline constexpr std::size_t kBuiltinRetryRowBytes = 15;
inline constexpr int kBuiltinRetryTables = 6;
// The rows of built-in tables 0-5: the 2-, 3-, 10-, 5-, second 2- and 107-row tables.
inline constexpr std::array<int, kBuiltinRetryTables> kBuiltinRetryRows = {2, 3, 10, 5, 2, 107};

// Built-in table t, whole, or empty when the build does not hold its values.
std::span<const uint8_t> BuiltinRetryTable(int t);

// Puts other tables in force in place of the build's own (tests); returns those in force before.
using BuiltinRetryTables = std::array<std::span<const uint8_t>, kBuiltinRetryTables>;
BuiltinRetryTables SetBuiltinRetryTablesForTest(const BuiltinRetryTables& tables);

// The TLC and SLC shift read counts that go with a chosen table.
struct RetryShiftCounts {
    uint8_t tlc = 0;
    uint8_t slc = 0;
    bool operator==(const RetryShiftCounts&) const = default;
};

// Writes the chosen table into table (2048 bytes; untouched where no table is chosen or the
// build does not hold the chosen built-in one) and gives the shift read counts that go with
// it: those the choice sets, the [RDT] TLCShiftReadCnt and SLCShiftReadCnt settings where it
// sets none. The settings record is only read, so every selection of one run gives the same
// table and counts. A missing table file asks the operator on the port's behalf ("Error").
RetryShiftCounts SelectRetryTable(uint8_t port, std::span<uint8_t, kRetryTableBytes> table);
// The file loaders: true when the file was found; the TLC count is then the index of the
// record that names the part. False: the table and counts are unchanged.
bool LoadRetryFile7(uint8_t port, std::span<uint8_t, kRetryTableBytes> table, uint8_t retryType, bool sizeSuffix,
                    RetryShiftCounts& counts);
bool LoadRetryFile15(uint8_t port, std::span<uint8_t, kRetryTableBytes> table, uint8_t retryType,
                     RetryShiftCounts& counts);
