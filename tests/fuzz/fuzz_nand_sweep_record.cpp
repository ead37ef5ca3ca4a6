// Arbitrary bytes as a drive's sweep reply and the settings it is checked against: the
// summary, the widths and the flags must come out for any record, with interface codes past
// the name table and windows whose high edge lies below the low edge.
#include "mprun/nand_sweep_action.h"

#include <cstdint>
#include <cstring>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::span<const uint8_t> in(data, size);
    mprun::NandSweepResultRecord r{};
    if (!mprun::ReadNandSweepRecord(in, r))
        return 0;
    mprun::SweepExpectation e;
    if (size >= sizeof r + 10) {
        std::memcpy(&e.dwDefaultDQSI, data + sizeof r, 4);
        std::memcpy(&e.dwDefaultDQSO, data + sizeof r + 4, 4);
        e.bDQSIORange = data[sizeof r + 8];
        e.flashInterface = data[sizeof r + 9];
    }
    mprun::NandSweepResult result;
    mprun::GradeNandSweep(r, e, result);
    for (int i = 0; i < 8; ++i) {
        if (result.m_bOutOfRange[static_cast<std::size_t>(i)] > 1)
            __builtin_trap();
        if (result.m_nSafeWidth[static_cast<std::size_t>(i)] < -254 ||
            result.m_nSafeWidth[static_cast<std::size_t>(i)] > 256)
            __builtin_trap();
    }
    if (result.m_InterfaceText.empty() || result.m_DQSText.size() > 1024)
        __builtin_trap();
    (void)mprun::SweptIoDelays({0, 0, 0, 0}, r);
    return 0;
}
