// The remote-control record parser on arbitrary messages: never reads past the message,
// and an accepted message has a bounded die map.
#include "app/script_profile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ScriptProfileRequest r;
    if (ParseScriptProfile(std::span<const uint8_t>(data, size), r) == ScriptProfileStatus::Applied &&
        (r.dieCount > kDieMapPieces || (!r.dieMapNA && r.dieCount == 0)))
        std::abort();
    return 0;
}
