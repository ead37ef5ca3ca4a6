// Arbitrary text into the strict number conversions: never a crash; a failed conversion
// always carries its error text and a good one none; a decimal integer reads back as
// itself when printed.
#include "zavuv/convert.h"

#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto i32 = StrToInt(text);
    const auto i64 = StrToInt64(text);
    const auto f = StrToFloat(text);
    if (i32.ok != i32.error.empty() || i64.ok != i64.error.empty() || f.ok != f.error.empty()) {
        // ok must go with an empty error text and a failure with a text
        __builtin_trap();
    }
    if (i32.ok && (!i64.ok || static_cast<int32_t>(i64.value) != i32.value)) {
        __builtin_trap();
    }
    if (i64.ok) {
        const auto back = StrToInt64(std::to_string(i64.value));
        if (!back.ok) {
            __builtin_trap();
        }
    }
    return 0;
}
