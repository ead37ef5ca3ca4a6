#include "zavuv/ap_instance.h"

AP_Instance_T AP_Instance[kApPortCount];

void ResetApInstances() {
    for (AP_Instance_T& inst : AP_Instance) {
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
