/*
 * Runs a chain of flash-module checks on one port and writes each failure into the caller's result
 * buffer. The chain is flash ID, CE map, UNIC, VID, and then, in tool mode 1, M26/N28 and tProg.
 * Each check is gated by its setting and by every earlier check having passed, so the first
 * failing check stops the rest. CheckResult owns the buffer layout: the counter, the current check
 * code and the appended failure records. ModuleRecord reads the flash-module record at most once,
 * so the CE-map and UNIC checks share one read. VID and tProg also fill tables in the port's
 * AP_Instance record.
 */
#include "zavuv/flash_module_check.h"

#include "platform/clock.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/proc_wrappers.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace {

// Size of the [channel][CE] grid walked by the CE-map, UNIC and M26/N28 checks; the UNIC and
// M26/N28 replies hold cell (ch, ce) at byte ce * 4 + ch.
constexpr int kChannels = 4;
constexpr int kCes = 8;
// A populated cell must read kAnswered; an empty cell must read kNotAnswered in the CE-map and
// UNIC checks, while M26/N28 takes its empty value from the setting.
constexpr uint8_t kAnswered = 0xFF;
constexpr uint8_t kNotAnswered = 1;
constexpr std::size_t kSector = 512;
// Byte offsets inside the flash-module record: the UNIC grid at 22 and the 32 (CE, channel) pairs
// of the CE map at 64.
constexpr std::size_t kModuleUnicOffset = 22;
constexpr std::size_t kModuleDiePairsOffset = 64;
// Entry of the tProg block list that is skipped.
constexpr uint16_t kNoBlock = 0xFFFF;
// Stored in byte 8 of an M26/N28 record, in place of a cell value, when the command itself fails.
constexpr uint8_t kM26N28CommandFailed = 0xEE;

using CellMap = std::array<std::array<uint8_t, kCes>, kChannels>; // [channel][CE]

// The check-result buffer: failure counter, current check code and the records behind them.
// The verdict is kept apart from the one-byte counter, which stops at 255: a check that
// writes 255 failure records or more must not wrap the counter back to its passing value.
class CheckResult {
public:
    // The counter is set to 1 at once, so the buffer reads as passing even when no check runs.
    CheckResult(uint8_t port, std::span<uint8_t> buffer) : port_(port), buf_(buffer) { buf_[kCheckCountOffset] = 1; }
    // Goes by failed_, not by the counter byte, which saturates.
    bool Passing() const { return !failed_; }
    void SetCode(uint8_t code) { buf_[kCheckCodeOffset] = code; }
    // Fails and bumps the counter without writing a record.
    void CountExtra() { Count(); }
    // Only the counter and verdict are reset; records_ is kept, so records already written stay
    // and a later Add appends after them.
    void ResetToPass() {
        buf_[kCheckCountOffset] = 1;
        failed_ = false;
    }

    // Adds one failure record; returns it for the kind's further fields (null when the
    // buffer has no room left: the failure still counts).
    uint8_t* Add(uint8_t bId, uint8_t channel, uint8_t bank) {
        // Counted before the room check, so a failure that finds no room still fails the verdict.
        Count();
        // With 32-byte records, the third record (records_ == 2) starts at 34 + 64 = 98.
        const std::size_t at = kCheckRecordsOffset + records_ * kGdpErrorLogSize;
        if (at + kGdpErrorLogSize > buf_.size()) {
            LogPrint("Port(%d) flash module check: no room for failure record %d\n", port_ + 1, bId);
            return nullptr;
        }
        ++records_;
        uint8_t* r = buf_.data() + at;
        // Zero-filled so fields the kind does not set read 0.
        std::memset(r, 0, kGdpErrorLogSize);
        r[0] = bId;
        r[1] = channel;
        r[2] = bank;
        return r;
    }

private:
    // The counter sticks at 0xFF: starting from 1, the 254th failure brings it to 255 and any
    // later one leaves it there.
    void Count() {
        failed_ = true;
        if (buf_[kCheckCountOffset] < 0xFF)
            ++buf_[kCheckCountOffset];
    }

    uint8_t port_;
    std::span<uint8_t> buf_;
    std::size_t records_ = 0;
    bool failed_ = false;
};

// Little-endian: 0x1234 is written as 0x34, then 0x12.
void Put16(uint8_t* r, std::size_t at, uint16_t v) {
    r[at] = static_cast<uint8_t>(v);
    r[at + 1] = static_cast<uint8_t>(v >> 8);
}

