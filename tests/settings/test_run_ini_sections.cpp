// The INI sections a run needs, found in the texts the INI engine holds.
#include "settings/run_ini_sections.h"
#include "zavuv/ini_engine.h"

#include <cstring>
#include <gtest/gtest.h>

namespace {

class RunIniSectionsTest : public ::testing::Test {
protected:
    RunIniSectionsTest() {
        IniEngineReset();
        Load("PARA\\Para_WBG.ini", "[PARA_1]\nA=1\n[PARA_4]\nA=4\n");
        Load("TMC.ini", "[TIMING_SETTING_AFTER_SETFEATURE_0000]\nNPU=200\n[TIMING_SETTING_AFTER_SETFEATURE_0208]\n");
        Load("Dram.ini", "[DRAM_PROFILE_000]\nDRAM_LPD_TYPE=0x1\n[DRAM_PROFILE_001]\n");
    }
    ~RunIniSectionsTest() override { IniEngineReset(); }
    static void Load(const char* name, const char* text) { IniLoadFromMemory(name, text, std::strlen(text)); }
};

TEST_F(RunIniSectionsTest, EachFileMustHoldItsSection) {
    struct Case {
        RunIniSectionInputs in;
        const char* refusal;
    };
    const Case cases[] = {
        {{2, 4, 2, 8, 2}, ""},
        {{2, 1, 0, 0, 0}, ""}, // DramProfile 0 needs profile 000
        {{2, 1, 0, 0, 1}, ""}, // and so does DramProfile 1
        {{1, 4, 0, 0, 0}, "Not Support Old Para.ini Version!"},
        {{2, 2, 0, 0, 0}, "[PARA_2] is not exist! Please check Para setting"},
        {{2, 4, 2, 0, 0}, "[TIMING_SETTING_AFTER_SETFEATURE_0200] is not exist! Please check TMC setting"},
        {{2, 4, 0, 0, 3}, "[DRAM_PROFILE_002] is not exist! Please check Dram setting"},
        // The first missing one is named: the parameter INI before TMC.ini before Dram.ini.
        {{2, 3, 9, 9, 9}, "[PARA_3] is not exist! Please check Para setting"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CheckRunIniSections(c.in), c.refusal)
            << "lun " << c.in.lunNumCount << " tmc " << c.in.timingMode << c.in.tmcType << " dram " << c.in.dramProfile;
}

// A section name is matched as a whole line: a key or a longer name that starts with it does
// not count.
TEST_F(RunIniSectionsTest, OnlyAWholeSectionLineCounts) {
    Load("PARA\\Para_WBG.ini", "PARA_1=x\n[PARA_10]\n");
    EXPECT_EQ(CheckRunIniSections({2, 1, 0, 0, 0}), "[PARA_1] is not exist! Please check Para setting");
    // Sections of one file are not looked for in another.
    Load("PARA\\Para_WBG.ini", "[PARA_1]\n[TIMING_SETTING_AFTER_SETFEATURE_0300]\n");
    EXPECT_EQ(CheckRunIniSections({2, 1, 3, 0, 0}),
              "[TIMING_SETTING_AFTER_SETFEATURE_0300] is not exist! Please check TMC setting");
}

} // namespace
