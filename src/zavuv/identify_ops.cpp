/*
 * Writes a drive's identity into the IDENTIFY image inside a firmware head page, turns WWN words
 * into hexadecimal text, and reads a port's capacity. VA_WriteIdentifyData cuts the serial and WWN
 * texts and picks the image's offset by ToolMode. Under ToolMode 1 it writes only the serial and
 * the WWN words; under ToolMode 0 WriteMpImage also writes the firmware and model fields, feature
 * bits and the "Z" custom words from IdentiyData. ImageWwnText builds words 108-111 through the
 * same helpers as a download, and IdentifyWwnText formats a reply's words in the same way, so the
 * two texts can be compared directly. VA_GetMaxLBA reads the capacity with READ CAPACITY on
 * bridge-path ports and from IDENTIFY on all others.
 */
#include "zavuv/identify_ops.h"

#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/std_cmd.h"
#include "zavuv/text_helpers.h"
#include "zavuv/vendor_exec.h"

#include <array>
#include <cstring>
#include <string_view>

namespace {

// One IDENTIFY image is 256 little-endian words; both the head-page span and the reply buffers
// below use this size.
constexpr std::size_t kIdentifyBytes = 512;

// One IDENTIFY image inside the head page.
class IdentifyImage {
public:
    explicit IdentifyImage(std::span<uint8_t> bytes) : b_(bytes) {}
    // Word w is byte 2w plus byte 2w+1 shifted up, so bytes 0x34, 0x12 read as 0x1234; w must stay
    // below 256 for a 512-byte span.
    uint16_t Word(std::size_t w) const { return static_cast<uint16_t>(b_[2 * w] | (b_[2 * w + 1] << 8)); }
    void SetWord(std::size_t w, uint16_t v) {
        b_[2 * w] = static_cast<uint8_t>(v);
        b_[2 * w + 1] = static_cast<uint8_t>(v >> 8);
    }
    void SetBit(std::size_t w, int bit, bool on) {
        // Read-modify-write of a single bit, so the word's other bits keep the values already in
        // the page.
        const auto mask = static_cast<uint16_t>(1u << bit);
        SetWord(w, static_cast<uint16_t>(on ? (Word(w) | mask) : (Word(w) & ~mask)));
    }
    // Fills the field with spaces, then copies the text in (cut at the field), two
    // characters per word with the bytes of each word swapped.
    void PutText(std::size_t firstWord, std::size_t width, std::string_view text) {
        // width counts bytes, not words: PutText(10, 20, ...) covers words 10-19. Because of i ^
        // 1, "AB" puts 'B' in byte 0 and 'A' in byte 1, so Word reads 0x4142.
        uint8_t* field = b_.data() + 2 * firstWord;
        std::memset(field, ' ', width);
        const std::size_t n = text.size() < width ? text.size() : width;
        for (std::size_t i = 0; i < n; ++i)
            field[i ^ 1u] = static_cast<uint8_t>(text[i]);
    }

private:
    std::span<uint8_t> b_;
};

std::string_view Bounded(const char* text, std::size_t max) {
    // A null pointer gives an empty view, so the settings and the caller's texts can be passed
    // without a null check.
    return text ? std::string_view(text, MinStrLen(text, max)) : std::string_view{};
}

// A settings text cut to an IDENTIFY field: at most width bytes, never inside a UTF-8
// character.
template <std::size_t N> std::string_view FieldFor(const char (&field)[N], std::size_t width) {
    return settings::Utf8Prefix(settings::FieldText(field), width);
}

uint8_t Nibble(std::string_view digits, std::size_t i) {
    // Any position past the end of the text reads as 0; the mask keeps only the low four bits of
    // HexCharValue's result.
    return i < digits.size() ? static_cast<uint8_t>(HexCharValue(digits[i]) & 0x0F) : 0;
}

using WwnWords = std::array<uint16_t, 4>;

// Words 108-111 from 16 hexadecimal digits, four per word, most significant first; a
// shorter text leaves the missing digits 0.
WwnWords WwnFromDigits(std::string_view digits) {
    // Example: "0123ABCD" gives words 0x0123 and 0xABCD, and words 2-3 stay 0. Digits past the
    // sixteenth are never read.
    WwnWords words{};
    for (std::size_t w = 0; w < 4; ++w)
        for (std::size_t d = 0; d < 4; ++d)
            words[w] = static_cast<uint16_t>((words[w] << 4) | Nibble(digits, 4 * w + d));
    return words;
}

// Words 108-111 from nine digits behind the NAA nibble (5 with enWWN, else 0) and the OUI's six.
WwnWords WwnFromOui(std::string_view wwn9, const AP_INIState_T& s) {
    // Example: enWWN set, OUI text "ABC" and wwn9 "123456789" make "5ABC000123456789", which gives
    // the words 0x5ABC, 0x0001, 0x2345 and 0x6789.
    std::string digits(1, s.enWWN ? '5' : '0');
    digits += WwnOuiDigits(Bounded(s.OUI, sizeof s.OUI));
    for (std::size_t i = 0; i < 9; ++i)
        digits += NibbleToHexChar(Nibble(wwn9, i));
    return WwnFromDigits(digits);
}

// The WWN words of the image a download builds: ToolMode 0 takes nine digits with the OUI
// and any other text as digits; ToolMode 1 takes the text as digits.
WwnWords ImageWwnWords(std::string_view wwn, const AP_INIState_T& s) {
    // Only a text of exactly nine characters under ToolMode 0 takes the OUI route; a 16-digit
    // text, or any text under ToolMode 1, is read digit by digit.
    return s.bToolMode == 0 && wwn.size() == 9 ? WwnFromOui(wwn, s) : WwnFromDigits(wwn);
}

void PutWwnWords(IdentifyImage& id, const WwnWords& words) {
    for (std::size_t w = 0; w < words.size(); ++w)
        id.SetWord(108 + w, words[w]);
}

// "Z" followed by hexadecimal digits: the word's new value.
bool CustomWord(const char* text, std::size_t size, uint16_t& value) {
    // A bare "Z" still counts and yields 0. With more than four digits only the last four remain,
    // because earlier nibbles shift out of the 16 bits.
    const std::string_view t = Bounded(text, size);
    if (t.empty() || t[0] != 'Z')
        return false;
    value = 0;
    for (std::size_t i = 1; i < t.size(); ++i)
        value = static_cast<uint16_t>((value << 4) | (HexCharValue(t[i]) & 0x0F));
    return true;
}

// The order of writes decides which value wins. The inherited WWN replaces the settings' WWN, and
// the custom words can override any word written before them. The UDMA, HIPM, DIPM and
// device-sleep settings are applied after the custom words, so they win over a custom word for
// their own bits.
void WriteMpImage(uint8_t port, IdentifyImage& id, std::string_view sn, std::string_view wwn) {
    const AP_INIState_T& s = RunINIState();
    const std::string_view firmware = FieldFor(s.FirmwareVer, 8);
    const std::string_view model = FieldFor(s.ModelNum, 40);
    LogPrint("Write Identify ######### - Port %d, FirmwareVer = %.*s , ModelNum = %.*s \n", port + 1,
             static_cast<int>(firmware.size()), firmware.data(), static_cast<int>(model.size()), model.data());
    id.PutText(10, 20, sn);
    id.PutText(23, 8, firmware);
    id.PutText(27, 40, model);
    PutWwnWords(id, ImageWwnWords(wwn, s));
    // Bit 8 of words 84 and 87 follows enWWN, which is also the setting that chooses NAA nibble 5
    // or 0.
    id.SetBit(84, 8, s.enWWN != 0);
    id.SetBit(87, 8, s.enWWN != 0);
    // Runs after the WWN words are written, so an inherited WWN replaces them completely.
    if (s.bSNInherit && s.bInheritIdentify)
        PutWwnWords(id, WwnFromDigits(Bounded(AP_Instance[port].sInheritWWN, sizeof AP_Instance[port].sInheritWWN)));
    for (std::size_t w = 0; w < kIdentiyDataWords; ++w) {
        uint16_t v = 0;
        if (CustomWord(IdentiyData[w], kIdentiyDataTextSize, v))
            id.SetWord(w, v);
    }
    if (s.bIDE_UDMA5)
        id.SetWord(93, static_cast<uint16_t>((id.Word(93) & 0x00FF) | 0x2000));
    id.SetBit(76, 9, !s.bDisableHIPM);
    if (s.bDisableHIPM)
        LogPrint("######### - Disable HIPM!\n");
    id.SetBit(78, 3, !s.bDisableDIPM);
    if (s.bDisableDIPM)
        LogPrint("######### - Disable DIPM!\n");
    id.SetBit(78, 8, s.enDeviceSleep != 0);
    // 62 bytes from word 129 cover words 129-159.
    if (s.EnVendorSpecific)
        id.PutText(129, 62, FieldFor(s.VendorSpecific, 62));
}

} // namespace

