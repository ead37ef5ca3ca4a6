#include "mprun/yield_file.h"

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "platform/whole_file.h"
#include "settings/profile_ini.h"

#include <charconv>
#include <string>
#include <system_error>

namespace mprun {

namespace {

constexpr const char* kSection = "TestRecord";

constexpr const char* kKeys[] = {"TotalTestCount", "NumberOfPass"};

// A key's count (0 when it is missing); nothing when its value is not a decimal count from 0 to
// INT32_MAX (an empty value neither).
std::optional<uint32_t> Count(const settings::ProfileIni& ini, const char* key) {
    if (!ini.ValueExists(kSection, key))
        return 0;
    const std::string text = ini.ReadString(kSection, key, "");
    int64_t v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    if (ec != std::errc() || end != text.data() + text.size() || v < 0 || v > INT32_MAX)
        return std::nullopt;
    return static_cast<uint32_t>(v);
}

// Why a text read whole holds no counters to go on from (a NUL byte, where only text belongs;
// lines ending in lone CRs; a counter key whose value is no count; more drives passed than
// tested); empty when it does. Counting on from 0 over such a
// file would lose the figures it held.
std::string DamageOf(const std::filesystem::path& file, const std::string& text) {
    if (text.find('\0') != std::string::npos)
        return "holds NUL bytes, not the text of its counters";
    if (platform::HasCrOnlyLineEnds(text))
        return std::string(platform::kCrOnlyLineEndsText);
    const settings::ProfileIni ini(file, text);
    for (const char* key : kKeys)
        if (!Count(ini, key))
            return std::string("holds a ") + key + " that is not a count of drives";
    if (*Count(ini, kKeys[1]) > *Count(ini, kKeys[0]))
        return "holds a NumberOfPass above its TotalTestCount";
    return {};
}

// The file as the station reads it: its text ("" when missing), or nothing with why.
std::optional<std::string> YieldText(const std::filesystem::path& file, std::string* refusal) {
    using Status = platform::RegularFileRead::Status;
    platform::RegularFileRead read = platform::ReadRegularFile(file, platform::kStartFileMaxBytes);
    std::string why;
    if (read.status == Status::Read || read.status == Status::Missing)
        why = DamageOf(file, read.text);
    else
        why = platform::NotReadText(read, platform::kStartFileMaxBytes);
    if (why.empty())
        return std::move(read.text);
    if (refusal != nullptr)
        *refusal = why;
    return std::nullopt;
}

} // namespace

YieldCounters ReadYieldFile(const std::filesystem::path& file, std::string* refusal) {
    const std::optional<std::string> text = YieldText(file, refusal);
    if (!text)
        return {};
    const settings::ProfileIni ini(file, *text);
    return {Count(ini, kKeys[0]).value_or(0), Count(ini, kKeys[1]).value_or(0)};
}

namespace {

// `text` with the counters put in (its other lines kept).
std::optional<std::string> WithCounters(const std::filesystem::path& file, const std::string& text,
                                        const YieldCounters& counters) {
    settings::ProfileIni ini(file, text);
    ini.HoldSaves();
    if (!ini.WriteString(kSection, "TotalTestCount", std::to_string(counters.totalCount)) ||
        !ini.WriteString(kSection, "NumberOfPass", std::to_string(counters.passCount)))
        return std::nullopt;
    return ini.Text();
}

} // namespace

std::optional<std::string> YieldFileText(const std::filesystem::path& file, const YieldCounters& counters,
                                         std::string* refusal) {
    const std::optional<std::string> text = YieldText(file, refusal);
    if (!text)
        return std::nullopt;
    return WithCounters(file, *text, counters);
}

bool WriteYieldFile(const std::filesystem::path& file, const YieldCounters& counters) {
    const std::optional<std::string> text = YieldFileText(file, counters);
    return text && platform::WriteFileWhole(file, *text);
}

bool ResetYieldFile(const std::filesystem::path& file) {
    using Status = platform::RegularFileRead::Status;
    const platform::RegularFileRead read = platform::ReadRegularFile(file, platform::kStartFileMaxBytes);
    if (read.status != Status::Read && read.status != Status::Missing)
        return false;
    // Reset is the operator's word that the figures start again, so damaged counters are no
    // longer worth keeping: such a file is written whole from nothing.
    const std::string kept = DamageOf(file, read.text).empty() ? read.text : std::string();
    const std::optional<std::string> text = WithCounters(file, kept, {});
    return text && platform::WriteFileWhole(file, *text);
}

} // namespace mprun
