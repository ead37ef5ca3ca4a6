#include "dialogs/ini_tree.h"

#include "settings/profile_ini.h"

#include <QCollator>
#include <QString>
#include <algorithm>

namespace {

// Names match as the profile reader matches them: ASCII letters without regard to case.
bool SameIgnoringCase(const std::string& a, const std::string& b) {
    const auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [&lower](char x, char y) { return lower(x) == lower(y); });
}

} // namespace

void SortKeyNames(std::vector<std::string>& keys) {
    QCollator collator;
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::stable_sort(keys.begin(), keys.end(), [&collator](const std::string& a, const std::string& b) {
        return collator.compare(QString::fromLocal8Bit(a.c_str()), QString::fromLocal8Bit(b.c_str())) < 0;
    });
}

IniTree ReadIniTree(const std::filesystem::path& path) {
    IniTree tree;
    const settings::ProfileIni ini(path);
    if (!ini.Loaded())
        return tree;
    for (const std::string& header : ini.ReadSectionHeaders()) {
        const auto same = std::find_if(tree.sections.begin(), tree.sections.end(),
                                       [&header](const IniTreeSection& s) { return SameIgnoringCase(s.name, header); });
        if (same != tree.sections.end()) {
            tree.log.push_back("INI Setting: section [" + header + "] repeats [" + same->name +
                               "]; only the first one is shown\n");
            continue;
        }
        IniTreeSection section{header, ini.ReadSectionKeyLines(header)};
        SortKeyNames(section.keys);
        tree.sections.push_back(std::move(section));
    }
    return tree;
}

bool IsUsableKeyName(std::string_view name) {
    const auto first = name.find_first_not_of(" \t");
    return first != std::string_view::npos && name[first] != ';' && name[first] != '[' &&
           name.find_first_of("=\r\n") == std::string_view::npos;
}

std::vector<bool> RepeatMarks(const std::vector<IniTreeNode>& nodes) {
    std::vector<bool> marks(nodes.size(), false);
    const IniTreeNode* previousSection = nullptr;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (nodes[i].level == 0) {
            marks[i] = previousSection != nullptr && previousSection->text == nodes[i].text;
            previousSection = &nodes[i];
        } else {
            marks[i] = i > 0 && nodes[i - 1].text == nodes[i].text;
        }
    }
    return marks;
}
