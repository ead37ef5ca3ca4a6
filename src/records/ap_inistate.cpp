/*
 * Defines the program-wide AP_INIState, zero at start, and checks at compile time that it has
 * standard layout, copies as plain bytes and keeps each field's offset.
 */
#include "records/ap_inistate.h"

#include <type_traits>

AP_INIState_T AP_INIState{};

static_assert(std::is_standard_layout_v<AP_INIState_T>);
static_assert(std::is_trivially_copyable_v<AP_INIState_T>);

// Every field sits at its fixed offset.
#define AP_INISTATE_CHECK(off, type, name, dims, listed)                                                               \
    static_assert(offsetof(AP_INIState_T, name) == (off), "AP_INIState." #name " moved");
AP_INISTATE_FIELDS(AP_INISTATE_CHECK)
#undef AP_INISTATE_CHECK
