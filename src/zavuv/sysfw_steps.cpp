/*
 * Runs test steps through the drive's system firmware, each after its bridge-path refusal check
 * and then JumpToSystemFirmware, which is the jump plus enabling vendor commands. FW_RWTest walks
 * the 1 GiB regions that RWTestRegions picks. On each region it runs RunRegion's fixed
 * kRegionSequence of write-read-compare and write-zero ranges, collects those ranges in a TrimList
 * and sends it. It then checks the fake-firmware size, the first and last LBA, the flush and the
 * link error register. Each failing step number goes through Fail into the port's gRWTestStep
 * slot. FW_ClearSetSmart uses the same jump before its SMART commands.
 */
#include "zavuv/sysfw_steps.h"

#include "records/run_state.h"
#include "zavuv/lba_test.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/page_ops.h"
#include "zavuv/std_cmd.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstring>

// Indexed by port, and only Fail writes it, so a port whose test passes keeps the value of its
// last failure.
std::array<std::atomic<uint8_t>, kApPortCount> gRWTestStep{};

namespace {

// Read as one byte; any nonzero value fails step 39.
constexpr uint32_t kLinkErrorRegister = 0xF0200044;
// A system firmware that reports this many sectors is not the drive's real one.
constexpr uint64_t kFakeFirmwareSectors = 8192;
// How many 8-byte entries fit one 512-byte DATA SET MANAGEMENT sector: 64.
constexpr std::size_t kTrimEntries = 512 / 8;

// One range of a region's sequence: sectors at region base + offset; the steps of its first
// and second write-read-compare (0: none) and of its write-zero.
struct RWRange {
    uint32_t sectors;
    uint32_t offset;
    // wrc2 of 0 skips the second compare; every step number in the table is distinct, so
    // gRWTestStep pins the exact failing call.
    uint8_t wrc1;
    uint8_t wrc2;
    uint8_t wz;
};

// Fifteen ranges per region, run in order, with steps 1 to 33 and no gaps; the largest range (128
// sectors) sets kRWTestBufferBytes. Several offsets appear twice, so those sectors are written and
// zeroed again later in the sequence.
constexpr RWRange kRegionSequence[] = {
    {128, 128, 1, 2, 3},    {128, 256, 4, 5, 6},     {1, 150, 7, 8, 9},       {1, 180000, 10, 0, 11},
    {5, 100033, 12, 0, 13}, {4, 80058, 14, 0, 15},   {26, 5000, 16, 0, 17},   {5, 100033, 18, 0, 19},
    {1, 180000, 20, 0, 21}, {26, 5000, 22, 0, 23},   {126, 15000, 24, 0, 25}, {33, 154900, 26, 0, 27},
    {4, 80058, 28, 0, 29},  {126, 15000, 30, 0, 31}, {33, 154900, 32, 0, 33},
};

// The end checks continue the numbering from 34 to 39.
constexpr uint8_t kStepFakeFirmware = 34;
constexpr uint8_t kStepZeroFirst = 35;
constexpr uint8_t kStepCompareLast = 36;
constexpr uint8_t kStepZeroLast = 37;
constexpr uint8_t kStepFlush = 38;
constexpr uint8_t kStepLinkError = 39;

// Writes value as the first 32-bit word in host byte order; a buffer under 4 bytes is left
// untouched.
void PutWord0(std::span<uint8_t> buffer, uint32_t value) {
    if (buffer.size() >= 4)
        std::memcpy(buffer.data(), &value, 4);
}

// The one-sector range list of DATA SET MANAGEMENT.
class TrimList {
public:
    // Zeroing the sector means unused entries go out as zero rather than as a previous region's
    // ranges.
    void Clear() {
        sector_.fill(0);
        count_ = 0;
    }
    // Entries past the 64th are dropped silently. The count is cut to 16 bits, so 70000 sectors
    // would be recorded as 4464.
    void Append(uint64_t lba, uint32_t sectors) {
        if (count_ >= kTrimEntries)
            return;
        const uint64_t e = TrimEntry(lba, static_cast<uint16_t>(sectors));
        // Stores the entry little-endian, with byte b holding bits 8b to 8b+7.
        for (int b = 0; b < 8; ++b)
            sector_[count_ * 8 + static_cast<std::size_t>(b)] = static_cast<uint8_t>(e >> (8 * b));
        ++count_;
    }
    // The whole list goes to the drive once per entry, each entry logged first.
    void Send(uint8_t port, const char* label) {
        // Rebuilds each entry from its bytes for the log line only; the drive receives the sector
        // as stored.
        for (std::size_t i = 0; i < count_; ++i) {
            uint64_t e = 0;
            for (int b = 7; b >= 0; --b)
                e = (e << 8) | sector_[i * 8 + static_cast<std::size_t>(b)];
            LogPrint("%s LBA_Entry[%zu]=0x%016llX\n", label, i, static_cast<unsigned long long>(e));
            // Only a result of 1 is success; a failure is logged and the loop goes on, so Send
            // reports nothing to its caller.
            if (VC_STD_DataSetManagement(port, sector_.data()) != 1)
                LogPrint("Port(%d) DATA SET MANAGEMENT failed\n", port + 1);
        }
    }

private:
    std::array<uint8_t, 512> sector_{};
    std::size_t count_ = 0;
};

// Records the step and returns false, so callers can write return Fail(...).
bool Fail(uint8_t port, uint8_t step) {
    gRWTestStep[port].store(step, std::memory_order_relaxed);
    LogPrint("Port(%d) RW test fail at step %d\n", port + 1, step);
    return false;
}

// base is the region index times kRWTestRegionSectors. The region stops at the first failing call,
// and its trim list is then never sent.
bool RunRegion(uint8_t port, std::span<uint8_t> buffer, uint64_t base, TrimList& trim) {
    // Each region starts with an empty list, so only its own 15 ranges are trimmed.
    trim.Clear();
    for (const RWRange& r : kRegionSequence) {
        const uint64_t lba = base + r.offset;
        // Each range is compared (twice when wrc2 is set), then zeroed, then queued; the trim goes
        // out only after all 15 ranges passed.
        if (!VA_W_R_Compare(port, buffer, r.sectors, lba))
            return Fail(port, r.wrc1);
        if (r.wrc2 != 0 && !VA_W_R_Compare(port, buffer, r.sectors, lba))
            return Fail(port, r.wrc2);
        if (VA_W_Zero(port, buffer, r.sectors, lba) != 1)
            return Fail(port, r.wz);
        trim.Append(lba, r.sectors);
    }
    trim.Send(port, "TRIM");
    return true;
}

} // namespace

