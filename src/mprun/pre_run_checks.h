#pragma once
// The checks START makes before a run, as plain functions of the values they read, and
// CheckBeforeExecute's file and ratio check with its warning list.
#include "records/ap_inistate.h"

#include <cstdint>
#include <string>
#include <vector>

// ceil(dieCapacity x r) with r 1/2, 1/3, 1/4 for flash kind 1, 2, 3; -1 for another kind.
int CapacityThreshold(float dieCapacity, int flashKind);
// The capacity refusal, or empty.
std::string CapacityCheck(int hspdCapacity, int dcoSys, float dieCapacity, int flashKind);
// The thermal-limit refusal (Download ticked, SMART C2 not disabled), or empty.
std::string ThermalCheck(bool download, bool disableSmartC2, int maxThermal, int curThermal, int minThermal);

// The numbers and texts a run hands to its drives, before any worker starts: a counter
// (SerialNum, UID) that advances, or the End SN that bounds it, with a character outside
// its base (a hexadecimal one in lower case included), a finished serial
// number longer than the 20 bytes IDENTIFY holds or a counter longer than the mask's '#'
// (the mask check's messages), an empty counter (padding a short one is the window's, as a read
// of settings pads it), a UID longer than the 9 WWN digits or not hexadecimal, an OUI that does
// not fit the WWN's six hexadecimal digits; without bar codes, a mask that leaves the counter no
// whole place in the serial (no '#', longer than SNLength: CounterPlacesFault). The refusal, or
// empty.
std::string RunCounterCheck(const AP_INIState_T& s);

// Ticked rows (enTestItemIndex) that no step of the run carries out: the refusal that names the
// first of them, or empty; and the lines of START's log that name the rows the run lets go on
// (Write PPID: EnPPID ticks it and also asks the PPID label, which the run still takes).
struct UnrunRows {
    std::string refusal;
    std::vector<std::string> named;
};
UnrunRows UnrunTickedRows(const AP_INIState_T& s);

// EnKeepPFormatSetting 1-6: which preformat flag it sets and the preformat item it selects.
struct ForcedPreformat {
    bool forced = false;
    int flag = 0; // 1 EnFactoryBad, 2 EnInheritFW, 3 EnEraseSearch, 4 EnInheritRDT, 5 EnInheritSORTING, 6 EnAutoInherit
    int radioItem = -1; // PFormatRadioGroup item
};
ForcedPreformat ForcePreformat(int keepSetting);

// "1 Hour 5 Sec": each non-zero part, "0 Sec" when all are 0.
std::string ElapsedText(uint64_t seconds);

// The message of a failed parameter-INI match, from its three flag bits.
std::string ParaMismatchText(unsigned flags);

// CheckBeforeExecute's inputs (filled by the window from its settings and files).
struct BeforeExecuteInput {
    bool download = false;
    int toolMode = 0;
    std::string binPath; // SYS\ or SORT\ firmware file; empty: none chosen
    bool binPresent = false;
    int defPercentage = 0;
    int resPercentage = 0;
    int limitDefRatioRate = 0;
    int diffRatioRange = 0;
};
struct BeforeExecuteResult {
    int ok = 1;
    std::vector<std::string> errorList; // CheckErrorList
    std::string message;                // with show: the one message box
    bool warningVisible = false;
    bool warningTouched = false; // false: a show return left the button as it was
};
BeforeExecuteResult CheckBeforeExecute(const BeforeExecuteInput& in, bool show);
