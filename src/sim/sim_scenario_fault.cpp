/*
 * Parses one fault entry's value into a FaultRule. The value is read left to right as an action
 * word, an optional "from", a match with its argument, then key=value options. An index carries
 * the position from one piece to the next, so options begin after whatever the match consumed.
 * Every malformed piece calls Fail with the entry's line and a "fault: " prefix, so no partially
 * filled rule is returned.
 */
#include "sim/sim_scenario_fault.h"

#include <algorithm>
#include <iterator>
#include <set>
#include <string>
#include <utility>

namespace sim::scenario {

FaultRule ParseFaultRule(const Entry& e) {
    const std::vector<std::string_view> w = Words(e.value);
    auto fail = [&](const std::string& what) { Fail(e.line, "fault: " + what); };
    if (w.size() < 2)
        fail("needs an action and what it matches");
    // Maps action words to FaultAction; find_if scans it for w[0], and any word not listed fails
    // as an unknown action.
    static constexpr std::pair<std::string_view, FaultAction> kActions[] = {
        {"fail", FaultAction::Fail},
        {"medium-error", FaultAction::MediumError},
        {"short", FaultAction::ShortReply},
        {"garbage", FaultAction::Garbage},
        {"control-fail", FaultAction::ControlFail},
        {"delay", FaultAction::Delay},
        {"timeout", FaultAction::Timeout},
        {"vanish", FaultAction::Vanish},
        {"hang", FaultAction::Hang},
        {"reset", FaultAction::Reset},
    };
    FaultRule rule;
    auto action =
        std::find_if(std::begin(kActions), std::end(kActions), [&](const auto& a) { return a.first == w[0]; });
    if (action == std::end(kActions))
        fail("unknown action '" + std::string(w[0]) + "'");
    rule.action = action->second;

    // "from MATCH": the rule acts on its first match and on every request after it.
    std::size_t at = 1;
    // The size check above guarantees w[1] exists; after "from", a third word is required for the
    // match.
    if (w[1] == "from") {
        rule.onward = true;
        if (w.size() < 3)
            fail("from needs what it matches");
        at = 2;
    }
    // at indexes the match word; next advances past the match and any argument it takes, and the
    // options loop starts there.
    const std::string_view match = w[at];
    std::size_t next = at + 1;
    if (match == "any") {
        rule.match = FaultMatchKind::Any;
    } else if (match == "vendor" || match == "ata" || match == "scsi") {
        rule.match = match == "vendor" ? FaultMatchKind::VendorOpcode
                     : match == "ata"  ? FaultMatchKind::AtaCommand
                                       : FaultMatchKind::ScsiOpcode;
        if (w.size() <= next)
            fail(std::string(match) + " needs a code");
        rule.code = static_cast<uint8_t>(NumberIn(w[next], 0, 0xFF, e.line, "the code"));
        ++next;
    } else if (match == "lba") {
        rule.match = FaultMatchKind::LbaRange;
        // A missing range word becomes empty, which has no dash, so it reports the range error
        // instead of indexing past the words.
        const std::string_view range = w.size() > next ? w[next] : std::string_view{};
        const auto dash = range.find('-');
        if (dash == std::string_view::npos)
            fail("lba needs a range FIRST-LAST");
        // LBAs are capped at 48 bits. The last LBA takes the first as its minimum, so "lba 10-5"
        // fails while "lba 5-5" covers one LBA.
        constexpr uint64_t kMaxLba = (uint64_t{1} << 48) - 1;
        rule.lbaFirst = NumberIn(range.substr(0, dash), 0, kMaxLba, e.line, "the first LBA");
        rule.lbaLast = NumberIn(range.substr(dash + 1), rule.lbaFirst, kMaxLba, e.line, "the last LBA");
        ++next;
    } else {
        fail("unknown match '" + std::string(match) + "'");
    }

    // Holds views into the entry's value and rejects a key given twice, such as "times=1 times=2".
    std::set<std::string_view> seen;
    for (std::size_t i = next; i < w.size(); ++i) {
        const auto eq = w[i].find('=');
        if (eq == std::string_view::npos)
            fail("unexpected '" + std::string(w[i]) + "'");
        const std::string_view key = w[i].substr(0, eq);
        const std::string_view value = w[i].substr(eq + 1);
        if (!seen.insert(key).second)
            fail(std::string(key) + " given twice");
        // skip may be 0 and times must be at least 1, both up to 1,000,000,000; an option that is
        // not given keeps the FaultRule default.
        if (key == "skip") {
            rule.skip = static_cast<int>(NumberIn(value, 0, 1000000000, e.line, "skip"));
        } else if (key == "times") {
            rule.times = static_cast<int>(NumberIn(value, 1, 1000000000, e.line, "times"));
        } else if (key == "bytes" && rule.action == FaultAction::ShortReply) {
            rule.shortBytes = static_cast<uint32_t>(NumberIn(value, 0, 0x7FFFFFFF, e.line, "bytes"));
        } else if (key == "ms" && rule.action == FaultAction::Delay) {
            rule.delayMs = static_cast<uint32_t>(NumberIn(value, 0, 3600000, e.line, "ms"));
        } else if (key == "dir") {
            if (value == "read")
                rule.dir = FaultDir::Read;
            else if (value == "write")
                rule.dir = FaultDir::Write;
            else
                fail("dir must be read or write");
        } else {
            fail("option '" + std::string(key) + "' does not apply here");
        }
    }
    return rule;
}

} // namespace sim::scenario
