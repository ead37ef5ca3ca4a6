#pragma once
// The INI sections a run needs, looked up in the texts the INI engine holds: the parameter
// INI's "PARA_<LunNumCount>", TMC.ini's timing section of Set_Timingmode and the flash's TMC
// type, and Dram.ini's profile. UI thread only, like the engine.
#include <string>

struct RunIniSectionInputs {
    int paraIniVer = 2;  // [Setting] EnParaIniVer
    int lunNumCount = 0; // [DeviceSetting] LunNumCount
    int timingMode = 0;  // [FwSetting] Set_Timingmode
    int tmcType = 0;     // the selected flash's timing-interface code
    int dramProfile = 0; // [DeviceSetting] DramProfile
};

// The values from the settings records.
RunIniSectionInputs RunIniSectionsFromSettings();

// Empty when the parameter INI is of the supported version and every section exists (each
// found one is logged); else the message of the first check that failed.
std::string CheckRunIniSections(const RunIniSectionInputs& in);
