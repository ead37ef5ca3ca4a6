/*
 * Builds, parses and sends the current fixture's threshold report. ParseCurrentThresholds turns
 * eight edit texts into floats. MakeCurrentThresholdReport packs those floats behind the AA BB
 * header. SendCurrentThresholdReport opens the fixture by vendor and product ID through the bound
 * HID API, writes the report once and closes the fixture again.
 */
#include "dialogs/current_threshold_report.h"

#include "zavuv/convert.h"
#include "zavuv/log.h"

#include <bit>
#include <cmath>
#include <cwchar>
#include <limits>

static_assert(std::endian::native == std::endian::little);

namespace {

// The library's wide text (UTF-32 here) as UTF-8 for the log; bad code points become '?'.
std::string Utf8(const wchar_t* text) {
    std::string out;
    for (; *text != L'\0'; ++text) {
        const auto c = static_cast<uint32_t>(*text);
        // Example: U+00E9 is below 0x800 and becomes the two bytes C3 A9; surrogate values and
        // anything from 0x110000 up become '?'.
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000 && (c < 0xD800 || c > 0xDFFF)) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c >= 0x10000 && c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += '?';
        }
    }
    return out;
}

} // namespace

CurrentThresholdReport MakeCurrentThresholdReport(const CurrentThresholds& values) {
    CurrentThresholdReport report{};
    // Byte 0 and bytes 35 to 64 stay zero.
    report[1] = 0xAA;
    report[2] = 0xBB;
    for (std::size_t i = 0; i < values.size(); ++i) {
        // The float's bit pattern is split by shifting, low byte first. Example: 1.0f is
        // 0x3F800000 and lands as 00 00 80 3F; value 7 fills bytes 31 to 34.
        const auto bits = std::bit_cast<uint32_t>(values[i]);
        for (std::size_t b = 0; b < 4; ++b)
            report[3 + 4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    return report;
}

ParsedThresholds ParseCurrentThresholds(const std::array<std::string, 8>& texts) {
    ParsedThresholds parsed;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const Converted<double> v = StrToFloat(texts[i]);
        if (!v.ok) {
            parsed.error = v.error;
            return parsed;
        }
        // Infinity, NaN or a double beyond the float range, such as 1e39, is refused before the
        // cast, since such a cast has no defined result.
        if (!std::isfinite(v.value) || std::fabs(v.value) > std::numeric_limits<float>::max()) {
            parsed.error = "'" + texts[i] + "' is not a valid floating point value";
            return parsed;
        }
        parsed.values[i] = static_cast<float>(v.value);
    }
    parsed.ok = true;
    return parsed;
}

ThresholdSend SendCurrentThresholdReport(const platform::HidApi& api, const CurrentThresholdReport& report) {
    platform::HidDevice* device = api.hid_open(kFixtureVendorId, kFixtureProductId, nullptr);
    if (device == nullptr) {
        LogPrint("Can't find STM32!\n");
        return ThresholdSend::NotFound;
    }
    LogPrint("Find STM32!\n");
    wchar_t maker[256] = {};
    if (api.hid_get_manufacturer_string(device, maker, 255) < 0) {
        LogPrint("Manufacturer String: (not readable)\n");
    } else {
        // Only 255 elements are offered to the library, and the last one is zeroed again so Utf8
        // always finds an end.
        maker[255] = L'\0';
        LogPrint("Manufacturer String: %s\n", Utf8(maker).c_str());
    }
    const int written = api.hid_write(device, report.data(), report.size());
    // The fixture is closed whatever the write returned; only a negative count is reported as a
    // failure, so a short write still counts as Sent.
    api.hid_close(device);
    return written < 0 ? ThresholdSend::WriteFailed : ThresholdSend::Sent;
}
