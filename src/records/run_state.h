#pragma once
// The one place through which port workers write the run-state fields of AP_INIState
// (bFWMode, bFWInheritResult, bBlocklocation, EnGetFillup_CB, ucLdBKBKlocation,
// ucLdBKCHlocation, bChiprevision, bDummyBinStartPage, wCheckPowerResult, FWDPD,
// wSortRsltBlk, ...).
//
// A worker runs on its own copy of AP_INIState (taken by value when the run starts) and
// binds that copy to its thread with RunINIStateScope. RunINIState() then returns the
// copy, so a worker's writes never reach another port or the UI thread's record. On a
// thread without a binding (the UI thread, single-drive dialogs) it is AP_INIState itself.
//
// The per-port entries that the main window reads while workers run (DefectBBCount,
// dwModuleBad) are written into the worker's copy and published into AP_INIState under
// one lock; readers on other threads use the Get functions.
#include <cstdint>

#include "records/ap_inistate.h"

inline constexpr int kRunStatePorts = 128;

AP_INIState_T& RunINIState();

class RunINIStateScope {
public:
    explicit RunINIStateScope(AP_INIState_T& workerCopy);
    ~RunINIStateScope();
    RunINIStateScope(const RunINIStateScope&) = delete;
    RunINIStateScope& operator=(const RunINIStateScope&) = delete;

private:
    AP_INIState_T* previous_;
};

// Out-of-range ports are ignored (set) or give 0 (get).
void SetDefectBBCount(int port, uint16_t count);
uint16_t GetDefectBBCount(int port);
void SetModuleBad(int port, uint32_t bad);
uint32_t GetModuleBad(int port);
