#include "settings/counter_marks.h"

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/fixed_text.h"
#include "settings/serial_mask.h"
#include "zavuv/identify_ops.h"

#include <algorithm>
#include <cctype>

namespace settings {

namespace {

constexpr std::string_view kSerialKind = "SN";
constexpr std::string_view kUidKind = "UID";
constexpr std::size_t kOuiDigits = 6;
// The longest counter each field holds.
constexpr std::size_t kSerialChars = sizeof(AP_INIState_T::SerialNum) - 1;
constexpr std::size_t kUidChars = sizeof(AP_INIState_T::UID) - 1;

// Lines end in CR LF.
constexpr std::string_view kHeader =
    "# Counter marks of this station: the next serial number of each mask and the next UID of\r\n"
    "# each WWN OUI, as the last run's counter save left them. The program writes this file\r\n"
    "# before it saves the counters into the settings file in use; a mark only rises, and every\r\n"
    "# read of settings raises a counter below its mark. One mark a line:\r\n"
    "# SN<tab>counter<tab>mask (to the line's end) or UID<tab>counter<tab>OUI (SORT: SORT mode's UIDs).\r\n";

bool UpperHex(std::string_view text) {
    return text.find_first_not_of("0123456789ABCDEF") == std::string_view::npos;
}

// A counter a mark may hold: upper-case hexadecimal digits (decimal ones among them), as many
// as its field holds.
bool IsMarkCounter(std::string_view counter, std::size_t maxChars) {
    return !counter.empty() && counter.size() <= maxChars && UpperHex(counter);
}

std::string Upper(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// A line as a message shows it: a tab as a blank, other printable characters only, cut at 60.
std::string Shown(std::string_view line) {
    constexpr std::size_t kMax = 60;
    std::string out;
    for (const char c : line.substr(0, kMax))
        out += c == '\t' ? ' ' : c >= 0x20 && c < 0x7f ? c : '?';
    return line.size() > kMax ? out + "..." : out;
}

// The text of a serial range as it reaches a drive: the IDENTIFY serial field is filled with
// blanks after the serial, so blanks at its end give the same bytes as none.
std::string_view WithoutTrailingBlanks(std::string_view text) {
    while (!text.empty() && text.back() == ' ')
        text.remove_suffix(1);
    return text;
}

// The counter after counter (upper-case hexadecimal digits, decimal ones among them) in the
// order CompareCounters gives: one more, as a hexadecimal number.
std::string NextCounter(std::string counter) {
    for (std::size_t i = counter.size(); i > 0; --i) {
        char& c = counter[i - 1];
        if (c != 'F') {
            c = c == '9' ? 'A' : static_cast<char>(c + 1);
            return counter;
        }
        c = '0';
    }
    return "1" + counter;
}

// The mark a serial key takes: the highest of those kept under its own text (with blanks after
// it or not) or under a longer text that begins with it, and the line of the file it came from
// when that line is not the key's own.
struct SerialMark {
    std::optional<std::string> counter;
    std::string line;
};

SerialMark SerialMarkOf(const std::string& key, const CounterMarks& marks, bool decimal) {
    SerialMark found;
    const auto places = static_cast<std::size_t>(std::count(key.begin(), key.end(), '#'));
    if (key.empty())
        return found;
    for (const auto& [range, counter] : marks.serial) {
        const std::string_view text = WithoutTrailingBlanks(range);
        std::string counted;
        if (text == key)
            counted = counter;
        else if (text.size() > key.size() && text.starts_with(key) && places > 0)
            // An earlier build ran this longer mask cut to the key's length: its serials took the
            // counter's first characters, so the next one free is theirs plus one (in the base the
            // settings count in).
            counted = counter.size() <= places
                          ? counter
                          : SmallestCounterNotBelow(NextCounter(counter.substr(0, places)), decimal, places);
        else
            continue;
        // The first line in the file's order wins a tie: the key's own comes first.
        if (found.counter && CompareCounters(counted, *found.counter) <= 0)
            continue;
        found.counter = std::move(counted);
        found.line = range == key ? std::string() : Shown(std::string(kSerialKind) + "\t" + counter + "\t" + range);
    }
    return found;
}

void PutLines(std::string& out, std::string_view kind, const std::map<std::string, std::string>& marks) {
    for (const auto& [range, counter] : marks)
        out.append(kind).append("\t").append(counter).append("\t").append(range).append("\r\n");
}

} // namespace

std::filesystem::path CounterMarksPath() {
    return platform::ProgramDir() / kCounterMarksFile;
}

std::string OuiMarkKey(std::string_view oui) {
    return WwnOuiDigits(oui);
}

std::string SerialMarkKey(const AP_INIState_T& s) {
    return std::string(WithoutTrailingBlanks(FieldText(s.SerialNum_String).substr(0, s.iSNLength)));
}

std::string UidMarkKey(const AP_INIState_T& s) {
    return s.bToolMode == 1 ? std::string(kSortUidMarkKey) : OuiMarkKey(FieldText(s.OUI));
}

std::string CounterMarksText(const CounterMarks& marks) {
    std::string out(kHeader);
    PutLines(out, kSerialKind, marks.serial);
    PutLines(out, kUidKind, marks.uid);
    return out;
}

std::optional<CounterMarks> ParseCounterMarks(std::string_view text, std::string& why) {
    CounterMarks marks;
    // An editor's byte-order mark would make the first line no mark: named, so the operator
    // knows what to remove.
    if (text.starts_with("\xEF\xBB\xBF")) {
        why = "line 1 begins with a UTF-8 byte-order mark: save the file without it";
        return std::nullopt;
    }
    // A file without any LF (saved with CR line ends) has its lines end in CR.
    const bool crLines = text.find('\n') == std::string_view::npos;
    int number = 0;
    const auto noMark = [&why, &number](std::string_view line) -> std::optional<CounterMarks> {
        why = "line " + std::to_string(number) + " is no counter mark (\"" + Shown(line) + "\")";
        return std::nullopt;
    };
    while (!text.empty()) {
        const std::size_t eol = text.find(crLines ? '\r' : '\n');
        std::string_view line = text.substr(0, eol);
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);
        ++number;
        if (!crLines)
            line = platform::WithoutLineEndCrs(line);
        // Beside LF line ends a CR left in a line is a line end of another kind, which would
        // hide the marks after it (no mask holds a CR: every settings read drops them).
        if (line.find('\r') != std::string_view::npos)
            return noMark(line);
        if (line.empty() || line.front() == '#')
            continue;
        const std::size_t tab1 = line.find('\t');
        const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
        const std::string_view kind = line.substr(0, tab1);
        const std::string_view counter =
            tab2 == std::string_view::npos ? std::string_view{} : line.substr(tab1 + 1, tab2 - tab1 - 1);
        const std::string_view range = tab2 == std::string_view::npos ? std::string_view{} : line.substr(tab2 + 1);
        // A range marked twice (an edit by hand) keeps its higher mark.
        if (kind == kSerialKind && IsMarkCounter(counter, kSerialChars)) {
            RaiseMark(marks.serial, std::string(range), counter);
        } else if (kind == kUidKind && IsMarkCounter(counter, kUidChars) &&
                   ((range.size() == kOuiDigits && UpperHex(range)) || range == kSortUidMarkKey)) {
            RaiseMark(marks.uid, std::string(range), counter);
        } else {
            return noMark(line);
        }
    }
    return marks;
}

std::optional<CounterMarks> ReadCounterMarks(const std::filesystem::path& file, std::string& why) {
    using Status = platform::RegularFileRead::Status;
    const platform::RegularFileRead read = platform::ReadRegularFile(file, kCounterMarksMaxBytes);
    if (read.status == Status::Read)
        return ParseCounterMarks(read.text, why);
    if (read.status == Status::Missing)
        return CounterMarks{};
    why = "it " + platform::NotReadText(read, kCounterMarksMaxBytes);
    return std::nullopt;
}

bool RaiseMark(std::map<std::string, std::string>& marks, const std::string& key, std::string_view counter) {
    const auto it = marks.find(key);
    if (it != marks.end() && CompareCounters(counter, it->second) <= 0)
        return false;
    marks[key] = std::string(counter);
    return true;
}

bool SaveCounterMarks(const std::filesystem::path& file, const CounterMarks& rises, std::string& why) {
    std::optional<CounterMarks> marks = ReadCounterMarks(file, why);
    if (!marks)
        return false;
    bool changed = false;
    const auto raise = [&](std::map<std::string, std::string>& into, const std::map<std::string, std::string>& from,
                           std::size_t maxChars) {
        for (const auto& [range, counter] : from) {
            if (!IsMarkCounter(counter, maxChars)) {
                why = "the counter \"" + Shown(counter) + "\" cannot be a mark";
                return false;
            }
            changed = RaiseMark(into, range, counter) || changed;
        }
        return true;
    };
    if (!raise(marks->serial, rises.serial, kSerialChars) || !raise(marks->uid, rises.uid, kUidChars))
        return false;
    if (!changed)
        return true;
    if (!platform::WriteFileWhole(file, CounterMarksText(*marks))) {
        why = "it could not be written";
        return false;
    }
    return true;
}

std::string SmallestCounterNotBelow(std::string_view mark, bool decimal, std::size_t width) {
    std::string digits = Upper(mark.substr(std::min(mark.find_first_not_of('0'), mark.size())));
    const std::size_t letter = digits.find_first_not_of("0123456789");
    if (decimal && letter != std::string::npos) {
        // Every decimal counter with the mark's digits before its first letter is below it: the
        // next one is that start plus one, zeros after it.
        std::string start = digits.substr(0, letter);
        std::size_t i = start.size();
        while (i > 0 && start[i - 1] == '9')
            start[--i] = '0';
        if (i == 0)
            start.insert(start.begin(), '1');
        else
            ++start[i - 1];
        digits = start + std::string(digits.size() - letter, '0');
    }
    if (digits.empty())
        digits = "0";
    if (digits.size() < width)
        digits.insert(0, width - digits.size(), '0');
    return digits;
}

std::vector<CounterBelowMark> CountersBelowMarks(const AP_INIState_T& s, const CounterMarks& marks,
                                                 const CounterMarks& keep) {
    std::vector<CounterBelowMark> below;
    const auto check = [&below](bool serial, std::string range, const std::string* mark, std::string line,
                                const std::map<std::string, std::string>& kept, const std::string& key,
                                std::string_view value, bool decimal, std::size_t maxChars) {
        // An empty counter is no number (START refuses it).
        if (value.empty() || mark == nullptr || CompareCounters(value, *mark) >= 0)
            return;
        if (const auto k = kept.find(key); k != kept.end() && k->second == value)
            return;
        std::string raised = SmallestCounterNotBelow(*mark, decimal, value.size());
        // One that its field cannot hold: the mark itself, which START then refuses as outside
        // the settings' base rather than hand out a lower number.
        if (raised.size() > maxChars)
            raised = *mark;
        below.push_back({serial, std::move(range), std::string(value), *mark, std::move(raised), std::move(line)});
    };
    const std::string serialKey = SerialMarkKey(s);
    const SerialMark serialMark = SerialMarkOf(serialKey, marks, s.bSNDecimal != 0);
    check(true, "the mask " + serialKey, serialMark.counter ? &*serialMark.counter : nullptr, serialMark.line,
          keep.serial, serialKey, FieldText(s.SerialNum), s.bSNDecimal != 0, kSerialChars);
    const std::string uidKey = UidMarkKey(s);
    const auto found = marks.uid.find(uidKey);
    const std::string* uidMark = found == marks.uid.end() ? nullptr : &found->second;
    if (uidMark == nullptr && uidKey == kSortUidMarkKey)
        for (const auto& [range, counter] : marks.uid)
            if (uidMark == nullptr || CompareCounters(counter, *uidMark) > 0)
                uidMark = &counter;
    check(false, uidKey == kSortUidMarkKey ? std::string("the UIDs of SORT mode") : "the OUI " + uidKey, uidMark, {},
          keep.uid, uidKey, FieldText(s.UID), s.bUIDDecimal != 0, kUidChars);
    return below;
}

std::vector<CounterBelowMark> RaiseCountersToMarks(AP_INIState_T& s, const CounterMarks& marks,
                                                   const CounterMarks& keep) {
    std::vector<CounterBelowMark> raised = CountersBelowMarks(s, marks, keep);
    for (const CounterBelowMark& r : raised) {
        if (r.serial)
            StoreText(s.SerialNum, r.raised);
        else
            StoreText(s.UID, r.raised);
    }
    return raised;
}

} // namespace settings
