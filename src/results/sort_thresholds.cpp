/*
 * Copies the eight thresholds of a whole-info page into AP_RDT_Param and reads them back. Each
 * field goes through a relaxed std::atomic_ref, so concurrent stores and loads always see whole
 * 16-bit values.
 */
#include "results/sort_thresholds.h"

#include "records/ap_rdt_param.h"

#include <atomic>

namespace {

// std::atomic_ref requires the field to be aligned for an atomic uint16_t for as long as it is
// referenced.
void Put(uint16_t& field, uint16_t value) {
    std::atomic_ref<uint16_t>(field).store(value, std::memory_order_relaxed);
}
uint16_t Get(uint16_t& field) {
    return std::atomic_ref<uint16_t>(field).load(std::memory_order_relaxed);
}

} // namespace

SortThresholds ThresholdsOf(const RdtWholeInfo& w) {
    return {w.maxBBPerPlane, w.maxBBPerDie,   w.maxReadFailPerPlane, w.maxPFPerPlane,
            w.maxEFPerPlane, w.maxBBPerDrive, w.maxPFPerDrive,       w.maxEFPerDrive};
}

void StoreSortThresholds(const SortThresholds& t) {
    AP_RDT_Param_T& p = AP_RDT_Param;
    Put(p.wRdtMaxBadBlockPerPlane, t.maxBBPerPlane);
    Put(p.wRdtMaxBadBlockPerDie, t.maxBBPerDie);
    Put(p.wRdtMaxReadFailBlock, t.maxReadFailPerPlane);
    Put(p.wRdtPgFailPerPlane, t.maxPFPerPlane);
    Put(p.wRdtEraseFailPerPlane, t.maxEFPerPlane);
    Put(p.wRDTBadperDrive, t.maxBBPerDrive);
    Put(p.ProgramBadperDrive, t.maxPFPerDrive);
    Put(p.EraseBadperDrive, t.maxEFPerDrive);
}

// Each field is loaded on its own, so a load that overlaps another grader's store can mix two
// pages' values across fields.
SortThresholds LoadSortThresholds() {
    AP_RDT_Param_T& p = AP_RDT_Param;
    return {Get(p.wRdtMaxBadBlockPerPlane), Get(p.wRdtMaxBadBlockPerDie), Get(p.wRdtMaxReadFailBlock),
            Get(p.wRdtPgFailPerPlane),      Get(p.wRdtEraseFailPerPlane), Get(p.wRDTBadperDrive),
            Get(p.ProgramBadperDrive),      Get(p.EraseBadperDrive)};
}
