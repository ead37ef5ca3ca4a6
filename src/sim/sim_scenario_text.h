#pragma once
// The lexical side of scenario files (see sim_scenario.h for the format): lines, sections
// and their entries, words, numbers and texts. Every malformed item throws a
// ScenarioFailure that names its line; LoadScenario turns it into the error text.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sim::scenario {

// A parse error: the line it is about and what is wrong.
struct ScenarioFailure {
    int line;
    std::string message;
};

[[noreturn]] void Fail(int line, std::string message);

struct Entry {
    std::string key;
    std::string value;
    int line = 0;
};

struct Section {
    std::string kind;
    std::string name;
    int line = 0;
    std::vector<Entry> entries;
};

// The text without blanks and tabs at either end.
std::string_view Trim(std::string_view s);
// The words of a text, split at blanks and tabs.
std::vector<std::string_view> Words(std::string_view s);
// 1-32 of A-Z a-z 0-9 _ - .
bool ValidName(std::string_view name);
// A decimal or 0x hexadecimal number; nothing else (no sign, no blanks).
std::optional<uint64_t> Number(std::string_view text);
// A number in [min, max], else a failure on line naming what it is.
uint64_t NumberIn(std::string_view text, uint64_t min, uint64_t max, int line, std::string_view what);
// "yes" or "no".
bool YesNo(const Entry& e);
// 1 to maxLen characters of printable ASCII.
std::string Text(const Entry& e, std::size_t maxLen);

} // namespace sim::scenario
