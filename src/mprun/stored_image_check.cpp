/*
 * Checks what a drive keeps for a restart before any of it is used: the settings text, K 2's image
 * header, K 3's image record, and the image itself through the code-image planner. Each check
 * answers "" on acceptance, otherwise a fragment naming the first problem, to which callers add
 * where it was found. CheckStoredIni is the only one with an output parameter, written only when
 * every test passed. K1Refusal applies the settings-size, firmware and image checks to what K 1 is
 * about to write.
 */
#include "mprun/stored_image_check.h"

#include "mprun/firmware_load_actions.h"
#include "mprun/sys_image_head.h"
#include "zavuv/file_helpers.h"
#include "zavuv/ini_engine.h"
#include "zavuv/rdt_pattern_page.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace mprun {

// A thin wrapper, so the stored text is read by the same rules as the INI engine.
std::optional<std::string> StoredIniValue(std::string_view text, std::string_view section, std::string_view key) {
    return IniTextValue(text, section, key);
}

std::string CheckStoredIni(std::span<const uint8_t> page, std::string_view flashName,
                           const std::filesystem::path& programDir,
                           const std::function<std::string(const settings::IniPathKey&)>& current, std::string& text) {
    // A page shorter than 16384 bytes is searched only as far as it goes.
    const std::span<const uint8_t> head = page.first(std::min(page.size(), kStoredIniBytes));
    const auto nul = std::find(head.begin(), head.end(), uint8_t{0});
    if (nul == head.end())
        return "the settings text has no end within 16384 bytes";
    // Only the bytes before the NUL are scanned; DEL is refused as well, and the message shows the
    // first offending byte.
    for (auto it = head.begin(); it != nul; ++it)
        if ((*it < 0x20 && *it != '\r' && *it != '\n' && *it != '\t') || *it == 0x7F)
            return StrPrintf("the settings text holds a control character (0x%02X)", *it);
    std::string t(reinterpret_cast<const char*>(head.data()), static_cast<std::size_t>(nul - head.begin()));
    bool setting = false;
    // Each line is compared whole after its CR is dropped, so "[setting]" or a trailing space does
    // not count; the loop ends at the first match.
    for (std::size_t at = 0; at < t.size() && !setting;) {
        std::size_t end = t.find('\n', at);
        if (end == std::string::npos)
            end = t.size();
        std::string line = t.substr(at, end - at);
        std::erase(line, '\r');
        setting = line == "[Setting]";
        at = end + 1;
    }
    if (!setting)
        return "the settings text has no [Setting] section";
    // A missing FlashUniName is reported as "" in the message.
    const std::optional<std::string> flash = StoredIniValue(t, "FlashSetting", "FlashUniName");
    if (!flash || *flash != flashName)
        return "the settings text is for the flash \"" + flash.value_or("") + "\", not the selected \"" +
               std::string(flashName) + "\"";
    // A missing key passes, and so does a value equal to the current setting even when outside the
    // program folder; the first failing key ends the check.
    for (const settings::IniPathKey& k : settings::kIniPathKeys) {
        const std::optional<std::string> value = StoredIniValue(t, k.section, k.key);
        if (!value || *value == current(k) || settings::IniPathInsideProgramFolder(*value, programDir))
            continue;
        return StrPrintf("[%s] %s names a path outside the program folder: %s", k.section, k.key, value->c_str());
    }
    text = std::move(t);
    return {};
}

// A page under 6 bytes yields an all-zero header, which CheckK2Header refuses as empty. Bytes 00
// 01 20 00 0C 05 give size 73728, first page 12, 5 pages.
StoredImageHeader ReadStoredImageHeader(std::span<const uint8_t> page) {
    StoredImageHeader h;
    if (page.size() < 6)
        return h;
    h.size = static_cast<uint32_t>(page[0]) << 24 | static_cast<uint32_t>(page[1]) << 16 |
             static_cast<uint32_t>(page[2]) << 8 | page[3];
    h.firstPage = page[4];
    h.pageCount = page[5];
    return h;
}

