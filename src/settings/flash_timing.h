#pragma once
// The flash interface and NAND timing-set choice: the interface codes behind the items of the
// interface combo, the TMC.ini section of a timing set, and the command BIN that belongs to it.
#include <filesystem>
#include <optional>
#include <string>

// The interface codes of the interface combo's items 0 to 6.
inline constexpr int kFlashInterfaceItems = 7;

// The item of the interface combo for AP_Flash.ucInterface. A code that has no item is reset
// to 0 (in AP_Flash and the firmware copy) and gives item 0.
int InterfaceItemFromRecords();
// The interface code of an item; nothing for no selection or an index past the items.
std::optional<int> InterfaceOfItem(int item);
// Sets the flash interface and the timing-interface code to the item's code; no selection
// changes nothing. True when something was set.
bool ApplyInterfaceItem(int item);

// True when TMC.ini's text has the section of the timing mode and interface mode.
bool TMCSectionExists(int timingMode, int interfaceMode);

// The "%03d_%d\" part of the command BIN path: ucNandmem and the first 16-bit value of the
// timing set (set 0's NPU).
std::string CommandBinFolderPart();
// <program folder>/BIN/<first four characters of FlashUniName>/<nandmem>_<npu>/
// <four characters>_<nandmem>_<DEFAULTCmd>.
std::filesystem::path CommandBinPath();

// Reads the timing sets of TMC.ini in the program folder for the current Set_Timingmode.
void ReadTimingSection();

// The timing-set choice: Set_Timingmode = item, then the section check and the command BIN
// check with their messages (each falls back to timing set 0 and re-reads it). Returns the
// timing set in force afterwards; AP_FwSet.TMCNote holds its note.
int SelectTimingSet(int item);
