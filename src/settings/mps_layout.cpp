#include "settings/mps_layout.h"

#include <cstdio>
#include <system_error>

#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/ap_inistate_layout.h"
#include "zavuv/log.h"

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
    // A FIFO, a device or a folder of the name is no layout of ours: it is left as it is. A link
    // is replaced by the file, never followed.
    std::error_code ec;
    const std::filesystem::file_status st = std::filesystem::symlink_status(file, ec);
    if (std::filesystem::exists(st) && !std::filesystem::is_regular_file(st) && !std::filesystem::is_symlink(st)) {
        LogPrint("######### - %s is not a regular file: the settings layout is not written\n", file.string().c_str());
        return false;
    }
    if (!platform::WriteFileWhole(file, MPSLayoutText(), platform::LinkRule::Replace)) {
        LogPrint("######### - %s could not be written\n", file.string().c_str());
        return false;
    }
    return true;
}

void WriteMPSLayout() {
    (void)WriteMPSLayoutTo(platform::ProgramDir() / "MPS.txt");
}