std::string CheckK2Header(const StoredImageHeader& h, std::size_t pageBytes, int pageMapEntries) {
    if (h.size == 0)
        return "the stored image is empty";
    if (pageBytes == 0)
        return "no page size";
    if (h.firstPage < kStoredImageFirstPage)
        return StrPrintf("the image starts at page %d, inside the settings pages", h.firstPage);
    // With first page 12 and 5 pages, the last is 16.
    const int last = h.firstPage + h.pageCount - 1;
    if (last > kStoredImageLastPage || last >= pageMapEntries)
        return StrPrintf("the image runs past page %d", std::min(kStoredImageLastPage, pageMapEntries - 1));
    // The size must need exactly pageCount pages: 73728 bytes in 16384-byte pages need (73728 +
    // 16383) / 16384 = 5.
    const uint64_t needed = (uint64_t{h.size} + pageBytes - 1) / pageBytes;
    if (needed != static_cast<uint64_t>(h.pageCount))
        return StrPrintf("the image of %u bytes does not take %d pages", h.size, h.pageCount);
    // The limit is applied to the bytes the pages take, not to the size.
    if (uint64_t{static_cast<uint32_t>(h.pageCount)} * pageBytes > kStoredImageMaxBytes)
        return StrPrintf("the image of %u bytes is larger than %u bytes", h.size,
                         static_cast<unsigned>(kStoredImageMaxBytes));
    return {};
}

std::string CheckK3Info(uint32_t size, int pageCount, std::size_t pageBytes) {
    if (size == 0)
        return "the stored image is empty";
    if (pageCount > kSysImageMaxPages)
        return StrPrintf("the image takes %d pages, more than %d", pageCount, kSysImageMaxPages);
    // With 3 pages of 16384 bytes the room is 4096 + 49152 = 53248, so a size of 53249 is refused;
    // a room above the buffer is refused even when the size is smaller.
    const uint64_t room = kSysImageHeadBytes + uint64_t{static_cast<uint32_t>(pageCount)} * pageBytes;
    if (size > room)
        return StrPrintf("the image of %u bytes does not fit its %d pages", size, pageCount);
    if (room > kStoredImageMaxBytes)
        return StrPrintf("the image of %u bytes is larger than %u bytes", size,
                         static_cast<unsigned>(kStoredImageMaxBytes));
    return {};
}

std::string CheckStoredImage(std::span<const uint8_t> image, std::size_t pageBytes) {
    const CodeImagePlan plan = PlanCodeImage(image, image.size());
    if (!plan.refusal.empty())
        return "the stored image: " + plan.refusal;
    if (plan.mark != kSysBinTag)
        return "the stored image has no SYS tag";
    // The last part is exempt, and pageBytes 0 skips the loop. A part of 20000 bytes with
    // 16384-byte pages leaves 3616 over and is refused.
    for (std::size_t i = 0; pageBytes != 0 && i + 1 < plan.parts.size(); ++i)
        if (plan.parts[i].length % pageBytes != 0)
            return StrPrintf("code part %zu of the stored image (%u bytes) does not fill whole pages of %zu bytes: the "
                             "part after it is not where the image's pages put it",
                             i, plan.parts[i].length, pageBytes);
    return {};
}

std::string K1Refusal(const std::string& settingsText, std::size_t pageBytes, const std::filesystem::path& firmware) {
    // The K 1 limits are checked here at build time to be the same as the stored-image ones.
    static_assert(kStoredImageMaxBytes == kK1FirmwareMaxBytes && kStoredIniBytes == kK1SettingsPageBytes);
    if (std::string why = K1SettingsTextRefusal(settingsText.size(), pageBytes); !why.empty())
        return "K 1: the " + why + ".";
    std::uint64_t size = 0;
    std::string why = K1FirmwareRefusal(firmware, pageBytes, size);
    // The buffer is allocated only when the firmware passed its checks, and is then cut back to
    // the file's size.
    std::vector<uint8_t> image(why.empty() ? static_cast<std::size_t>(size) + 1 : 0);
    if (why.empty() && !ReadFileBytesAt(firmware, 0, static_cast<std::size_t>(size), image))
        why = "cannot be read";
    image.resize(static_cast<std::size_t>(size));
    if (why.empty())
        why = CheckStoredImage(image);
    // The message names the firmware's full path.
    return why.empty() ? std::string() : "K 1: the firmware " + firmware.string() + " " + why + ".";
}

} // namespace mprun
