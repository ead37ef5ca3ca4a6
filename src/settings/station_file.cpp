#include "settings/station_file.h"

#include "platform/paths.h"
#include "settings/profile_ini.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    StationFile s;
    s.path = file;
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        if (errno == ENOENT)
            return s;
        s.state = StationFile::State::Unreadable;
        s.why = errno == ELOOP ? "it is a link, not a file of its own" : std::strerror(errno);
        return s;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        s.state = StationFile::State::Unreadable;
        s.why = "it is not a regular file";
        return s;
    }
    char chunk[4096];
    for (ssize_t n = 0; (n = ::read(fd, chunk, sizeof chunk)) != 0;) {
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            s.why = std::strerror(errno);
            break;
        }
        s.text.append(chunk, static_cast<std::size_t>(n));
        if (s.text.size() > kStationFileMaxBytes) {
            s.why = "it is larger than " + std::to_string(kStationFileMaxBytes) + " bytes";
            break;
        }
    }
    ::close(fd);
    if (!s.why.empty()) {
        s.text.clear();
        s.state = StationFile::State::Unreadable;
        return s;
    }
    s.state = StationFile::State::Read;
    return s;
}

StationFile ReadStationFile() {
    return ReadStationFile(platform::ProgramDir() / kStationIniName);
}

} // namespace settings
