#pragma once
// The IDEMA capacity and the block budgets that follow from it ("Set" and "Restore" of the
// capacity box). Every check runs before anything is stored: the results are built as one
// value and stored in one step, so a refused capacity leaves the records as they were.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

// trunc(C x 1953504 + 21168): the user sector count of C GB by the IDEMA rule.
uint64_t IdemaSectorCount(double capacityGB);

// A real value truncated toward zero into an integer of type T; nothing when it is not a
// finite number or does not fit T. Every real-to-integer store of the budget goes through it.
template <typename T> std::optional<T> CheckedTruncate(double value);

// The parameter section "Set" needs: "PARA_<n>" of bLunNumCount with parameter INI
// version 2, otherwise the empty name.
std::string CapacityParaSection();
// Checks that the parameter INI text has that section; shows "Para [%s] is not exist!!! Set
// IDEMA Fail, Please Check Para.ini \n" and gives false when it has not.
bool CheckCapacityParaSection();

// The five block-unit thresholds of the sorting firmware that "Set" derives.
struct RdtBadBlockLimits {
    uint16_t wRdtMaxBadBlockPerPlane = 0;
    uint16_t wRdtMaxBadBlockPerDie = 0;
    uint16_t wRdtMaxReadFailBlock = 0;
    uint16_t wRdtPgFailPerPlane = 0;
    uint16_t wRdtEraseFailPerPlane = 0;
    uint16_t wRDTBadperDrive = 0;
};

// Everything one "Set" or "Restore" stores, as a value.
struct CapacityBudget {
    bool restore = false; // "Restore" stores its own subset (see StoreCapacityBudget)
    float fIDEMACapacity = 0;
    uint16_t IDEMACapacity = 0;
    uint64_t sectors = 0;
    uint16_t ResRatio = 0;
    uint16_t DefRatio = 0;
    uint16_t wFwNeedBU = 0;
    uint32_t dwTotalNeedDataBU = 0;
    uint16_t wPerPlaneBad = 0;
    uint32_t dwMinNeedSLC = 0;
    std::optional<RdtBadBlockLimits> rdtLimits; // only when AdjustBBThreshold is 0
    // Texts of the display boxes.
    std::string capacity1024; // "%4.2f" of C ("Set")
    std::string capacity1000; // "%4.2f" of C x 1.073741824 ("Set")
    std::string idemaText;    // "%4.1f" of the restored capacity ("Restore")
};

enum class CapacityStatus {
    Stored,        // the budget was stored
    Refused,       // a check refused; nothing was stored
    BudgetRefused, // the budget left no room; DefRatio and LimitDefRatioRate were set to 65535
};

struct CapacityOutcome {
    CapacityStatus status = CapacityStatus::Refused;
    std::string message;   // shown to the operator unless empty
    bool errorBox = false; // a conversion error (caption "Error") rather than a plain message
    bool idleOnly = false; // shown only while no MP run is in progress
    CapacityBudget budget;
};

// The defect ratio a refused budget leaves, so that the pre-run check and the die-map save
// both stop on it.
inline constexpr uint16_t kRefusedDefectRatio = 65535;

// "Set" from step 4 on, over the records (the caller has done the section check and the
// page-to-record transfer): the channel/CE check, the capacity text, the geometry check,
// the budget, and, when everything passes, the one store. dieMapChanging lets a capacity
// above the raw size through.
CapacityOutcome CalcIDEMAtoRatio(std::string_view capacityText, bool dieMapChanging);

// "Restore" from step 2 on (after the page-to-record transfer and the parameter INI read):
// the channel/CE check, the geometry check, the capacity restored from fDieCapacity, and the
// store of its own subset. The caller shows budget.idemaText in the capacity box and runs
// "Set" after it.
CapacityOutcome RestoreDefaultRatio();

// The one store of a budget into AP_INIState, AP_FwSet, AP_OtSet and AP_RDT_Param.
void StoreCapacityBudget(const CapacityBudget& budget);

// The capacity the die-map and pure-cell handlers put into the capacity box before "Set":
// fDieCapacity, with bEnPureSLC a quarter for a QLC part and a third for any other (the
// die-map rule), or with halfForMLC a half for an MLC part (the "Restore" rule).
float RestoredDieCapacity(bool halfForMLC);