uint16_t Get16(const uint8_t* b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Die slots in use: (bank, channel) with a die-map entry, bank below dies per CE x CEs and
// channel below the channel count. The die map has 16 slots per channel, and the per-port VID
// map and timing tables hold every one of them.
static_assert(kTimingBanks == 16 && kTimingChannels == kChannels);
// Banks are dies per CE times banks, capped at 16: 2 dies per CE with 4 banks gives 8. Slots are
// visited bank by bank, each channel in turn. The die-map index is bank * 4 + channel, and fn gets
// (channel, bank).
template <class Fn> void ForEachSlot(const AP_INIState_T& s, Fn fn) {
    const int banks = std::min(AP_FlashSet.ucDiePerCE * AP_FlashSet.ucBank, kTimingBanks);
    const int channels = std::min<int>(AP_FlashSet.ucChannel, kChannels);
    for (int j = 0; j < banks; ++j)
        for (int k = 0; k < channels; ++k)
            if (s.b_die_2_cech_GDP[j * 4 + k] != 0xFF)
                fn(static_cast<uint8_t>(k), static_cast<uint8_t>(j));
}

// A position in use holds the size of its power group; 0xFF marks a position not in use.
bool Populated(const AP_INIState_T& s, int ch, int ce) {
    return s.bBank_Ch_Power[ch][ce] != 0xFF;
}

// Logs one cell compare: "[Pass]"/"[Fail]" for cells without a die, "[Pass2]"/"[Fail2]"
// for populated ones.
void LogCell(const char* check, bool populated, bool ok, int ch, int ce, int value, int power) {
    // Only the tag differs between populated and empty cells; the power value is logged raw, so an
    // empty cell shows 255.
    const char* verdict = populated ? (ok ? "Pass2" : "Fail2") : (ok ? "Pass" : "Fail");
    LogPrint("[%s] %s CH%d/CE%d = %d, Power = %d\n", verdict, check, ch, ce, value, power);
}

// One cell compare with the CE-map log texts; true when it matched.
bool CheckCell(const AP_INIState_T& s, int ch, int ce, uint8_t value, uint8_t unpopulatedValue) {
    const bool populated = Populated(s, ch, ce);
    // A populated cell must read 0xFF; an empty one must equal the caller's value.
    const bool ok = value == (populated ? kAnswered : unpopulatedValue);
    LogCell("EID_FLASH_CEMAP", populated, ok, ch, ce, value, s.bBank_Ch_Power[ch][ce]);
    return ok;
}

// Reads the flash ID of every die slot. Only bytes 0 to 5 whose bit is set in CheckFlashMask are
// compared: a mask of 0x03 compares bytes 0 and 1. A failed read is recorded too.
void FlashIdScan(uint8_t port, const AP_INIState_T& s, CheckResult& result) {
    result.SetCode(kCheckFlashId);
    LogPrint("ChNo %d \n", AP_FlashSet.ucChannel);
    LogPrint("BankNo %d \n", AP_FlashSet.ucBank);
    ForEachSlot(s, [&](uint8_t ch, uint8_t bank) {
        uint8_t id[kSector] = {};
        bool failed = false;
        if (!VA_ReadFlashID(port, ch, bank, id, 1, 0, s.bEnSDML_UI)) {
            LogPrint("[Fail] ReadFlashID Command fail!\n");
            failed = true;
        } else {
            for (int i = 0; i < 6; ++i)
                if ((s.CheckFlashMask >> i) & 1)
                    failed = failed || id[i] != AP_FwSet.FlashID[i];
            if (failed) {
                LogPrint("ChNo%d,BankNo%d,bBuff[0]%x,bBuff[1]%x,bBuff[2]%x,bBuff[3]%x,bBuff[4]%x,bBuff[5]%x,"
                         "bBuff[6]%x  \n",
                         ch, bank, id[0], id[1], id[2], id[3], id[4], id[5], id[6]);
                LogPrint("[Fail] EID_FLASH_ID_SCAN_RESULT\n");
            }
        }
        // Bytes 8 to 13 of the record get the ID as read, or zeros when the read command failed.
        if (failed)
            if (uint8_t* r = result.Add(kCheckFlashId, ch, bank))
                std::memcpy(r + 8, id, 6);
    });
    // The one-second sleep follows the scan whether or not it failed.
    platform::SleepMs(1000);
}

// Reads the flash-module record once for the CE-map and UNIC checks.
class ModuleRecord {
public:
    explicit ModuleRecord(uint8_t port) : port_(port) {}
    const uint8_t* Get() {
        // read_ is set before the read, so a failed read is not retried and every later Get
        // returns null.
        if (!read_) {
            read_ = true;
            ok_ = VP_PROC_ReadFlashModule(port_, bytes_.data(), 0);
        }
        return ok_ ? bytes_.data() : nullptr;
    }

private:
    uint8_t port_;
    bool read_ = false;
    bool ok_ = false;
    std::array<uint8_t, kSector> bytes_{};
};

// Adds the record of a failed flash-module read and fails.
void ModuleReadFailed(CheckResult& result) {
    // The record uses kCheckCeMap with channel and bank 0, even when the UNIC check is the caller.
    LogPrint("[Fail] VA ReadFlashModule Command fail\n");
    result.Add(kCheckCeMap, 0, 0);
}

// Builds the grid from the 32 (CE, channel) pairs: pair i has its CE at byte 64 + 2i and its
// channel at 65 + 2i, so bytes 3, 1 mark CH1/CE3 answered. Pairs with CE 0xFF or out of range are
// ignored, and duplicates only mark the same cell again.
void CeMapCheck(const AP_INIState_T& s, ModuleRecord& module, CheckResult& result) {
    result.SetCode(kCheckCeMap);
    const uint8_t* rec = module.Get();
    if (!rec) {
        ModuleReadFailed(result);
        return;
    }
    CellMap map;
    for (auto& row : map)
        row.fill(kNotAnswered);
    for (std::size_t i = 0; i < 32; ++i) {
        const uint8_t ce = rec[kModuleDiePairsOffset + 2 * i], ch = rec[kModuleDiePairsOffset + 2 * i + 1];
        if (ce != 0xFF && ce < kCes && ch < kChannels)
            map[ch][ce] = kAnswered;
    }
    bool failed = false;
    auto fail = [&](int ch, int ce) {
        failed = true;
        if (uint8_t* r = result.Add(kCheckCeMapCell, static_cast<uint8_t>(ch), static_cast<uint8_t>(ce)))
            r[3] = map[ch][ce];
    };
    // CH0/CE0 must answer when the setting asks for it.
    if (s.bCheckCH0CE0 && map[0][0] != kAnswered)
        fail(0, 0);
    // All 32 cells are compared. A populated cell must be named by some pair, and an empty one
    // must not be.
    for (int ch = 0; ch < kChannels; ++ch)
        for (int ce = 0; ce < kCes; ++ce)
            if (!CheckCell(s, ch, ce, map[ch][ce], kNotAnswered))
                fail(ch, ce);
    // One extra count on top of the per-cell records: two bad cells raise the counter from 1 to 4.
    if (failed)
        result.CountExtra();
}

// Reads one byte per cell at 22 + ce * 4 + ch, so CH2/CE3 is byte 36. Any mismatch is recorded
// with the value read in byte 3, plus one extra count.
void UnicCheck(const AP_INIState_T& s, ModuleRecord& module, CheckResult& result) {
    result.SetCode(kCheckUnic);
    const uint8_t* rec = module.Get();
    if (!rec) {
        ModuleReadFailed(result);
        return;
    }
    bool failed = false;
    for (int ch = 0; ch < kChannels; ++ch) {
        for (int ce = 0; ce < kCes; ++ce) {
            const uint8_t value = rec[kModuleUnicOffset + static_cast<std::size_t>(ce) * 4 + ch];
            const bool populated = Populated(s, ch, ce);
            const bool ok = value == (populated ? kAnswered : kNotAnswered);
            LogCell("CHECK UNIC", populated, ok, ch, ce, value, s.bBank_Ch_Power[ch][ce]);
            if (ok)
                continue;
            failed = true;
            if (uint8_t* r = result.Add(kCheckUnic, static_cast<uint8_t>(ch), static_cast<uint8_t>(ce)))
                r[3] = value;
        }
    }
    if (failed)
        result.CountExtra();
}

// Clears the port's VID map and scan list first. Each slot's first five VID bytes are compared
// against the five thresholds, and any byte below its threshold fails the slot.
void VidCheck(uint8_t port, const AP_INIState_T& s, CheckResult& result) {
    result.SetCode(kCheckVid);
    AP_Instance_T& inst = AP_Instance[port];
    std::memset(inst.bVIDMap, 0, sizeof inst.bVIDMap);
    // This check's list starts empty: no entry of an earlier check is read as one of its own.
    inst.ScanResultList.fill(ScanResultEntry{});
    std::size_t entries = 0;
    bool failed = false;
    ForEachSlot(s, [&](uint8_t ch, uint8_t bank) {
        uint8_t vid[kSector] = {};
        // A failed command fails the check but leaves no map or list entry.
        if (!VP_PROC_CheckVID(port, vid, ch, bank)) {
            failed = true;
            return;
        }
        bool low = false;
        for (int i = 0; i < 5; ++i)
            low = low || vid[i] < s.bCheckVIDThreshold[i];
        if (!low)
            return;
        failed = true;
        inst.bVIDMap[ch][bank] = 0xFF;
        // Slots past the list's length are still marked in the map, but their list entry is
        // dropped.
        if (entries < inst.ScanResultList.size()) {
            ScanResultEntry& e = inst.ScanResultList[entries++];
            e.bMarker = kScanMarkerVid;
            e.bChannel = ch;
            e.bBank = bank;
            std::memcpy(e.abMore, vid, 5);
        }
    });
    // The whole check gets one record with channel and bank 0, however many slots failed.
    if (failed)
        result.Add(kCheckVid, 0, 0);
}

// Sends one command for the port's assigned block and reads the 32-cell grid from the reply at ce
// * 4 + ch. Records carry the port in byte 3, the block in bytes 4 and 5, and the cell value in
// byte 8. Unlike the CE-map and UNIC checks, it adds no extra count.
void M26N28Check(uint8_t port, const AP_INIState_T& s, CheckResult& result) {
    result.SetCode(kCheckM26N28);
    std::array<uint8_t, 64 + kSector> local{};
    // The reply buffer starts 64 bytes into local.
    uint8_t* reply = local.data() + 64;
    uint8_t status = 0;
    const uint16_t block = s.wCheckM26N28AssignBLK;
    if (!VA_GDP_CheckM26N28(port, reply, block, &status)) {
        if (uint8_t* r = result.Add(kCheckM26N28, 0, 0)) {
            r[3] = port;
            Put16(r, 4, block);
            r[8] = kM26N28CommandFailed;
        }
        return;
    }
    for (std::size_t line = 0; line < 2; ++line) {
        const uint8_t* b = reply + 16 * line;
        // Logs the first 32 reply bytes as two hex rows.
        LogPrint("%08X - %02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X,%02X \n",
                 static_cast<unsigned>(16 * line), b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10],
                 b[11], b[12], b[13], b[14], b[15]);
    }
    LogPrint("Check x=%d |  x=0 (Micron) x=1(INTEL) \n", s.bSelectM26N28);
    for (int ch = 0; ch < kChannels; ++ch) {
        for (int ce = 0; ce < kCes; ++ce) {
            const uint8_t value = reply[ce * 4 + ch];
            if (CheckCell(s, ch, ce, value, s.bSelectM26N28))
                continue;
            if (uint8_t* r = result.Add(kCheckM26N28, static_cast<uint8_t>(ch), static_cast<uint8_t>(ce))) {
                r[3] = port;
                Put16(r, 4, block);
                r[8] = value;
            }
        }
    }
}