// A failed jump returns 0 without trying to enable vendor commands.
int JumpToSystemFirmware(uint8_t port, uint8_t* identify512) {
    if (VP_JumpToSystem(port, identify512) != 1)
        return 0;
    return VP_EnableVendorCmd(port, true) ? 1 : 0;
}

// Example: 2,000,000 MB gives 1953 regions and stride (1953 + 16) / 16 = 123, so regions 0, 123,
// ..., 1845 are visited, sixteen of them. Under 1024 MB the list is empty, and FW_RWTest goes
// straight to the end checks.
std::vector<uint32_t> RWTestRegions(uint64_t capacityMB) {
    // Region count and stride are kept in 32 bits: a one-byte stride wraps (to 0 at 4,080 GiB).
    const auto regions = static_cast<uint32_t>(std::min<uint64_t>(capacityMB / 1024, UINT32_MAX));
    const uint32_t stride = std::max<uint32_t>(1, static_cast<uint32_t>((uint64_t{regions} + 16) / 16));
    std::vector<uint32_t> out;
    // j is 64-bit, so adding the stride near UINT32_MAX cannot wrap and loop forever.
    for (uint64_t j = 0; j < regions; j += stride)
        out.push_back(static_cast<uint32_t>(j));
    return out;
}

// Example: LBA 0x1234 with 8 sectors gives 0x0008000000001234; LBA bits above 47 are dropped.
uint64_t TrimEntry(uint64_t lba, uint16_t sectors) {
    return (lba & 0xFFFFFFFFFFFFull) | (static_cast<uint64_t>(sectors) << 48);
}

// Success only when the vendor call returns 1; the span is not read.
bool FW_UnlockSYSFW(uint8_t port, std::span<uint8_t> /*unused*/) {
    LogPrint(" Go Unlock_SYSFW \n");
    return VC_SYS_UnlockSYSFW(port) == 1;
}

