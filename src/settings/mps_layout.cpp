#include "settings/mps_layout.h"

#include <cstdio>
#include <fstream>

#include "platform/paths.h"
#include "records/ap_inistate_layout.h"

std::string MPSLayoutText() {
    std::string text;
    text.reserve(std::size_t{16} * 1024);
    char line[128];
    for (const auto& field : kAPINIStateLayout) {
        if (!field.listed)
            continue;
        std::snprintf(line, sizeof line, "%d %.*s\r\n", static_cast<int>(field.offset),
                      static_cast<int>(field.name.size()), field.name.data());
        text += line;
    }
    std::snprintf(line, sizeof line, "%d %s\r\n", static_cast<int>(sizeof(AP_INIState_T)), "END");
    text += line;
    return text;
}

bool WriteMPSLayoutTo(const std::filesystem::path& file) {
    const std::string text = MPSLayoutText();
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (!out)
        return false;
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    out.close();
    return static_cast<bool>(out);
}

void WriteMPSLayout() {
    (void)WriteMPSLayoutTo(platform::ProgramDir() / "MPS.txt");
}
