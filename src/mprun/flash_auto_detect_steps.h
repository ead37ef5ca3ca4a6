#pragma once
// The device side of flash detection on one drive: partition check, GDP, straps and default
// timing, SPI loader jump, chip revision, parameter page and the flash-module record. Runs
// on the calling thread; the window does the rest (controls, candidates, settings refresh).
#include "mprun/controller_straps.h"
#include "mprun/flash_module_record.h"
#include "records/ap_inistate.h"

#include <functional>
#include <string>

// What the device steps need of the window.
struct AutoDetectHooks {
    std::function<void(const StrapPins&)> showStraps; // the four GPIO labels
    std::function<void()> readTmc;                    // the TMC timing set again (bAutoDetect changed)
};

enum class AutoDetectStop {
    None,          // the record was read and is valid
    NtfsPartition, // the drive runs its firmware and carries an NTFS data partition
    LoadGdp,
    JumpToLoader,
    FlashParam,
    ModuleRecord,
    BadRecord, // the record holds a value outside its ranges (message names the field)
};

struct AutoDetectDeviceResult {
    AutoDetectStop stop = AutoDetectStop::None;
    std::string message; // for the operator (NTFS partition, bad record)
    int step = 0;        // the step that stopped the detection
    StrapPins pins;
    FlashModuleRecord record;
};

// Runs the device steps on port (0-based) and writes bAutoDetect and bChiprevision into
// ini, gFlashPartNumber and the dump file "FlashParam.raw".
AutoDetectDeviceResult RunAutoDetectDeviceSteps(uint8_t port, AP_INIState_T& ini, const AutoDetectHooks& hooks);
