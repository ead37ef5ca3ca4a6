#pragma once
// The fixed list of failure codes: every port's result is one row of it, shown in the
// port's panel, written to the result logs and used to name the test items (rows 1-43 are
// the test items of the MP run in their fixed order).
#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr int kErrorCodeCount = 103;

#pragma pack(push, 1)
struct ErrorCodeEntry {
    std::uint16_t index;   // the row's own number, equal to its position
    char code[4];          // a letter and two digits, NUL-padded
    char failureText[32];  // what the port's panel and the result logs show
    char testItemName[32]; // name of the test item (rows 1-43 and 70-102)
    char logColumn[16];    // daily result log column heading, ending in a tab (rows 1-43 but 14, 15)
};
#pragma pack(pop)

static_assert(sizeof(ErrorCodeEntry) == 86);
static_assert(offsetof(ErrorCodeEntry, code) == 2);
static_assert(offsetof(ErrorCodeEntry, failureText) == 6);
static_assert(offsetof(ErrorCodeEntry, testItemName) == 38);
static_assert(offsetof(ErrorCodeEntry, logColumn) == 70);

extern const std::array<ErrorCodeEntry, kErrorCodeCount> ErrorCodeTable;
