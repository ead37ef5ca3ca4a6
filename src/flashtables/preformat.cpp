/*
 * Runs the preformat sequence for one port and stops at the first failing step. It optionally
 * erases the code block, builds a mode byte from run-state settings and arguments, and inherits
 * the previous early and later bad blocks and then the RDT results. It then runs the diagnostic
 * scan, reads the defect list into buffer, hands it to RemapProcess to fill tables, and optionally
 * tests the remap pages and reads the thermal sector. Each step uses the mode the earlier steps
 * left, and auto-inherit overwrites everything built before it. Failures put a result code through
 * Fail.
 */
#include "flashtables/preformat.h"

#include "flashtables/bb_inheritance.h"
#include "flashtables/remap_process.h"
#include "flashtables/table_log_files.h"
#include "platform/clock.h"
#include "records/records.h"
#include "records/run_state.h"
#include "tableformat/table_refusal.h"
#include "zavuv/ap_instance.h"
#include "zavuv/erase_ops.h"
#include "zavuv/gdp_error_log.h"
#include "zavuv/gdp_program.h"
#include "zavuv/log.h"
#include "zavuv/thermal_log.h"
#include "zavuv/vendor_cmd.h"

#include <array>
#include <cstring>

namespace {

// Offsets into tables.pTablePages where the remap tests start reading; each test covers
// kRemapTestSectors sectors.
constexpr std::size_t kRemapPagesOffset = 0x20000;     // table slot 8: the remap pages
constexpr std::size_t kVirtRemapPagesOffset = 0x30000; // table slot 12: the virtual remap pages
constexpr uint32_t kRemapTestSectors = 128;

// Writes the code only when the caller gave a result pointer, and always returns false so a
// failing step can return Fail(...) directly.
bool Fail(uint8_t* result, uint8_t code) {
    if (result)
        *result = code;
    return false;
}

// The first error record of the buffer: bId 9 with the pages the test refused; the record
// count 1.
void PutRemapTestRecord(std::span<uint8_t> buffer, TableRefusal which) {
    // Byte 0 of buffer becomes the record count and the record follows at byte 1, over the start
    // of the defect list already in buffer.
    uint8_t record[kGdpErrorLogSize];
    StoreTableRefusalRecord({which, 0, 0, 0}, record);
    buffer[0] = 1;
    std::memcpy(buffer.data() + 1, record, sizeof record);
}

} // namespace

