/*
 * Defines the program-wide per-port records and the resets that return one or all of them to their
 * member defaults. These resets keep the buffer views the pool handed out.
 */
#include "zavuv/ap_instance.h"

#include "records/fixed_text.h"

#include <algorithm>
#include <cstring>

AP_Instance_T AP_Instance[kApPortCount];

void ResetApInstances() {
    for (AP_Instance_T& inst : AP_Instance) {
        // A default-built record carries every default, and copying the six buffer views across
        // keeps the pool's buffers bound to their port.
        AP_Instance_T fresh;
        fresh.pTableBuf = inst.pTableBuf;
        fresh.pLoaderBuf = inst.pLoaderBuf;
        fresh.pLoaderSector = inst.pLoaderSector;
        fresh.pDownloadBuf = inst.pDownloadBuf;
        fresh.pWorkerSector = inst.pWorkerSector;
        fresh.pWorkerText = inst.pWorkerText;
        inst = std::move(fresh);
    }
}

void ClearPortTuning(uint8_t port) {
    // Out-of-range ports are ignored silently, here and in the two functions below.
    if (port >= kApPortCount)
        return;
    AP_Instance_T& inst = AP_Instance[port];
    inst.bSweptIoDelay = 0;
    std::fill(std::begin(inst.dwSweptIoDelay), std::end(inst.dwSweptIoDelay), 0u);
    inst.ScanResultList.fill(ScanResultEntry{});
    std::memset(inst.bVIDMap, 0, sizeof inst.bVIDMap);
}

void ClearPortDriveState(uint8_t port) {
    if (port >= kApPortCount)
        return;
    // Tuning is cleared first. The sent and run serial/WWN fields, sOldSN and the RDT results are
    // not touched here.
    ClearPortTuning(port);
    AP_Instance_T& inst = AP_Instance[port];
    inst.wScanBlockUnit = 0;
    inst.BadCount = 0;
    inst.TotalGoodBU = 0;
    inst.wHSPD_BLK_Qnty_Count = 0;
    inst.FixHSPD_BadBlkNum = 0;
    inst.wLogBlkUnit = 0;
    inst.dwUserUnAvaiBlk = 0;
    inst.wHSPDBound = 0;
    inst.wThermalTS = 0;
    std::memset(inst.sInheritWWN, 0, sizeof inst.sInheritWWN);
    std::memset(inst.sSerialNum, 0, sizeof inst.sSerialNum);
}

void StorePortLogSerial(uint8_t port, std::string_view serial) {
    if (port < kApPortCount)
        settings::StoreText(AP_Instance[port].sSerialNum, serial);
}
