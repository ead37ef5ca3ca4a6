/*
 * Builds the detection window's candidate rows from the last detection's tables and the loaded
 * flash list. It also finds the row that matches the part number and walks the selected rows when
 * the window closes. Each row keeps both the candidate index and the FlashTable entry: the form
 * uses the candidate index to reach the detection's vendor and type tables, and the entry to reach
 * the flash record. None of these functions touch the window. The form gives them the list's state
 * and applies the FlashChoice they return.
 */
#include "dialogs/flash_candidates.h"

#include "mprun/flash_auto_detect.h"
#include "records/fixed_text.h"
#include "settings/flash_list.h"

#include <cstdarg>
#include <cstdio>

namespace {

template <std::size_t N> std::string Text(const char (&field)[N]) {
    return std::string(settings::FieldText(field));
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
    // vsnprintf cuts any longer output to fit the 160-byte buffer and always terminates it.
    char buf[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf, sizeof buf, format, args);
    va_end(args);
    return buf;
}

} // namespace

std::string FlashCandidateLine(const FlashRecord& e) {
    std::string line = Text(e.FlashUniName) + "  /  " + Text(e.FlashFullName);
    // Masking with 0xFF prints the CE and plane counts as 0 to 255 whatever the signedness of
    // their fields.
    line += " (" + std::to_string(e.ucCEPerPackage & 0xFF) + "CE)";
    line += " (" + std::to_string(e.PairPageId) + ")";
    line += " (" + std::to_string(e.ucInterface) + ")";
    line += " (" + std::to_string(e.ucPlanes & 0xFF) + ")";
    line += " (" + std::to_string(e.ucDiePerCE) + ")";
    line += Format(" (0x%02X,0x%02X,0x%02X,0x%02X,0x%02X,0x%02X)", e.FlashID[0], e.FlashID[1], e.FlashID[2],
                   e.FlashID[3], e.FlashID[4], e.FlashID[5]);
    return line;
}

std::vector<FlashCandidateRow> FlashCandidateRows() {
    std::vector<FlashCandidateRow> rows;
    // The loop stops at the smaller of the detection's count and the slot limit. Candidates whose
    // entry is outside the loaded list are skipped, so a row index and its candidate index can
    // differ.
    for (int i = 0; i < tbl_FlashSelectedNum && i < kFlashCandidateSlots; ++i) {
        const int entry = FlashCandidateEntry(i);
        if (entry < 0 || entry >= nFlashCount)
            continue;
        rows.push_back({i, entry, FlashCandidateLine(FlashTable[static_cast<std::size_t>(entry)])});
    }
    return rows;
}

int MatchingFlashRow(std::string_view partNumber, const std::vector<FlashCandidateRow>& rows) {
    int match = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const FlashRecord& e = FlashTable[static_cast<std::size_t>(rows[r].entry)];
        const std::string full = Text(e.FlashFullName);
        if (full.size() < 2)
            continue;
        // The full name's last character is left out of the compare. For example, the full name
        // "ABCD" matches any part number that starts with "ABC". The loop does not break on a
        // match, so later matches replace earlier ones.
        const std::size_t n = full.size() - 1;
        if (partNumber.size() >= n && partNumber.substr(0, n) == std::string_view(full).substr(0, n))
            match = static_cast<int>(r);
    }
    return match;
}

FlashChoice ChooseFlashCandidate(const std::vector<FlashCandidateRow>& rows, const std::vector<bool>& selected,
                                 int current) {
    FlashChoice choice;
    if (rows.empty())
        return choice;
    // No log lines are produced when there are no rows or the current row is out of range.
    if (current < 0 || current >= static_cast<int>(rows.size())) {
        choice.outcome = FlashChoiceOutcome::NoCurrent;
        return choice;
    }
    choice.log.push_back(Format("FlashSelectedNum. %d\n", static_cast<int>(rows.size())));
    int mostLuns = 0;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const bool on = r < selected.size() && selected[r];
        choice.log.push_back(Format("FlashTypeListBox->Selected[%d] %d\n", static_cast<int>(r), on ? 1 : 0));
        if (!on)
            continue;
        // The sixth selected row stops the walk. The returned choice still holds the five IDs
        // collected before it.
        if (choice.ids.size() == 5) {
            choice.outcome = FlashChoiceOutcome::OverFive;
            return choice;
        }
        const FlashRecord& e = FlashTable[static_cast<std::size_t>(rows[r].entry)];
        std::array<uint8_t, 6> id{};
        for (std::size_t b = 0; b < id.size(); ++b)
            id[b] = e.FlashID[b];
        choice.log.push_back(Format("ID(%d) 0x%02x,0x%02x,0x%02x,0x%02x,0x%02x,0x%02x  \n",
                                    static_cast<int>(choice.ids.size()), id[0], id[1], id[2], id[3], id[4], id[5]));
        choice.ids.push_back(id);
        // mostLuns starts at 0, so the first selected row with at least one LUN replaces current.
        // The strict comparison keeps the earlier row on a tie.
        if (e.ucDiePerCE > mostLuns) {
            mostLuns = e.ucDiePerCE;
            current = static_cast<int>(r);
        }
    }
    choice.outcome = FlashChoiceOutcome::Applied;
    choice.current = current;
    return choice;
}
