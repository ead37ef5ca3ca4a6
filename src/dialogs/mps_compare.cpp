/*
 * Compares two MP settings page images field by field, using the field list of "MPS.txt".
 * CompareMpSettings parses the list with ParseMpsList, loads both images into zeroed 128 KiB
 * buffers with ReadImage, and hands them to MismatchedFields, which maps each differing byte to
 * the field whose offset range holds it. Every file read is bounded to 4 MiB and refused when it
 * is not a regular file of its own.
 */
#include "dialogs/mps_compare.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "platform/bounded_read.h"
#include "platform/line_ends.h"
#include "zavuv/log.h"

#include <filesystem>
#include <system_error>

std::optional<std::vector<MpsField>> ParseMpsList(std::string_view text, std::string& why) {
    std::vector<MpsField> list;
    std::size_t pos = 0;
    // The bound counts listed fields: blank lines are skipped without counting.
    while (pos < text.size() && list.size() < kMpsListLines) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        line = platform::WithoutLineEndCrs(line);
        if (line.empty())
            continue;
        const std::size_t blank = line.find(' ');
        if (blank == std::string_view::npos || blank + 1 >= line.size()) {
            why = "a line without a field name";
            return std::nullopt;
        }
        MpsField f;
        const std::string_view number = line.substr(0, blank);
        // Decimal only and the whole word: "0x10", "-5" or a value above the uint32_t range all
        // fail.
        const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), f.offset);
        if (ec != std::errc() || ptr != number.data() + number.size()) {
            why = "a first word that is not a number";
            return std::nullopt;
        }
        // The name is the rest of the line, blanks included.
        f.name = std::string(line.substr(blank + 1));
        list.push_back(std::move(f));
        // The END entry stays in the list, its offset closing the last field; "0 A\r\n10 B\r\n20
        // END" gives (0 A), (10 B), (20 END).
        if (list.back().name == "END")
            return list;
    }
    why = "no END line";
    return std::nullopt;
}

std::vector<std::string> MismatchedFields(const std::vector<MpsField>& list, std::span<const uint8_t> a,
                                          std::span<const uint8_t> b, std::size_t n) {
    // One flag per field, so a field with many differing bytes is named once.
    std::vector<bool> flagged(list.size(), false);
    n = std::min({n, a.size(), b.size()});
    for (std::size_t x = kMpsFirstComparedByte; x < n; ++x) {
        if (a[x] == b[x])
            continue;
        // With fields 4726 ProductModel, 4760 X and 4800 END, a difference at x = 4795 gives at =
        // 4763, flagging X; an offset of 4800 or more flags nothing.
        const auto at = static_cast<uint32_t>(x - kMpsPageHeader);
        for (std::size_t k = 0; k + 1 < list.size() && list[k].name != "END"; ++k)
            if (list[k].offset <= at && list[k + 1].offset > at)
                flagged[k] = true;
    }
    std::vector<std::string> names;
    for (std::size_t k = 0; k < list.size() && list[k].name != "END"; ++k)
        if (flagged[k])
            names.push_back(list[k].name);
    return names;
}

namespace {

// A file of the comparison as the station reads its files: never a wait on a FIFO or a device,
// never through a link, never more than this (far above a settings page).
constexpr std::size_t kMaxInputBytes = 4u << 20;

// Why a read that is neither Read nor Missing left the file.
std::string NotReadWhy(const std::string& path, const platform::RegularFileRead& read) {
    std::error_code ec;
    // The error_code overload, so a failing check gives false instead of throwing.
    if (read.status == platform::RegularFileRead::Status::NotRegular && std::filesystem::is_symlink(path, ec))
        return "is a link, not a file of its own";
    return platform::NotReadText(read, kMaxInputBytes);
}

// Up to max bytes of a file into image (zeroed first); the count read, or -1 when it is missing
// or cannot be opened (logged). Anything but a regular file of its own gives why.
long ReadImage(const std::string& path, std::vector<uint8_t>& image, std::size_t max, std::string& why) {
    // Zeroed first so bytes past a short or unread file compare as zeros.
    std::fill(image.begin(), image.end(), 0);
    const platform::RegularFileRead read = platform::ReadRegularFile(path, kMaxInputBytes);
    using Status = platform::RegularFileRead::Status;
    if (read.status == Status::NotRegular || read.status == Status::TooLarge) {
        why = NotReadWhy(path, read);
        return -1;
    }
    // Missing or unopenable: only logged, why stays empty, and the caller still compares.
    if (read.status != Status::Read) {
        LogPrint("######### - Can't open %s!\n", path.c_str());
        return -1;
    }
    const std::size_t n = std::min({max, image.size(), read.text.size()});
    std::copy_n(read.text.begin(), n, image.begin());
    return static_cast<long>(n);
}

} // namespace

std::vector<std::string> CompareMpSettings(const std::string& listFile, const std::string& profileFile,
                                           const std::string& targetFile, std::size_t pageBytes) {
    using Status = platform::RegularFileRead::Status;
    const platform::RegularFileRead listRead = platform::ReadRegularFile(listFile, kMaxInputBytes);
    if (listRead.status == Status::Missing)
        return {"Settings layout list MPS.txt not found: no comparison"};
    if (listRead.status != Status::Read)
        return {"Settings layout list MPS.txt " + NotReadWhy(listFile, listRead) + ": no comparison"};
    std::string why;
    const std::optional<std::vector<MpsField>> list = ParseMpsList(listRead.text, why);
    if (!list)
        return {"Settings layout list MPS.txt is damaged (" + why + "): no comparison"};
    constexpr std::size_t kImage = 128 * 1024;
    std::vector<uint8_t> a(kImage, 0), b(kImage, 0);
    std::string whyA, whyB;
    // Both images are read before either refusal is reported; the profile's refusal is reported
    // first.
    const long na = ReadImage(profileFile, a, pageBytes, whyA);
    const long nb = ReadImage(targetFile, b, pageBytes, whyB);
    if (!whyA.empty())
        return {"Settings image " + profileFile + " " + whyA + ": no comparison"};
    if (!whyB.empty())
        return {"Settings image " + targetFile + " " + whyB + ": no comparison"};
    // The target's count sets the length, else the profile's, else 0 (no lines); with the target
    // missing and an 8192-byte profile, 8192 bytes are compared against zeros.
    const long n = nb >= 0 ? nb : std::max(na, 0L);
    std::vector<std::string> lines;
    for (const std::string& name : MismatchedFields(*list, a, b, static_cast<std::size_t>(n)))
        lines.push_back(name + " is mismatch!");
    return lines;
}
