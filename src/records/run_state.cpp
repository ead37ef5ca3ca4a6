/*
 * Binds a worker's own AP_INIState copy to its thread. It also publishes the per-port
 * DefectBBCount and dwModuleBad entries into the shared record under one mutex, so reads on other
 * threads through the Get functions do not race the writes.
 */
#include "records/run_state.h"

#include <mutex>

namespace {
// Each thread's bound copy; null makes RunINIState fall back to AP_INIState.
thread_local AP_INIState_T* tBound = nullptr;
std::mutex gPortStateMutex;

bool ValidPort(int port) {
    return port >= 0 && port < kRunStatePorts;
}
} // namespace

AP_INIState_T& RunINIState() {
    return tBound ? *tBound : AP_INIState;
}

// Keeps the earlier binding so that nested scopes restore it in reverse order when they end.
RunINIStateScope::RunINIStateScope(AP_INIState_T& workerCopy) : previous_(tBound) {
    tBound = &workerCopy;
}

RunINIStateScope::~RunINIStateScope() {
    tBound = previous_;
}

void SetDefectBBCount(int port, uint16_t count) {
    if (!ValidPort(port))
        return;
    AP_INIState_T& own = RunINIState();
    // On an unbound thread RunINIState is AP_INIState itself, so the extra write goes only to a
    // distinct worker copy, and the shared record is written once, under the lock.
    if (&own != &AP_INIState)
        own.DefectBBCount[port] = count;
    std::lock_guard lock(gPortStateMutex);
    AP_INIState.DefectBBCount[port] = count;
}

uint16_t GetDefectBBCount(int port) {
    if (!ValidPort(port))
        return 0;
    std::lock_guard lock(gPortStateMutex);
    return AP_INIState.DefectBBCount[port];
}

void SetModuleBad(int port, uint32_t bad) {
    if (!ValidPort(port))
        return;
    AP_INIState_T& own = RunINIState();
    if (&own != &AP_INIState)
        own.dwModuleBad[port] = bad;
    std::lock_guard lock(gPortStateMutex);
    AP_INIState.dwModuleBad[port] = bad;
}

uint32_t GetModuleBad(int port) {
    if (!ValidPort(port))
        return 0;
    std::lock_guard lock(gPortStateMutex);
    return AP_INIState.dwModuleBad[port];
}
