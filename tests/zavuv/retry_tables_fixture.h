#pragma once
// Built-in retry tables of the tests' own: row r, byte j of table t holds 16 t + r + j (low
// byte), the first row of each zero, each of its part's length.
#include "zavuv/retry_tables.h"

#include <vector>

namespace retry_test {

struct OwnTables {
    OwnTables() {
        for (int t = 0; t < kBuiltinRetryTables; ++t) {
            auto& rows = bytes[static_cast<std::size_t>(t)];
            rows.assign(
                static_cast<std::size_t>(kBuiltinRetryRows[static_cast<std::size_t>(t)]) * kBuiltinRetryRowBytes, 0);
            for (std::size_t i = kBuiltinRetryRowBytes; i < rows.size(); ++i)
                rows[i] = static_cast<uint8_t>(t * 16 + i / kBuiltinRetryRowBytes + i % kBuiltinRetryRowBytes);
        }
    }
    BuiltinRetryTables Spans() const {
        BuiltinRetryTables spans;
        for (std::size_t t = 0; t < spans.size(); ++t)
            spans[t] = bytes[t];
        return spans;
    }
    std::array<std::vector<uint8_t>, kBuiltinRetryTables> bytes;
};

// Puts no table in force, whatever the build holds, and the build's own back at its end.
class BuiltinTablesScope {
public:
    BuiltinTablesScope() : build_(SetBuiltinRetryTablesForTest(BuiltinRetryTables{})) {}
    ~BuiltinTablesScope() { SetBuiltinRetryTablesForTest(build_); }
    BuiltinTablesScope(const BuiltinTablesScope&) = delete;
    BuiltinTablesScope& operator=(const BuiltinTablesScope&) = delete;
    void HoldNone() { SetBuiltinRetryTablesForTest(BuiltinRetryTables{}); }
    void HoldOwn() { SetBuiltinRetryTablesForTest(own.Spans()); }

    const OwnTables own;

private:
    BuiltinRetryTables build_;
};

} // namespace retry_test