bool FW_RWTest(uint8_t port, std::span<uint8_t> buffer) {
    // Checked first because gRWTestStep is indexed by port.
    if (port >= kApPortCount)
        return false;
    LogPrint("FW RWTest Port(%d)\n", port + 1);
    if (buffer.size() < kRWTestBufferBytes) {
        LogPrint("Port(%d) FW RWTest: test buffer of %zu bytes (needs %zu)\n", port + 1, buffer.size(),
                 kRWTestBufferBytes);
        return false;
    }
    const AP_INIState_T& s = RunINIState();
    // The unlock and the erase of the header would answer success unsent on a bridge path: the
    // test writes nothing there.
    if (RefuseNotCarried(port, "R/W Test",
                         AskedCommands({{s.bEnUnLockFW != 0, kCmdUnlockSysFw}, {s.EraseHeader != 0, kCmdEraseHeader}})))
        return false;
    std::array<uint8_t, 512> identify{};
    // The identify data filled by the jump is not read further here.
    if (JumpToSystemFirmware(port, identify.data()) != 1) {
        PutWord0(buffer, kSysJumpFailed);
        LogPrint("#########Port(%d) - VP_JumpToSystemfail!\n", port + 1);
        return false;
    }
    LogPrint("#########Port(%d) - Jump To System pass,  Go FW RWTest \n", port + 1);
    // An unlock failure bypasses Fail, so gRWTestStep is not updated for it.
    if (s.bEnUnLockFW && !FW_UnlockSYSFW(port)) {
        LogPrint("Unlock SYSFW Fail \n");
        return false;
    }
    // The PLD call's result is not checked.
    if (s.bEnPLD)
        VA_SetPLD(port, 0);

    // One list is reused across regions; RunRegion clears it at its start.
    TrimList trim;
    for (const uint32_t j : RWTestRegions(VP_GetCapacityMB(port)))
        if (!RunRegion(port, buffer, uint64_t{j} * kRWTestRegionSectors, trim))
            return false;

    // After the regions come the fake-firmware check (34), zeroing LBA 0 (35), comparing and
    // zeroing the last LBA (36, 37), the flush (38) and the link register (39). Then the two end
    // sectors are trimmed and the header is optionally erased.
    const uint64_t maxLba = VP_GetMaxLBA(port);
    if (maxLba == kFakeFirmwareSectors)
        return Fail(port, kStepFakeFirmware);
    // From here the list holds only LBA 0 and the last LBA.
    trim.Clear();
    if (VA_W_Zero(port, buffer, 1, 0) != 1)
        return Fail(port, kStepZeroFirst);
    trim.Append(0, 1);
    // A drive that reported no capacity has no last LBA to test: its read fails the step.
    const uint64_t last = maxLba == 0 ? 0 : maxLba - 1;
    if (maxLba == 0 || !VA_W_R_Compare(port, buffer, 1, last))
        return Fail(port, kStepCompareLast);
    if (VA_W_Zero(port, buffer, 1, last) != 1)
        return Fail(port, kStepZeroLast);
    trim.Append(last, 1);
    if (VC_STD_FlushCache(port) != 1)
        return Fail(port, kStepFlush);
    uint8_t linkErrors = 0;
    if (!VA_ReadReg(port, kLinkErrorRegister, &linkErrors)) {
        LogPrint("Port(%d) link error register read failed\n", port + 1);
        return Fail(port, kStepLinkError);
    }
    if (linkErrors != 0) {
        LogPrint("0xF0200044 = %d\n", linkErrors);
        LogPrint("SATA SCR ERROR \n");
        return Fail(port, kStepLinkError);
    }
    // The end-sector trim goes out only after every end check passed.
    trim.Send(port, "Trim");
    // A header-erase failure returns false without a step number.
    if (s.EraseHeader && VC_SYS_EraseHeader(port) != 1) {
        LogPrint("Port(%d) EraseHeader failed\n", port + 1);
        return false;
    }
    return true;
}

// sector holds the SMART preset data; it is overwritten with the jump-failure word only when the
// jump fails, and no SMART command is sent after that.
bool FW_ClearSetSmart(uint8_t port, std::span<uint8_t> sector) {
    if (sector.size() < 512) {
        LogPrint("Port(%d) FW ClearSetSmart: sector of %zu bytes\n", port + 1, sector.size());
        return false;
    }
    const AP_INIState_T& s = RunINIState();
    // On a bridge path the SMART commands would answer success unsent, and the jump's check
    // answers yes without asking the drive: the step is refused before anything goes out.
    const std::vector<std::string_view> asked =
        AskedCommands({{s.EnResetSmart != 0, kCmdClearSmart}, {s.EnSetSmart != 0, kCmdSetSmart}});
    // With neither SMART command asked, the step would still jump, so RefuseUnaskedSystemMode
    // guards that case instead.
    if (asked.empty() ? RefuseUnaskedSystemMode(port, "Clear/Set SMART")
                      : RefuseNotCarried(port, "Clear/Set SMART", asked))
        return false;
    std::array<uint8_t, 512> identify{};
    if (JumpToSystemFirmware(port, identify.data()) != 1) {
        PutWord0(sector, kSysJumpFailed);
        LogPrint("######### - VP_JumpToSystemfail!\n");
        return false;
    }
    LogPrint(" VP_Jump To System pass \n");
    if (s.EnResetSmart) {
        LogPrint(" Go clear smart \n");
        // Only a return of 2 counts as failure here, unlike the tests for 1 elsewhere in this
        // file.
        if (VC_SYS_ClearSmartAttr(port) == 2)
            return false;
    }
    // With only the clear asked, the step ends here with success.
    if (!s.EnSetSmart)
        return true;
    LogPrint(" Go Set smart \n");
    return VC_SYS_SetSmartAttr(port, sector.data()) != 2;
}
