#pragma once
// The flash detection choice without the window: one line per candidate of the last
// detection, the candidate the part number names, and the choice among the selected lines
// when the window closes.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FlashRecord;

struct FlashCandidateRow {
    int candidate = 0; // index into the detection's candidate tables
    int entry = 0;     // index into FlashTable
    std::string line;  // the list's text
};

// The line of one flash-list entry: names, CE count, pair page, interface, planes, LUNs, ID.
std::string FlashCandidateLine(const FlashRecord& e);
// The rows of the candidates whose vendor and type name a loaded flash-list entry, in
// candidate order; the others are left out.
std::vector<FlashCandidateRow> FlashCandidateRows();
// The row whose full name, all but its last character, starts the part number; the last such
// row wins, 0 when none. A full name shorter than 2 never matches.
int MatchingFlashRow(std::string_view partNumber, const std::vector<FlashCandidateRow>& rows);

enum class FlashChoiceOutcome {
    Applied,      // current names the chosen row; the selected IDs are in ids
    NoCandidates, // nothing to choose
    NoCurrent,    // "Please choose one flash type"
    OverFive,     // "FlashSelectedNum over 5"
};

struct FlashChoice {
    FlashChoiceOutcome outcome = FlashChoiceOutcome::NoCandidates;
    int current = -1;                        // the row applied
    std::vector<std::array<uint8_t, 6>> ids; // the selected rows' IDs, in list order (at most 5)
    std::vector<std::string> log;            // the lines the walk logs, in order
};

// The walk over the selected rows when the window closes: their IDs, and the selected row
// with the most LUNs per CE (ties keep the earlier; none above 0 keeps current).
FlashChoice ChooseFlashCandidate(const std::vector<FlashCandidateRow>& rows, const std::vector<bool>& selected,
                                 int current);
