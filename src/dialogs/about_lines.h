#pragma once
// The text of the About window: its lines from the seven texts the opener fills, and its
// caption. No Qt, so the lines are tested without a window.
#include <string>
#include <vector>

struct AboutInfo {
    std::string sTitle;
    std::string sVersion;
    std::string sBuildDate;
    std::string sBuildTime;
    std::string sReleaseTo;
    std::string sGDPVersion;
    std::string sFlashINIVersion;
};

// Title, version, (build date and time in the engineering mode), a rule of 40 hyphens, the
// GDP and flash-list versions, and the release-to line when there is a customer.
std::vector<std::string> AboutLines(const AboutInfo& info, bool godMode);

// "About Dravo MP/Sorting Tool".
std::string AboutCaption();

// What the main window's caption gains when the engineering mode is switched on.
inline constexpr char kGodModeCaptionSuffix[] = " - God Mode";
