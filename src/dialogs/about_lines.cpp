/*
 * Builds the About window's lines from an AboutInfo, adding the build lines only in engineering
 * mode, and makes its caption by substring replacement.
 */
#include "dialogs/about_lines.h"

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The search resumes after the inserted text, so a replacement containing the searched text
    // cannot match itself. For example, replacing "a" by "aa" in "a" yields "aa", and the next
    // search starts at index 2 and finds none.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::vector<std::string> AboutLines(const AboutInfo& info, bool godMode) {
    std::vector<std::string> lines;
    lines.push_back(info.sTitle);
    lines.push_back("Version: " + info.sVersion);
    if (godMode) {
        lines.push_back("Build Date: " + info.sBuildDate);
        lines.push_back("Build Time: " + info.sBuildTime);
    }
    // Constructs the rule as a string of 40 hyphens in place.
    lines.emplace_back(40, '-');
    lines.push_back("GDP Version: " + info.sGDPVersion);
    lines.push_back("Flash INI Version: " + info.sFlashINIVersion);
    // An empty sReleaseTo adds no release line, so the list ends with the flash-list version.
    if (!info.sReleaseTo.empty())
        lines.push_back("Release to " + info.sReleaseTo);
    return lines;
}

std::string AboutCaption() {
    std::string caption = "About Zequora MP/Sorting Tool";
    ReplaceAll(caption, "Zequora", "Dravo");
    return caption;
}
