// Arbitrary bytes as the head of a SYS firmware image (a short file included), and the
// version text it carries. The reader must refuse counts the code maps cannot hold and
// never read past the head, whatever the header says.
#include "mprun/sys_image_head.h"

#include <cstdint>
#include <span>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> head(data, size);
    for (const bool banks : {false, true}) {
        const mprun::SysImageHead h = mprun::ReadSysImageHead(head, banks);
        if (h.refusal.empty() && (h.header.bCodeCount > mprun::kMaxSysBins || h.codeBankCount > mprun::kMaxCodeBanks))
            __builtin_trap();
        if (h.version.size() > mprun::kSysVersionSize)
            __builtin_trap();
        (void)mprun::SysFwDisplayText("########.bin", h.version);
        (void)mprun::ParseSysFwVersion(h.version);
    }
    return 0;
}
