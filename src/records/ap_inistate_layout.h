#pragma once
// The field table of AP_INIState as data: name, offset, size and whether MPS.txt lists it.
// Generated from the same list as the struct.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/ap_inistate.h"

struct APINIStateField {
    std::string_view name;
    std::size_t offset;
    std::size_t size;
    bool listed; // written as a line of MPS.txt
};

namespace detail {
#define AP_INISTATE_COUNT(off, type, name, dims, listed) +1
inline constexpr std::size_t kAPINIStateFieldCount = 0 AP_INISTATE_FIELDS(AP_INISTATE_COUNT);
#undef AP_INISTATE_COUNT
} // namespace detail

inline constexpr std::array<APINIStateField, detail::kAPINIStateFieldCount> kAPINIStateLayout{{
#define AP_INISTATE_ROW(off, type, name, dims, listed)                                                                 \
    {#name, offsetof(AP_INIState_T, name), sizeof(AP_INIState_T::name), (listed) != 0},
    AP_INISTATE_FIELDS(AP_INISTATE_ROW)
#undef AP_INISTATE_ROW
}};

// The table covers the record without gaps or overlaps.
consteval bool APINIStateLayoutIsContiguous() {
    std::size_t next = 0;
    for (const auto& f : kAPINIStateLayout) {
        if (f.offset != next)
            return false;
        next = f.offset + f.size;
    }
    return next == sizeof(AP_INIState_T);
}
static_assert(APINIStateLayoutIsContiguous());
