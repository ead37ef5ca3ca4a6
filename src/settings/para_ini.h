#pragma once
// The parameter INI (PARA folder): reading it into the settings records with the die and
// IDEMA capacity derivations, choosing the file that fits the flash part, and the check
// the start of a run makes.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Applies the parameter INI at path. 1 when the file was loaded; 0 when it was not (every
// key then takes its default) or when the path is empty (nothing is read).
int ReadParaIni(const std::string& path);

// Splits the keyword text at commas; every piece is one entry ("" gives one empty entry).
void SplitParaFilter(std::string_view text, std::vector<std::string>& list);

// True when a file name passes the three name rules for the chosen part: maker tag
// ("TSB" for maker 2, "SDK" for maker 5), NAND key (first four characters of
// FlashUniName) and the RAID rule. Bits 0x01, 0x02, 0x04 say which passed.
uint8_t ParaNameFlags(std::string_view name);

// Picks the first file of the program's PARA folder, in name order, that passes the name
// rules and contains every keyword; Para_NULL.ini when none does. Sets ExtParaFile to the
// file's name and returns its full path.
std::string fn_FindMatchParaINI(std::string_view keywords);

// True when ExtParaFile fits the part, or when the check does not apply (Download not
// enabled or not MP tool mode; flags then 0). flags gets the bits of ParaNameFlags.
bool CheckParaIniMatch(uint8_t& flags);
