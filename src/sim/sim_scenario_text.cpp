/*
 * Holds the lexical helpers shared by the scenario parsers: trimming, splitting into words,
 * checking names, numbers, yes/no values and text. A blank here means only a space or a tab. Each
 * checking helper either returns a valid value or calls Fail. Fail throws a ScenarioFailure that
 * carries the line, so callers never receive a partial result.
 */
#include "sim/sim_scenario_text.h"

#include <algorithm>
#include <charconv>

namespace sim::scenario {

namespace {
constexpr std::string_view kBlank = " \t";
} // namespace

[[noreturn]] void Fail(int line, std::string message) {
    throw ScenarioFailure{line, std::move(message)};
}

std::string_view Trim(std::string_view s) {
    const auto first = s.find_first_not_of(kBlank);
    if (first == std::string_view::npos)
        return {};
    const auto last = s.find_last_not_of(kBlank);
    // last is found whenever first was; for example "  ab " gives first 2 and last 3, which is
    // length 2.
    return s.substr(first, last - first + 1);
}

// The views point into s and last only as long as the text behind it; empty or all-blank text
// gives no words.
std::vector<std::string_view> Words(std::string_view s) {
    std::vector<std::string_view> words;
    std::size_t i = 0;
    while (i < s.size()) {
        const auto start = s.find_first_not_of(kBlank, i);
        if (start == std::string_view::npos)
            break;
        auto end = s.find_first_of(kBlank, start);
        if (end == std::string_view::npos)
            end = s.size();
        words.push_back(s.substr(start, end - start));
        i = end;
    }
    return words;
}

bool ValidName(std::string_view name) {
    if (name.empty() || name.size() > 32)
        return false;
    return std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '.';
    });
}

std::optional<uint64_t> Number(std::string_view text) {
    int base = 10;
    // The prefix is stripped only when something follows it, so "0x" stays whole and fails when
    // from_chars stops at 'x'.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        text.remove_prefix(2);
        base = 16;
    }
    if (text.empty())
        return std::nullopt;
    uint64_t value = 0;
    // from_chars accepts no sign or blank and reports overflow past 64 bits; a trailing character
    // also fails the end check, so "12a" is rejected.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value, base);
    if (ec != std::errc() || end != text.data() + text.size())
        return std::nullopt;
    return value;
}

uint64_t NumberIn(std::string_view text, uint64_t min, uint64_t max, int line, std::string_view what) {
    const std::optional<uint64_t> v = Number(text);
    // The bounds are inclusive, and the message prints them in decimal even when the text was hex.
    if (!v || *v < min || *v > max) {
        Fail(line, std::string(what) + " must be a number from " + std::to_string(min) + " to " + std::to_string(max) +
                       ", not '" + std::string(text) + "'");
    }
    return *v;
}

bool YesNo(const Entry& e) {
    // The comparison is exact and case-sensitive, so "Yes" fails.
    if (e.value == "yes")
        return true;
    if (e.value == "no")
        return false;
    Fail(e.line, e.key + " must be yes or no, not '" + e.value + "'");
}

std::string Text(const Entry& e, std::size_t maxLen) {
    if (e.value.empty() || e.value.size() > maxLen)
        Fail(e.line, e.key + " must be 1 to " + std::to_string(maxLen) + " characters");
    for (char c : e.value) {
        // Only 0x20..0x7E pass; bytes above 0x7E fail whether char is signed or unsigned.
        if (c < 0x20 || c > 0x7E)
            Fail(e.line, e.key + " must be printable ASCII text");
    }
    return e.value;
}

} // namespace sim::scenario
