/*
 * Reads the station file without following links into a StationFile whose state separates absent,
 * read and unreadable, and answers [Station] look-ups only from a file that was read.
 */
#include "settings/station_file.h"

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "platform/paths.h"
#include "settings/profile_ini.h"

namespace settings {

std::string StationFile::Problem() const {
    return "The station file " + path.string() + " cannot be read (" + why + ")";
}

std::string StationFile::Value(std::string_view key) const {
    if (state != State::Read)
        return {};
    return ProfileIni(path, text).ReadString("Station", key, "");
}

StationFile ReadStationFile(const std::filesystem::path& file) {
    using Status = platform::RegularFileRead::Status;
    StationFile s;
    s.path = file;
    platform::RegularFileRead read = platform::ReadRegularFile(file, kStationFileMaxBytes);
    switch (read.status) {
    case Status::Missing:
        // A missing file is Absent with empty text and why, which Value treats as the defaults.
        return s;
    case Status::Read:
        if (platform::HasCrOnlyLineEnds(read.text)) {
            // Read as one line, its keys (the password's hash) would read empty.
            s.why = "it " + std::string(platform::kCrOnlyLineEndsText);
            break;
        }
        s.state = StationFile::State::Read;
        // The kept text is the bytes read, less any leading byte-order mark; the bounded read caps
        // it at kStationFileMaxBytes.
        s.text = platform::WithoutByteOrderMark(read.text);
        return s;
    case Status::NotRegular: {
        // The error_code overload keeps is_symlink from throwing; a failed check reads as not a
        // link.
        std::error_code ec;
        s.why =
            std::filesystem::is_symlink(file, ec) ? "it is a link, not a file of its own" : "it is not a regular file";
        break;
    }
    case Status::TooLarge:
        s.why = "it is larger than " + std::to_string(kStationFileMaxBytes) + " bytes";
        break;
    case Status::Unreadable:
        s.why = read.why;
        break;
    }
    // Every case that breaks out of the switch ends here as Unreadable with its reason.
    s.state = StationFile::State::Unreadable;
    return s;
}

StationFile ReadStationFile() {
    return ReadStationFile(platform::ProgramDir() / kStationIniName);
}

} // namespace settings