bool VP_PROC_Preformat(uint8_t port, std::span<uint8_t> buffer, DozTableSet& tables, bool erase, bool inheritFW,
                       bool flag3, uint8_t cbArg, uint8_t* result) {
    AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    LogPrint("######### - [%d]VP PROC_Preformat\n", port);
    // Cleared first, so a false return that does not go through Fail (too-small buffer,
    // inheritance check, RemapProcess failure) reports 0.
    if (result)
        *result = 0;
    // The defect list needs sectors-per-page x 512 bytes, e.g. 8 sectors give 4096; the buffer
    // must also hold the count byte plus one error record.
    const std::size_t listBytes = static_cast<std::size_t>(AP_Flash.ucSectorPerPage) * 512;
    if (buffer.size() < std::max<std::size_t>(listBytes, 1 + sizeof(GdpErrorLog))) {
        LogPrint("Port(%d) VP PROC_Preformat: buffer of %zu bytes is too small\n", port + 1, buffer.size());
        return false;
    }
    uint8_t mode = 0;
    if (s.enEarlyBad)
        mode |= kModeFactoryBad;
    if (inheritFW)
        mode |= kModeInheritFw;
    if (s.bSkipGdpEF)
        mode |= kModeSkipGdpEF;
    if (erase) {
        if (!ClearCodeBlock(port, cbArg, 0)) {
            LogPrint("[INFO] Erase code block Fail\n");
            return Fail(result, kPreformatEraseFail);
        }
        mode |= kModeErased;
    }
    if (flag3)
        mode |= kModeFlag3;
    // Auto-inherit replaces the whole mode built so far, dropping the erase, factory-bad, skip and
    // flag3 bits. A previous result of 2 gives mode 0 with the inherit flag set; anything else
    // gives only kModeInheritFw.
    if (s.enAutoInherit) {
        if (s.bFWInheritResult == 2) {
            mode = 0;
            inst.bInheritRslt = 1;
        } else {
            mode = kModeInheritFw;
            inst.bInheritRslt = 0;
        }
    }
    // A failed inheritance is fatal only with enLaterToEarly. Under auto-inherit the step records
    // result 0 and continues with mode 0; otherwise it continues with mode unchanged.
    if (InheritPreviousEarlyLaterBB(port, mode) != 1) {
        LogPrint("[INFO] No Exist Defect Table Or ECC Fail\n");
        if (s.enLaterToEarly)
            return Fail(result, kPreformatInheritFwFail);
        if (s.enAutoInherit) {
            s.bFWInheritResult = 0;
            inst.bInheritRslt = 1;
            mode = 0;
        }
    }
    // A threshold of 0 turns the limit off; with threshold 10, a count of 10 already fails.
    if (s.bFWLaterBBTh != 0 && inst.dwLaterBBCount >= s.bFWLaterBBTh)
        return Fail(result, kPreformatLaterBadLimit);
    // Added after the auto-inherit resets, so the RDT bit survives them.
    if (inst.bInheritRslt)
        mode |= kModeInheritRdt;
    if (InheritRDTBB(port, mode) != 1) {
        LogPrint("[INFO] Get RDT Result Fail\n");
        return Fail(result, kPreformatRdtFail);
    }
    // Inheritance check only: returns false with result still 0.
    if (s.EnCheckInherit)
        return false; // an inheritance check only
    uint8_t status = 0;
    // The scan ends with status 0 when it built the list; anything else is its failure.
    if (!VA_GDP_ExecProg(port, 2, mode, &status, true, 0, 0) || status != 0)
        return Fail(result, kPreformatScanFail);
    // Tool mode ends with success right after the scan, before the defect list is read.
    if (s.bToolMode == 1)
        return true;
    if (VC_GDP_GetDefectTable(port, buffer.data(), AP_Flash.ucSectorPerPage) != 1) {
        LogPrint("VC GDP_GetDefectTable Fail !!! \n");
        return Fail(result, kPreformatDefectTableFail);
    }
    LogPrint("VC_GDP_GetDefectTable Success \n");
    if (s.EnLoadDefectFromFile)
        LoadDefectListFromFile(port, buffer);
    DumpOriginalGDPList(port, buffer, mode);
    // A remap failure returns false with no result code.
    if (RemapProcess(port, buffer, tables) != 1)
        return false;
    // The remap pages are tested with selector 0, then the virtual remap pages with selector 1.
    // The first failure writes its record into buffer and returns its own code, and the later test
    // is not run.
    if (s.EnCheckRemap) {
        const struct {
            std::size_t offset;
            uint8_t selector;
            uint8_t code;
            TableRefusal why;
        } tests[] = {{kRemapPagesOffset, 0, kPreformatRemapTestFail, TableRefusal::RemapTest},
                     {kVirtRemapPagesOffset, 1, kPreformatVirtRemapTestFail, TableRefusal::VirtRemapTest}};
        for (const auto& t : tests) {
            if (!VA_GDP_TestRemapTable(port, tables.pTablePages.data() + t.offset, kRemapTestSectors, t.selector)) {
                PutRemapTestRecord(buffer, t.why);
                LogPrint("[INFO] Test Remap Table Fail\n");
                return Fail(result, t.code);
            }
        }
    }
    // The thermal sector starts zeroed and is read 1500 ms after the prepare call; its outcome
    // does not change the return value.
    if (s.EnThermalLog) {
        std::array<uint8_t, 512> sector{};
        VC_GDP_PrepareThermal(port, sector.data(), 1);
        platform::SleepMs(1500);
        VP_GetThermal(port, sector.data());
    }
    return true;
}
