#pragma once
// Turning the chosen flash part and the settings into the records every run reads: the
// geometry (AP_FlashSet), the compact geometry and switch group (AP_Flash), the firmware
// copies (AP_FwSet, AP_OtSet) and the page map, plus the texts the flash choice shows.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Derives everything from FlashTable[index] and AP_INIState, in a fixed order, including
// reading the timing sets of TMC.ini from the program folder. An index outside the table
// selects record 0.
void GetGlobalParameter(uint16_t index);

// The flash-interface code to the timing-interface code; values above 10 leave current.
uint8_t InterfaceModeOf(uint8_t ucInterface, uint8_t current);

// What the flash choice shows: the plane combo's item and the three description lines.
struct FlashChoiceView {
    int planeIndex = 0;
    std::array<std::string, 3> lines;
};

// The three description lines of the part now in AP_FlashSet and AP_Flash.
std::array<std::string, 3> FlashDescription();

// The model side of applying the part named by AP_INIState.FlashUniName: finds the record
// (record 0 when the name is not in the list), derives the records, and returns the plane
// combo item (items stand for 1, 2, 3, 4) and the description.
FlashChoiceView ChangeGlobalParameter();

// The items of the part list of a vendor: "<short name>  /  <full name> (<n>CE)". An
// index that names no loaded vendor shows "Please select a valid Flash Vendor!" and gives
// nothing.
std::optional<std::vector<std::string>> FlashPartItems(int vendorIndex);
