#pragma once
// The seven texts of the About dialog, in the order the dialog prints them.
#include <string>
#include <string_view>

struct AboutTexts {
    std::string title;
    std::string version;
    std::string buildDate; // "Mar  5 2025": month, day padded with a blank, year
    std::string buildTime; // hh:mm:ss
    std::string releaseTo;
    std::string gdpVersion;      // a.bc.def
    std::string flashIniVersion; // as the flash list gave it
};

// The texts from the stored versions; the build stamp defaults to the including unit's.
AboutTexts MakeAboutTexts(const std::string& gdpVersion, const std::string& flashIniVersion,
                          std::string_view buildDate = __DATE__, std::string_view buildTime = __TIME__);