std::string ImageWwnText(std::string_view wwn, const AP_INIState_T& s) {
    // Cut at 16 characters, the same limit VA_WriteIdentifyData applies before a download. The
    // loop below stops at once unless ToolMode is 0, the only mode in which WriteMpImage applies
    // custom words.
    WwnWords words = ImageWwnWords(wwn.substr(0, 16), s);
    // In the MP image a custom word of the identify data replaces the one the WWN gives.
    for (std::size_t w = 0; w < words.size() && s.bToolMode == 0; ++w)
        CustomWord(IdentiyData[108 + w], kIdentiyDataTextSize, words[w]);
    // Each word becomes four digits, taken at shifts 12, 8, 4 and 0: word 0x5ABC gives "5ABC".
    std::string text;
    for (uint16_t word : words)
        for (int shift = 12; shift >= 0; shift -= 4)
            text += NibbleToHexChar(static_cast<uint8_t>(word >> shift));
    return text;
}

std::string IdentifyWwnText(std::span<const uint8_t> identify) {
    std::string text;
    // 224 bytes reach the end of word 111, the last word read.
    if (identify.size() < 2 * 112)
        return text;
    for (std::size_t w = 108; w < 112; ++w) {
        const auto word = static_cast<uint16_t>(identify[2 * w] | (identify[2 * w + 1] << 8));
        for (int shift = 12; shift >= 0; shift -= 4)
            text += NibbleToHexChar(static_cast<uint8_t>(word >> shift));
    }
    return text;
}

