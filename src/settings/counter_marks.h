#pragma once
// The station's own marks of its counters: for each serial mask and each WWN OUI, the counter
// (SerialNum, UID) as the last run's counter save left it, the next number it hands out. The
// marks live in a file of the station's own in the program folder, apart from every settings
// file (a recipe, a stale MPTOOL.ini or a drive's stored copy may hold older counters): every
// read of settings raises a counter below its mark, so no number is handed out twice.
//
// The file is a text of its own, one mark a line: "SN", a tab, the counter, a tab and the
// serial mark key (to the line's end, letter case and every character kept), or "UID", a tab,
// the counter, a tab and the OUI's six hexadecimal digits, or "SORT" for the UIDs of SORT mode,
// whose WWN is the UID's digits alone (no OUI in it). Lines starting with "#" are comments;
// lines end in CR LF (a line that ends in LF alone, or in more CRs before its LF, reads the
// same; a file without any LF has its lines end in CR). Beside LF line ends a CR anywhere else
// makes the line no mark. Lines are read as they are: a line an earlier build wrote under
// another key stays as it is, and counts as SerialMarkKey says.
#include "records/ap_inistate.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace settings {

inline constexpr char kCounterMarksFile[] = "CounterMarks.txt";
// Far more than the marks of every mask and OUI a station uses.
inline constexpr std::size_t kCounterMarksMaxBytes = 1u << 20;

struct CounterMarks {
    std::map<std::string, std::string> serial; // serial mask -> its counter's mark
    std::map<std::string, std::string> uid;    // OUI digits -> the UID's mark
    bool operator==(const CounterMarks&) const = default;
};

// The program folder's marks file.
std::filesystem::path CounterMarksPath();

// The key of a WWN range: the six digits the OUI gives the drive's WWN.
std::string OuiMarkKey(std::string_view oui);
// The range of the UIDs of SORT mode (ToolMode 1): their WWN carries no OUI, so one range
// whatever the settings' OUI.
inline constexpr char kSortUidMarkKey[] = "SORT";
// The key of the settings' serial mark: the text that reaches the drive's IDENTIFY, the mask cut
// to SNLength with the blanks at its end dropped (the field is filled with blanks after the
// serial, so "YW_######### " at 13 and "YW_#########" at 12 write the same bytes). A mark kept
// under the key with blanks after it counts for the key as it is; one kept under a longer text
// that begins with the key (an earlier build ran that mask cut to SNLength, its serials taking
// the counter's first characters) counts as its counter when that fits the key's '#' places,
// else as the number of its first places' characters plus one.
std::string SerialMarkKey(const AP_INIState_T& s);
// The key of the settings' UID mark: the OUI's in MP mode, the SORT range in SORT mode.
std::string UidMarkKey(const AP_INIState_T& s);

std::string CounterMarksText(const CounterMarks& marks);
// The marks of a file's text; nothing (why names the line) when a line is no mark or the text
// begins with a UTF-8 byte-order mark.
std::optional<CounterMarks> ParseCounterMarks(std::string_view text, std::string& why);
// The marks of the file: none when it is missing; nothing (why says it) when it is present but
// no regular file, unreadable, too large, or a line of it is no mark.
std::optional<CounterMarks> ReadCounterMarks(const std::filesystem::path& file, std::string& why);

// Puts counter as key's mark where it is higher than the mark there (a mark only rises). True
// when the mark changed.
bool RaiseMark(std::map<std::string, std::string>& marks, const std::string& key, std::string_view counter);
// The file's marks raised by rises, written whole and flushed (nothing is written when no mark
// changes). False (why says it) when the file could not be read or written: it stays as it was.
bool SaveCounterMarks(const std::filesystem::path& file, const CounterMarks& rises, std::string& why);

// The smallest counter in the base (decimal or hexadecimal) that is not below mark as
// CompareCounters compares, with zeros in front up to width characters.
std::string SmallestCounterNotBelow(std::string_view mark, bool decimal, std::size_t width);

// A counter of the settings below the mark of its range.
struct CounterBelowMark {
    bool serial = true; // SerialNum; false: UID
    std::string range;  // "the mask YW_#########", "the OUI 000000"
    std::string value;  // the counter the settings hold
    std::string mark;
    std::string raised; // the smallest counter in the settings' own base not below the mark
    std::string line;   // the marks file's line it came from when not the key's own (as shown)
};
// The settings' SerialNum (by SerialMarkKey, the highest mark that counts for it) and UID (by
// UidMarkKey) that lie below their marks, but for a counter that stands at the value keep holds
// for its range (numbers never handed out: those a STOP before a run's first worker gave back
// after their save had raised the marks). The SORT range without a mark of its own takes the highest UID mark of any
// OUI: the UIDs SORT mode handed out before it had one were marked under their settings' OUIs.
std::vector<CounterBelowMark> CountersBelowMarks(const AP_INIState_T& s, const CounterMarks& marks,
                                                 const CounterMarks& keep = {});
// Each of them raised in s (SerialNum, UID); the raises made.
std::vector<CounterBelowMark> RaiseCountersToMarks(AP_INIState_T& s, const CounterMarks& marks,
                                                   const CounterMarks& keep = {});

} // namespace settings
