#pragma once
// TMC.ini (NAND interface timing sets) and Dram.ini (DRAM profiles): the fixed records
// the firmware needs, read into AP_FwSet and AP_INIState.
#include <string>

// Section name of a timing mode and interface mode: "TIMING_SETTING_AFTER_SETFEATURE_%02d%02d".
std::string TMCSectionName(int timingMode, int interfaceMode);
// Section name of a DramProfile setting: "DRAM_PROFILE_%3.3d" of the profile minus 1
// (profile 0 also gives 000).
std::string DramSectionName(int dramProfile);

// Fills TMCNote, set 0's NPU and timing set 1 from the default section chosen by
// bAutoDetect, then, when EnIoPadTimingSettingProfile is on, TMCNote, NPU and set 0 from
// the best section of Set_Timingmode and ucInterfaceMode. 1 when the file was loaded;
// 0 when it was not (the defaults are still applied) or the path is empty (nothing read).
int ReadTMCIni(const std::string& path);

// Fills the DRAM fields of AP_INIState from the profile bDramProfile selects. Same result
// rule as ReadTMCIni.
int ReadDramIni(const std::string& path);
