#pragma once
// AP_INIState: the settings record of a run. Its byte layout is fixed (packed, 11,703
// bytes) because a copy travels to the drive as the MP setting page and is compared
// byte by byte; the field list lives in ap_inistate_fields.h.
#include <bit>
#include <cstddef>
#include <cstdint>

#include "records/ap_inistate_fields.h"

static_assert(std::endian::native == std::endian::little, "the settings records are little-endian");

#pragma pack(push, 1)
struct AP_INIState_T {
#define AP_INISTATE_MEMBER(off, type, name, dims, listed) type name dims;
    AP_INISTATE_FIELDS(AP_INISTATE_MEMBER)
#undef AP_INISTATE_MEMBER
};
#pragma pack(pop)

inline constexpr std::size_t kAPINIStateSize = 11703;
static_assert(sizeof(AP_INIState_T) == kAPINIStateSize);
static_assert(alignof(AP_INIState_T) == 1);

// The one program-wide instance (zero at start).
extern AP_INIState_T AP_INIState;
