/*
 * Saves the program-wide settings records in SetUp and sets a baseline of INI switches, remap
 * enabled, so that each remap test starts from known values; TearDown restores every saved record
 * and resets the AP instances. Tests call ApplyGeometry after SetUp to write a channel, CE, die
 * and plane layout into AP_FlashSet, AP_Flash and AP_INIState.
 */
#pragma once
// Settings records for whole remap processes: a geometry and switches written into the
// program-wide records that RemapProcess captures, restored after the test.
#include <gtest/gtest.h>

#include <cstring>

#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_otset.h"
#include "records/switches.h"
#include "zavuv/ap_instance.h"

struct RemapGeometry {
    // The defaults give one channel, CE and die with two planes.
    int channels = 1, ces = 1, dies = 1, planes = 2, unitsPerDie = 100, extendBlocks = 0, dieOffset = 0;
    bool superDie = false;
};

class RemapSettingsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        // The saved INI state is copied into a heap object that TearDown restores and deletes, so
        // SetUp and TearDown must run in pairs.
        savedIni_ = new AP_INIState_T(AP_INIState);
        savedFlashSet_ = AP_FlashSet;
        savedFlash_ = AP_Flash;
        savedOt_ = AP_OtSet;
        ResetApInstances();
        AP_INIState.wDisableDozLog = 0x47;
        AP_INIState.bLunNumCount = 1;
        AP_INIState.bQBT_Qnty = 3;
        AP_INIState.blastBadRation = 10;
        AP_INIState.bRmpPoolRatio = 50;
        AP_OtSet.wFwNeedBU = 0;
        AP_OtSet.dwTotalNeedDataBU = 0;
        AP_Flash.RemapEnable = 1;
    }
    void TearDown() override {
        AP_INIState = *savedIni_;
        delete savedIni_;
        AP_FlashSet = savedFlashSet_;
        AP_Flash = savedFlash_;
        AP_OtSet = savedOt_;
        // DumpPftFile is not saved in SetUp; it is cleared to 0 after every test instead.
        DumpPftFile = 0;
        ResetApInstances();
    }

    static void ApplyGeometry(const RemapGeometry& g) {
        AP_FlashSet.ucChannel = static_cast<uint8_t>(g.channels);
        AP_FlashSet.ucBank = static_cast<uint8_t>(g.ces);
        AP_FlashSet.ucDiePerCE = static_cast<uint8_t>(g.dies);
        AP_FlashSet.ucPlanes = static_cast<uint8_t>(g.planes);
        // The block count per die is units times planes times dies, for example 100 * 2 * 1 = 200
        // with the defaults.
        AP_FlashSet.wBlocks = static_cast<uint16_t>(g.unitsPerDie * g.planes * g.dies);
        AP_Flash.ucSectorPerPage = 32;
        AP_Flash.wExtendBlock = static_cast<uint16_t>(g.extendBlocks);
        AP_Flash.wDieOffset = static_cast<uint16_t>(g.dieOffset);
        AP_INIState.bEnSuperDie = g.superDie ? 1 : 0;
        // Slots not filled in below stay 0xFF. For each channel c and slot s (CE-major within a
        // die), entry c + 4 * s packs die << 5, CE << 2 and channel; with 2 CEs, slot 1 on channel
        // 1 gives entry 5 = 0 << 5 | 1 << 2 | 1.
        std::memset(AP_INIState.b_die_2_cech_GDP, 0xFF, sizeof AP_INIState.b_die_2_cech_GDP);
        for (int c = 0; c < g.channels; ++c)
            for (int s = 0; s < g.ces * g.dies; ++s)
                AP_INIState.b_die_2_cech_GDP[c + 4 * s] = static_cast<uint8_t>((s / g.ces) << 5 | (s % g.ces) << 2 | c);
        // The firmware bank set is the identity mapping 0 to 7.
        for (int i = 0; i < 8; ++i)
            AP_INIState.FwBankSet[i] = static_cast<uint8_t>(i);
    }

private:
    AP_INIState_T* savedIni_ = nullptr;
    AP_FlashSet_T savedFlashSet_{};
    AP_Flash_T savedFlash_{};
    AP_OtSet_T savedOt_{};
};
