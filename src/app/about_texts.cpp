/*
 * Fills the About dialog's texts from the stored versions and the build stamp; the title is
 * printed from a pattern and then has words in it replaced.
 */
#include "app/about_texts.h"

#include "mprun/version_text.h"
#include "zavuv/str_printf.h"

namespace {

// Searching again from just past the inserted text means the loop never rescans a replacement, so
// a `to` that contains `from` cannot make it run forever.
void ReplaceAll(std::string& text, std::string_view from, std::string_view to) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

AboutTexts MakeAboutTexts(const std::string& gdpVersion, const std::string& flashIniVersion, std::string_view buildDate,
                          std::string_view buildTime) {
    AboutTexts t;
    // The printed title is rewritten by the two ReplaceAll calls that follow; each replaces every
    // occurrence, not only the first.
    t.title = StrPrintf("Zequora %s MP/Sorting Tool", "574x");
    ReplaceAll(t.title, "Zequora", "Dravo");
    ReplaceAll(t.title, "574x", "DVA7702/DVA7701");
    t.version = kToolVersion;
    t.buildDate = std::string(buildDate);
    t.buildTime = std::string(buildTime);
    t.gdpVersion = GdpVersionText(gdpVersion);
    t.flashIniVersion = flashIniVersion;
    return t;
}
