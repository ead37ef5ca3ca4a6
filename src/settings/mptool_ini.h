#pragma once
// The MP-tool INI (MPTOOL.ini): reading its sections into the settings records and
// writing the records back into the loaded text.
//
// A load works on a staging copy of everything it fills (AP_INIState, AP_FwSet,
// AP_RDT_Param, IdentiyData and the switch bytes), taken from the current records, and
// commits it only when the whole file was read. A list item that does not convert, or a
// host path longer than its field, stops the load with a message ("Error" box through the
// notifier) and leaves every record as it was.
#include <cstdint>
#include <memory>
#include <string>

#include "records/records.h"

// Staged values of the switch bytes outside the records.
struct MPToolIniSwitches {
    uint8_t SataBusMode = 0;
    uint8_t EnNoCheckBridge = 0;
    uint8_t EnableWorkOrder = 0;
    uint8_t DumpDebugFile = 0;
    uint8_t DumpPftFile = 0;
    uint8_t DumpDBG = 0;
    uint8_t EnGodMode = 0;
    uint8_t EnCheckefuse = 0;
    uint8_t IsAutoDetect = 0;
};

// Everything one load of the MP-tool INI fills.
struct MPToolIniRecords {
    AP_INIState_T ini{};
    AP_FwSet_T fw{};
    AP_RDT_Param_T rdt{};
    IdentiyData_T identify{};
    MPToolIniSwitches sw{};
    std::string delayRefusal; // [Setting] Delay as read could not be taken (settings::DelayRefusal)
    std::string error;        // why the load stopped; empty while it goes on

    // A staging copy of the current program-wide records.
    static std::unique_ptr<MPToolIniRecords> FromGlobals();
    // Copies the staged values into the program-wide records.
    void CommitToGlobals() const;
};

// Logs "Read Ini = <path>", loads the file as the engine's main text and reads [Setting],
// [TestItems], [DeviceSetting], [FlashSetting], [FwSetting], [RDT] (with [Sorting]
// RdtLogPath) and [RDSetting] in this order. A missing file gives every key its default.
// True when the records were filled; false (records and the engine's main text unchanged,
// message shown) when a value stopped the load.
bool ReadMPToolIni(const char* path);

// The file name by which the readers choose the engine's main text.
inline constexpr const char* kMPToolIniText = "MPTOOL.ini";

// The seven section readers in their order over the engine's main text, on a staging copy;
// false (r.error set) when a value stopped the load.
bool ReadMPToolIniSections(MPToolIniRecords& r);

// The section readers, on a staging copy. Each returns false with r.error set when a value
// stops the load. path only chooses the engine's text (ReadMPToolIni passes kMPToolIniText).
bool ReadIniSetting(const char* path, MPToolIniRecords& r);
bool ReadIniTestItems(const char* path, MPToolIniRecords& r);
bool ReadIniDeviceSetting(const char* path, MPToolIniRecords& r);
bool ReadIniFlashSetting(const char* path, MPToolIniRecords& r);
bool ReadIniFwSetting(const char* path, MPToolIniRecords& r);
bool ReadIniRDT(const char* path, MPToolIniRecords& r);
bool ReadIniRDSetting(const char* path, MPToolIniRecords& r);

// Writes the program-wide records into the engine's main text (the text of the last load)
// section by section, then saves that text to path as a whole (the old file stays whole
// when that fails). [RDSetting], [Sorting] and the keys the writers do not touch keep their
// lines as loaded; a missing section is appended at the end. True when the file was saved;
// false after an "Error" message naming the file.
bool SaveMPToolIni(const char* path);
// SaveMPToolIni's first half: the records into the engine's text, which is returned whole.
std::string MPToolIniText(const char* path);

void WriteIniSetting(const char* path);
void WriteIniTestItems(const char* path);
void WriteIniDeviceSetting(const char* path);
void WriteIniFlashSetting(const char* path);
void WriteIniFwSetting(const char* path);
void WriteIniRDT(const char* path);
