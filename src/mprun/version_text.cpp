/*
 * Regroups a version string into dotted pieces taken at fixed positions.
 */
#include "mprun/version_text.h"

#include <cstddef>
#include <initializer_list>
#include <utility>

namespace {

std::string Regroup(const std::string& v, std::initializer_list<std::pair<std::size_t, std::size_t>> pieces) {
    std::string text;
    bool first = true;
    for (const auto& [at, count] : pieces) {
        if (!first)
            text += '.';
        first = false;
        // A piece starting past the end is empty and one running past it is cut short: "21" as a
        // GDP version gives "2.1.".
        if (at < v.size())
            text += v.substr(at, count);
    }
    return text;
}

} // namespace

std::string GdpVersionText(const std::string& version) {
    return Regroup(version, {{0, 1}, {1, 2}, {3, 3}});
}

std::string SysFwVersionText(const std::string& version) {
    return Regroup(version, {{0, 1}, {1, 2}, {3, 3}, {6, 3}, {9, 5}, {14, 2}, {16, 2}});
}
