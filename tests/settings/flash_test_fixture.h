#pragma once
// Puts the settings records, the flash list and the INI engine back to their start-up
// state around a test, and collects the messages model code shows.
#include "settings/flash_list.h"
#include "settings/notifier.h"
#include "records/records.h"
#include "settings/serial_mask.h"
#include "zavuv/ini_engine.h"

#include <gtest/gtest.h>

#include <cstring>

inline void ResetFlashSettingsState() {
    std::memset(&AP_INIState, 0, sizeof AP_INIState);
    AP_FlashSet = {};
    AP_Flash = {};
    AP_FwSet = {};
    AP_OtSet = {};
    AP_Param = {};
    FlashTable = {};
    FlashVendorNames = {};
    FlashVendorStart = {};
    gFlashIniVer.clear();
    nFlashVendorCount = 0;
    nFlashCount = 0;
    g_bSNMaskError = 0;
    IniEngineReset();
}

class FlashSettingsTest : public ::testing::Test {
protected:
    FlashSettingsTest() { ResetFlashSettingsState(); }
    ~FlashSettingsTest() override { ResetFlashSettingsState(); }
    settings::ScopedNotifyCollector notices;
};
