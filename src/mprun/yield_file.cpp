#include "mprun/yield_file.h"

#include "platform/whole_file.h"
#include "settings/profile_file_write.h"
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

} // namespace

YieldCounters ReadYieldFile(const std::filesystem::path& file) {
    const settings::ProfileIni ini(file);
    return {ReadCount(ini, "TotalTestCount"), ReadCount(ini, "NumberOfPass")};
}

std::optional<std::string> YieldFileText(const std::filesystem::path& file, const YieldCounters& counters) {
    return settings::ProfileFileTextAfter(file, [&](settings::ProfileIni& ini) {
        return ini.WriteString(kSection, "TotalTestCount", std::to_string(counters.totalCount)) &&
               ini.WriteString(kSection, "NumberOfPass", std::to_string(counters.passCount));
    });
}

bool WriteYieldFile(const std::filesystem::path& file, const YieldCounters& counters) {
    const std::optional<std::string> text = YieldFileText(file, counters);
    return text && platform::WriteFileWhole(file, *text);
}

} // namespace mprun
