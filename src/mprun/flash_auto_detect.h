#pragma once
// Flash detection without the window: the candidate list shared with the flash detection
// dialog, the part number read from the parameter page, the matching of a module record
// against the flash list and the settings the detection derives from it.
#include "mprun/flash_module_record.h"
#include "records/ap_inistate.h"
#include "settings/flash_list.h"

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kFlashCandidateSlots = 50;
inline constexpr int kFlashCandidateLimit = 10; // distinct candidates one detection keeps

// The candidates of the last detection, for the flash detection dialog.
extern int32_t tbl_FlashSelectedNum;
extern std::array<int32_t, kFlashCandidateSlots> tbl_FlashVendorIndex;
extern std::array<int32_t, kFlashCandidateSlots> tbl_FlashCodeIndex;
// The device model of the last parameter page: 20 characters and a NUL; empty when none.
extern char gFlashPartNumber[21];

// The part index within its vendor that the flash detection dialog last chose.
extern int gFlashDetectTypeIndex;

// Clears the candidates and the part number (tests and a new detection).
void ResetFlashDetection();

enum class ParamPageKind { None, Onfi, Jedec };
// The device model of a parameter page (bytes 44-63 behind "ONFI" or "JESD" at byte 0) into
// part (20 characters and a NUL; cleared for any other page or one shorter than 64 bytes).
ParamPageKind PartNumberFromParamPage(std::span<const uint8_t> page, char (&part)[21]);

// The candidate taken when the operator gives no input: the first whose flash-list full name
// equals gFlashPartNumber (ignoring trailing blanks), else 0.
int DefaultFlashCandidate();
// Flash-list number of candidate n (vendor start + code), -1 when out of range.
int FlashCandidateEntry(int n);

// The matching of one module record against the flash list.
struct FlashMatch {
    bool found = false;
    std::array<std::array<uint8_t, 8>, 4> lunMap{}; // [channel][bank]; 0xFF: nothing matched
    int lastVendor = -1, lastCode = -1;             // the combo boxes end on these
    bool candidatesCapped = false;                  // more distinct matches than kept
    std::vector<std::string> log;                   // the lines the matching logs, in order
};
// Walks the reported dies channel outer, bank inner, matches each die's ID slot against the
// first count entries of list, and fills the candidate globals. vendorStart[v] is the first
// entry of vendor v; vendorCount of them.
FlashMatch MatchFlashModule(const FlashModuleRecord& rec, std::span<const FlashRecord> list, int count,
                            std::span<const int> vendorStart, int vendorCount);

// The settings a valid record gives (maps, counts, die table), as the detection writes them.
void ApplyFlashModuleSettings(const FlashModuleRecord& rec, const FlashMatch& m, AP_INIState_T& ini);

// The detail message: part number, CE count, IDs, totals and the die table.
std::string FlashDetectSummary(const std::string& partNumber, const FlashModuleRecord& rec);
