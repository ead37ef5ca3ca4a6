/*
 * ReadINIFiles loads the setting files in a fixed order and records their paths, CRC and read
 * results in SettingsLoadFiles. The MP-tool INI comes first because the flash-list and parameter
 * file names come from the AP_INIState fields it fills; the flash list, the parameter INI, TMC.ini
 * and Dram.ini follow. A fatal step either reports through NotifyError or leaves the report to its
 * reader, and then returns 0; 1 means every step passed. ApplyFlashPart applies the chosen flash
 * part and then reads the parameter INI it is given.
 */
#include "settings/settings_load.h"

#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/mptool_ini.h"
#include "settings/notifier.h"
#include "settings/para_ini.h"
#include "settings/tmc_dram.h"
#include "zavuv/crc32.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <system_error>

using settings::FieldText;

namespace {

bool IsFile(const std::filesystem::path& path) {
    std::error_code ec;
    return std::filesystem::is_regular_file(path, ec);
}

// The CE and channel enables of the MP firmware from its bank and channel lists.
void DeriveMPFwEnables() {
    AP_INIState_T& s = AP_INIState;
    // Both enable tables are cleared first, so a CE or channel dropped from the lists does not
    // stay on from an earlier load.
    std::fill(std::begin(s.bCEMP_CB), std::end(s.bCEMP_CB), uint8_t{0});
    std::fill(std::begin(s.bCHMP_CB), std::end(s.bCHMP_CB), uint8_t{0});
    // The counts are held to the list sizes and out-of-range entries are skipped: MPBank 2 with
    // MPFwBankSet {0, 3, ...} sets only bCEMP_CB[0] and bCEMP_CB[3].
    const std::size_t banks = std::min<std::size_t>(s.MPBank, std::size(s.MPFwBankSet));
    for (std::size_t i = 0; i < banks; ++i) {
        const uint8_t ce = s.MPFwBankSet[i];
        if (ce < std::size(s.bCEMP_CB))
            s.bCEMP_CB[ce] = 1;
    }
    const std::size_t channels = std::min<std::size_t>(s.MPChannel, std::size(s.MPFwChannelSet));
    for (std::size_t i = 0; i < channels; ++i) {
        const uint8_t ch = s.MPFwChannelSet[i];
        if (ch < std::size(s.bCHMP_CB))
            s.bCHMP_CB[ch] = 1;
    }
}

} // namespace

int ReadINIFiles(const std::filesystem::path& mpToolIni, SettingsLoadFiles& files) {
    // Reset so that no path, CRC or result of a previous call is left when this one stops early.
    files = SettingsLoadFiles{};
    files.mpToolIni = mpToolIni;
    LogPrint("Read INI================================================= \n");
    // Only a file that is not there is replaced by the defaults; anything else of the name (a
    // FIFO, a device, a file over the bound) is refused as an unreadable file is.
    std::error_code ec;
    // With the error_code form, a failed check reads as not found.
    files.mpToolIniFound = std::filesystem::exists(mpToolIni, ec);
    if (!files.mpToolIniFound)
        settings::NotifyError("The " + mpToolIni.string() +
                              " file cann't be found, and the application will create the default file!\n");
    // Runs whether the file was found or not; its failure returns 0 with no message here.
    if (!ReadMPToolIni(mpToolIni.string().c_str()))
        return 0;
    // The text just loaded is the file's bytes: its CRC is the file's, from the one read.
    if (files.mpToolIniFound) {
        const std::string text = IniGetMainText();
        files.mpToolIniCrc = Crc32Buffer({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    }
    DeriveMPFwEnables();

    const std::string_view flashName = FieldText(AP_INIState.ExtFlashFile);
    files.flashList = platform::ResolvePath(flashName);
    // An empty name is refused outright rather than resolved.
    if (flashName.empty() || !IsFile(files.flashList)) {
        settings::NotifyError("Please make sure the flash file " + std::string(flashName) + " exist!\n");
        return 0;
    }
    int vendors = 0;
    int parts = 0;
    if (LoadFlashList(files.flashList, vendors, parts) != 1) {
        settings::NotifyError("Please make sure the flash file " + std::string(flashName) + " format correct!\n");
        return 0;
    }

    const std::string_view paraName = FieldText(AP_INIState.ExtParaFile);
    LogPrint("ParaFile = %s \n", std::string(paraName).c_str());
    files.paraIni = platform::ResolvePath("PARA\\" + std::string(paraName));
    if (!paraName.empty() && IsFile(files.paraIni)) {
        files.paraIniFound = true;
    } else {
        // The fallback leaves paraIniFound false, and its failure message names the configured
        // file, not Para_NULL.ini.
        files.paraIni = platform::ResolvePath("PARA\\Para_NULL.ini");
        if (!IsFile(files.paraIni)) {
            settings::NotifyError("Please make sure the file " + std::string(paraName) + " exist!\n");
            return 0;
        }
    }
    // A settings file the engine refuses for its line ends stops the load, named.
    if (!IniLoadPara(files.paraIni.string().c_str()) && !IniLoadProblem().empty()) {
        settings::NotifyError("The file " + files.paraIni.string() + " " + IniLoadProblem());
        return 0;
    }

    const std::filesystem::path tmc = platform::ResolvePath("TMC.ini");
    if (!IsFile(tmc)) {
        settings::NotifyError("Please make sure the file \"TMC.ini\" exist!\n");
        return 0;
    }
    files.tmcResult = ReadTMCIni(tmc.string());
    // The engine's problem text decides here, not tmcResult, and the message is left to the
    // reader.
    if (!IniLoadProblem().empty())
        return 0;
    LogPrint("ReadTMC INI  --- iniFile = %s \n", tmc.string().c_str());

    const std::filesystem::path dram = platform::ResolvePath("Dram.ini");
    // A missing Dram.ini only warns; the read still runs, and only a load problem stops it.
    if (!IsFile(dram))
        settings::NotifyError("Please make sure the file \"Dram.ini\" exist!\n");
    files.dramResult = ReadDramIni(dram.string());
    if (!IniLoadProblem().empty())
        return 0;
    LogPrint("ReadDram INI  --- iniFile = %s \n", dram.string().c_str());

    LogPrint("Read INI=================================================End \n");
    // Set only when every step above passed.
    AP_INIState.bChipMode = 1;
    return 1;
}

FlashChoiceView ApplyFlashPart(const std::filesystem::path& paraIni, int& paraResult) {
    FlashChoiceView view = ChangeGlobalParameter();
    paraResult = ReadParaIni(paraIni.string());
    SetNandClass();
    return view;
}
