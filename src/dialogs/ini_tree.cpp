/*
 * Builds the INI editor's tree from a ProfileIni read and holds the name checks the editor applies
 * before writing. ReadIniTree walks the headers with their key lines once. Sections whose names
 * fold to the same spelling merge into the first one, and each repeat is logged once. Each kept
 * section's keys are sorted with a collator that ignores case. RepeatMarks then picks the nodes
 * that equal the one drawn above them.
 */
#include "dialogs/ini_tree.h"

#include "platform/line_ends.h"
#include "settings/profile_ini.h"

#include <QCollator>
#include <QString>
#include <algorithm>
#include <numeric>
#include <unordered_map>

namespace {

// Only A to Z change, regardless of locale, so bytes from other code pages stay as they are.
char Lower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Names match as the profile reader matches them: ASCII letters without regard to case.
std::string Folded(std::string_view name) {
    std::string folded(name);
    std::transform(folded.begin(), folded.end(), folded.begin(), Lower);
    return folded;
}

// A blank or empty string gives an empty view; for example, " \tKey " gives "Key".
std::string_view Trimmed(std::string_view s) {
    const auto first = s.find_first_not_of(" \t");
    if (first == std::string_view::npos)
        return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

} // namespace

bool SameKeyName(std::string_view a, std::string_view b) {
    return Folded(Trimmed(a)) == Folded(Trimmed(b));
}

namespace {

QCollator KeyCollator() {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    return collator;
}

void SortWith(const QCollator& collator, std::vector<std::string>& keys) {
    if (keys.size() < 2)
        return;
    // One collation key per name, so a long section sorts without converting names per compare.
    // The names are folded first: a sort key need not honour the collator's case setting.
    std::vector<QCollatorSortKey> sortKeys;
    sortKeys.reserve(keys.size());
    for (const std::string& k : keys)
        sortKeys.push_back(collator.sortKey(QString::fromLocal8Bit(k.c_str()).toCaseFolded()));
    std::vector<std::size_t> order(keys.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // stable_sort keeps equal names, such as a key repeated on two lines, in file order.
    std::stable_sort(order.begin(), order.end(),
                     [&sortKeys](std::size_t a, std::size_t b) { return sortKeys[a].compare(sortKeys[b]) < 0; });
    std::vector<std::string> sorted;
    sorted.reserve(keys.size());
    for (std::size_t i : order)
        sorted.push_back(std::move(keys[i]));
    keys = std::move(sorted);
}

} // namespace

void SortKeyNames(std::vector<std::string>& keys) {
    SortWith(KeyCollator(), keys);
}

IniTree ReadIniTree(const std::filesystem::path& path) {
    IniTree tree;
    const settings::ProfileIni ini(path);
    // The refusal is recorded, but reading continues, so the caller can still show the nodes while
    // it writes nothing.
    if (ini.CrOnlyLineEnds())
        tree.refusal = "The file " + path.string() + " " + std::string(platform::kCrOnlyLineEndsText);
    if (!ini.Loaded())
        return tree;
    // One pass over the file; a section name is looked up by its folded spelling.
    struct Repeat {
        std::string spelling; // the first repeating spelling
        int count = 0;
    };
    const QCollator collator = KeyCollator();
    std::unordered_map<std::string, std::size_t> index;
    std::vector<Repeat> repeats;
    for (settings::ProfileIni::HeaderKeyLines& read : ini.ReadHeadersWithKeyLines()) {
        // The index of the new section is stored only when its folded name is new; for example,
        // [Setting] followed by [SETTING] finds index 0, and the second is only counted.
        const auto [at, added] = index.try_emplace(Folded(read.header), tree.sections.size());
        if (!added) {
            // The reader reads, writes and deletes in the first of them only.
            Repeat& r = repeats[at->second];
            // count++ == 0 holds only on the first repeat, so the first repeating spelling is the
            // one kept.
            if (r.count++ == 0)
                r.spelling = read.header;
            continue;
        }
        SortWith(collator, read.keys);
        tree.sections.push_back({std::move(read.header), std::move(read.keys)});
        // One Repeat is added per kept section, so repeats and tree.sections share indexes.
        repeats.emplace_back();
    }
    for (std::size_t i = 0; i < repeats.size(); ++i) {
        if (repeats[i].count == 0)
            continue;
        // For example, a count of 3 adds " (3 times)" and a count of 1 adds nothing.
        const std::string times = repeats[i].count > 1 ? " (" + std::to_string(repeats[i].count) + " times)" : "";
        tree.log.push_back("INI Setting: section [" + repeats[i].spelling + "] repeats [" + tree.sections[i].name +
                           "]" + times + "; only the first one is shown\n");
    }
    return tree;
}

bool IsUsableKeyName(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    return first != std::string_view::npos && name[first] != ';' && name[first] != '[' &&
           name.find_first_of("=\r\n") == std::string_view::npos;
}

std::string ValueRefusal(std::string_view value) {
    return value.find_first_of("\r\n") != std::string_view::npos ? "a value cannot hold a line break" : "";
}

std::vector<bool> RepeatMarks(const std::vector<IniTreeNode>& nodes) {
    std::vector<bool> marks(nodes.size(), false);
    const IniTreeNode* previousSection = nullptr;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level == 0) {
            // A section is compared with the previous section, skipping that section's keys, while
            // a key is compared with the node just before it, so a section's first key is compared
            // with the section's name.
            marks[i] = previousSection != nullptr && previousSection->text == nodes[i].text;
            previousSection = &nodes[i];
        } else {
            marks[i] = i > 0 && nodes[i - 1].text == nodes[i].text;
        }
    }
    return marks;
}
