#pragma once
// Loading the settings: the model side of the main window's settings load. Reads the
// MP-tool INI and then the flash list, the parameter INI text, TMC.ini and Dram.ini from
// the program folder in their fixed order (a missing required file stops the load with its
// message through the notifier), and applies the chosen flash part afterwards. The main
// window adds its own steps (boxes, settings lock, page transfer) around these calls.
#include "settings/flash_geometry.h"

#include <cstdint>
#include <filesystem>

// What a load used and found.
struct SettingsLoadFiles {
    std::filesystem::path mpToolIni;
    bool mpToolIniFound = false;
    uint32_t mpToolIniCrc = 0; // CRC-32 of the MP-tool INI when found ("CRC32: %X")
    std::filesystem::path flashList;
    // The parameter INI in force: PARA/ExtParaFile, else PARA/Para_NULL.ini.
    std::filesystem::path paraIni;
    bool paraIniFound = false; // PARA/ExtParaFile itself exists
    int tmcResult = 0;         // ReadTMCIni
    int dramResult = 0;        // ReadDramIni; 0 also when Dram.ini is missing (the load goes on)
};

// Reads every settings file in order: "Read INI..." log, MP-tool INI (missing: message,
// every setting takes its default), the MP firmware's CE and channel enables, flash list,
// parameter INI text, TMC.ini, Dram.ini; sets bChipMode. 1 when every required file was
// found and read; 0 after the message of the step that failed (records then hold what was
// read before that step).
int ReadINIFiles(const std::filesystem::path& mpToolIni, SettingsLoadFiles& files);

// Applies the part named by FlashUniName as a start-up or a change of flash does: the
// geometry and firmware records (ChangeGlobalParameter), the parameter INI's values
// (ReadParaIni of paraIni; its result into paraResult) and the NAND class.
FlashChoiceView ApplyFlashPart(const std::filesystem::path& paraIni, int& paraResult);
