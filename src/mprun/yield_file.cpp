#include "mprun/yield_file.h"

#include "platform/bounded_read.h"
#include "platform/whole_file.h"
#include "settings/profile_ini.h"

#include <charconv>
#include <string>
#include <system_error>

namespace mprun {

namespace {

constexpr const char* kSection = "TestRecord";

uint32_t ReadCount(const settings::ProfileIni& ini, const char* key) {
    const std::string text = ini.ReadString(kSection, key, "0");
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > INT32_MAX)
        return 0;
    return static_cast<uint32_t>(v);
}

// The file as the station reads it: its text ("" when missing), or nothing with why.
std::optional<std::string> YieldText(const std::filesystem::path& file, std::string* refusal) {
    using Status = platform::RegularFileRead::Status;
    platform::RegularFileRead read = platform::ReadRegularFile(file, platform::kStartFileMaxBytes);
    if (read.status == Status::Read || read.status == Status::Missing)
        return std::move(read.text);
    if (refusal != nullptr)
        *refusal = platform::NotReadText(read, platform::kStartFileMaxBytes);
    return std::nullopt;
}

} // namespace

YieldCounters ReadYieldFile(const std::filesystem::path& file, std::string* refusal) {
    const std::optional<std::string> text = YieldText(file, refusal);
    if (!text)
        return {};
    const settings::ProfileIni ini(file, *text);
    return {ReadCount(ini, "TotalTestCount"), ReadCount(ini, "NumberOfPass")};
}

std::optional<std::string> YieldFileText(const std::filesystem::path& file, const YieldCounters& counters,
                                         std::string* refusal) {
    const std::optional<std::string> text = YieldText(file, refusal);
    if (!text)
        return std::nullopt;
    settings::ProfileIni ini(file, *text);
    ini.HoldSaves();
    if (!ini.WriteString(kSection, "TotalTestCount", std::to_string(counters.totalCount)) ||
        !ini.WriteString(kSection, "NumberOfPass", std::to_string(counters.passCount)))
        return std::nullopt;
    return ini.Text();
}

bool WriteYieldFile(const std::filesystem::path& file, const YieldCounters& counters) {
    const std::optional<std::string> text = YieldFileText(file, counters);
    return text && platform::WriteFileWhole(file, *text);
}

} // namespace mprun