// Zeroes the port's erase, program and read time tables. When ChecktproCount is nonzero, each slot
// is timed on up to ten listed blocks; otherwise it is timed once on wAssignBLK. Every sample that
// failed or was too slow is recorded, with the block in bytes 4 and 5, the program time in 6 and
// 7, and the sample index in byte 8.
void TProgCheck(uint8_t port, const AP_INIState_T& s, CheckResult& result) {
    result.SetCode(kCheckTProg);
    AP_Instance_T& inst = AP_Instance[port];
    std::memset(inst.EraseTime, 0, sizeof inst.EraseTime);
    std::memset(inst.ProgramTime, 0, sizeof inst.ProgramTime);
    std::memset(inst.ReadTime, 0, sizeof inst.ReadTime);
    const AP_RDT_Param_T& rdt = AP_RDT_Param;
    const uint16_t list[kTimingSamples] = {rdt.TproBlock1, rdt.TproBlock2, rdt.TproBlock3, rdt.TproBlock4,
                                           rdt.TproBlock5, rdt.TproBlock6, rdt.TproBlock7, rdt.TproBlock8,
                                           rdt.TproBlock9, rdt.TproBlock10};
    const bool useList = rdt.ChecktproCount != 0;
    bool overOnSomeSlot = false;
    ForEachSlot(s, [&](uint8_t ch, uint8_t bank) {
        // The remap table has a cell per CE; a die slot past it logs 0xFF.
        const int remap = bank < kCes ? s.bBank_Ch_Remap[ch][bank] : 0xFF;
        LogPrint("CHECK_TPRO  bBank_Ch_Remap = %d\n", remap);
        int over = 0;
        const int samples = useList ? kTimingSamples : 1;
        for (int idx = 0; idx < samples; ++idx) {
            // Samples are stored at their list index, so a skipped entry leaves its table cell at
            // 0.
            const uint16_t block = useList ? list[idx] : static_cast<uint16_t>(s.wAssignBLK);
            if (useList && block == kNoBlock)
                continue;
            uint8_t reply[kSector] = {};
            uint8_t status = 0;
            const bool ok = VA_GDP_TestProgramTime(port, reply, ch, bank, block, &status);
            // When the command fails, all three times read 0.
            const uint16_t erase = ok ? Get16(reply, 0) : 0, program = ok ? Get16(reply, 2) : 0,
                           read = ok ? Get16(reply, 4) : 0;
            inst.EraseTime[ch][bank][idx] = erase;
            inst.ProgramTime[ch][bank][idx] = program;
            inst.ReadTime[ch][bank][idx] = read;
            LogPrint("2.bInstance = %d = ch%d/bk%d/BLK0x%x = E:%d,P:%d,R:%d\n", port, ch, bank, block, erase, program,
                     read);
            // A sample is slow when its program time is above tProgThreshold. A failed command is
            // recorded but not counted as slow.
            const bool slow = ok && program > rdt.tProgThreshold;
            if (ok && !slow)
                continue;
            LogPrint("ChNo %d ,BankNo %d ,ucProgTime %d\t\n", ch, bank, program);
            if (uint8_t* r = result.Add(kCheckTProg, ch, bank)) {
                r[3] = port;
                Put16(r, 4, block);
                Put16(r, 6, program);
                r[8] = static_cast<uint8_t>(idx);
            }
            if (slow)
                ++over;
        }
        // With ChecktproCount 2, a slot with three slow blocks gives over 3 > 2 and fails the
        // item.
        if (useList && over > rdt.ChecktproCount)
            overOnSomeSlot = true;
    });
    // Single blocks never fail the item; a list fails it only when one slot had more slow
    // blocks than allowed. The records stay either way.
    if (!overOnSomeSlot)
        result.ResetToPass();
}

} // namespace

