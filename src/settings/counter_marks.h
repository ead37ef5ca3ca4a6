#pragma once
// The station's own marks of its counters: for each serial mask and each WWN OUI, the counter
// (SerialNum, UID) as the last run's counter save left it, the next number it hands out. The
// marks live in a file of the station's own in the program folder, apart from every settings
// file (a recipe, a stale MPTOOL.ini or a drive's stored copy may hold older counters): every
// read of settings raises a counter below its mark, so no number is handed out twice.
//
// The file is a text of its own, one mark a line: "SN", a tab, the counter, a tab and the mask
// as stored, cut to the serial length (to the line's end, letter case and every character kept), or "UID", a tab, the
// counter, a tab and the OUI's six hexadecimal digits, or "SORT" for the UIDs of SORT mode,
// whose WWN is the UID's digits alone (no OUI in it). Lines starting with "#" are comments;
// lines end in CR LF (a line that ends in LF alone reads the same; a file without any LF has
// its lines end in CR). Beside LF line ends a CR followed by anything but CR or LF makes the
// line no mark: only a mask ends in CRs of its own.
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
// The key of the settings' serial mark: the mask cut to SNLength, the part that reaches a drive
// (masks that differ only past it give the same serials). For every mask a run takes it is the
// whole mask.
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
};
// The settings' SerialNum (by the mask: a mark kept under a mask longer than SNLength counts for
// the mask it cuts to at the settings' SNLength, the highest such one) and UID (by UidMarkKey) that lie
// below their marks, but for a counter that stands at the value keep holds for its range (numbers never
// handed out: those a STOP before a run's first worker gave back after their save had raised the
// marks). The SORT range without a mark of its own takes the highest UID mark of any OUI: the
// UIDs SORT mode handed out before it had one were marked under their settings' OUIs.
std::vector<CounterBelowMark> CountersBelowMarks(const AP_INIState_T& s, const CounterMarks& marks,
                                                 const CounterMarks& keep = {});
// Each of them raised in s (SerialNum, UID); the raises made.
std::vector<CounterBelowMark> RaiseCountersToMarks(AP_INIState_T& s, const CounterMarks& marks,
                                                   const CounterMarks& keep = {});

} // namespace settings