std::string WwnOuiDigits(std::string_view oui) {
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string digits(6, '0');
    for (std::size_t i = 0; i < digits.size(); ++i)
        digits[i] = kDigits[Nibble(oui, i)];
    return digits;
}

void VA_WriteIdentifyData(uint8_t port, std::span<uint8_t> page, bool write, const char* sn, const char* wwn) {
    const std::string_view snText = Bounded(sn, 20);
    const std::string_view wwnText = Bounded(wwn, 16);
    LogPrint("Write Identify ######### - Port %d, SN = %.*s , WWN = %.*s \n", port + 1, static_cast<int>(snText.size()),
             snText.data(), static_cast<int>(wwnText.size()), wwnText.data());
    if (!write || port >= kApPortCount)
        return;
    const uint8_t toolMode = RunINIState().bToolMode;
    // Any ToolMode above 1 leaves the page untouched.
    const std::size_t at = toolMode == 0 ? kIdentifyInHeadPageMp : kIdentifyInHeadPageSort;
    if (toolMode > 1)
        return;
    // The check ensures every byte of the 512-byte image lies inside the page before anything is
    // written.
    if (page.size() < at + kIdentifyBytes) {
        LogPrint("Port(%d) VA_WriteIdentifyData: head page of %zu bytes is too short\n", port + 1, page.size());
        return;
    }
    IdentifyImage id(page.subspan(at, kIdentifyBytes));
    // SORT images get only the serial in words 10-19 and the WWN words read digit by digit; none
    // of the settings fields are written.
    if (toolMode == 1) {
        id.PutText(10, 20, snText);
        PutWwnWords(id, WwnFromDigits(wwnText));
        return;
    }
    WriteMpImage(port, id, snText, wwnText);
}

uint64_t VA_GetMaxLBAFromIdentify(uint8_t port) {
    std::array<uint8_t, kIdentifyBytes> buf{};
    if (!VA_Identify(port, buf.data(), 1))
        return 0;
    IdentifyImage id(buf);
    // Words 60-61 form a 28-bit count; only the value 0x0FFFFFFF switches to the 48-bit count in
    // words 100-102.
    const uint32_t lba28 = id.Word(60) | (static_cast<uint32_t>(id.Word(61)) << 16);
    if (lba28 != 0x0FFFFFFF)
        return lba28;
    return id.Word(100) | (static_cast<uint64_t>(id.Word(101)) << 16) | (static_cast<uint64_t>(id.Word(102)) << 32);
}

uint32_t VA_GetMaxLBAFromCapacity(uint8_t port) {
    std::array<uint8_t, kIdentifyBytes> buf{};
    // The first four reply bytes are read big-endian: 00 00 10 00 gives 4096.
    if (VC_STD_ReadCapacity(port, buf.data(), 1) != 1)
        return 0;
    return (static_cast<uint32_t>(buf[0]) << 24) | (static_cast<uint32_t>(buf[1]) << 16) |
           (static_cast<uint32_t>(buf[2]) << 8) | buf[3];
}

uint64_t VA_GetMaxLBA(uint8_t port) {
    // Bridge-path ports answer from READ CAPACITY (a last LBA) and all other ports from IDENTIFY
    // (a sector count).
    return IsBridgePathPort(port) ? VA_GetMaxLBAFromCapacity(port) : VA_GetMaxLBAFromIdentify(port);
}