// Returns false before any check when the port is out of range or the buffer cannot hold the
// counter, code and one whole record.
bool VP_PROC_CheckFlashModule(uint8_t port, std::span<uint8_t> buffer) {
    LogPrint("######### - Port[%d]VP PROC_CheckFlashModule\n", port + 1);
    if (port >= kApPortCount || buffer.size() < kCheckRecordsOffset + kGdpErrorLogSize) {
        LogPrint("Port(%d) VP_PROC_CheckFlashModule: no port record or result buffer too small\n", port + 1);
        return false;
    }
    const AP_INIState_T& s = RunINIState();
    CheckResult result(port, buffer);
    ModuleRecord module(port);
    if (s.bCheckFlashID)
        FlashIdScan(port, s, result);
    if (s.bCheckCHCE && result.Passing())
        CeMapCheck(s, module, result);
    const uint8_t maker = AP_FlashSet.ucFlashMaker;
    // UNIC runs only for flash makers 0 and 4, and VID only for maker 0.
    if (s.bCheckUNIC && (maker == 0 || maker == 4) && result.Passing())
        UnicCheck(s, module, result);
    if (s.bCheckVID && maker == 0 && result.Passing())
        VidCheck(port, s, result);
    if (s.bToolMode == 1) {
        if (s.bCheckM26N28 && result.Passing())
            M26N28Check(port, s, result);
        if (s.enTestItemIndex[8] && s.bChecktProg && result.Passing())
            TProgCheck(port, s, result);
    }
    // The result is the verdict flag, so a counter clamped at 255 cannot turn a failure into a
    // pass.
    return result.Passing();
}

// Counts whole records from kCheckRecordsOffset on. It stops at the first record whose first byte
// is 0 or that does not fit in the buffer.
int CheckRecordCount(std::span<const uint8_t> buffer) {
    int n = 0;
    for (std::size_t at = kCheckRecordsOffset; at + kGdpErrorLogSize <= buffer.size() && buffer[at] != 0;
         at += kGdpErrorLogSize)
        ++n;
    return n;
}
