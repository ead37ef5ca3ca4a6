/*
 * Decodes the head of a SYS firmware image, regroups its version text for display, parses two
 * numbers out of that text and derives the automatic wear thresholds. ReadSysImageHead pads its
 * input to kSysHeadSize bytes with 0xFF, reads every field little-endian from fixed offsets, and
 * stops with a refusal as soon as a count exceeds its map.
 */
#include "mprun/sys_image_head.h"
#include "mprun/version_text.h"

#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace mprun {

namespace {

// Little-endian: bytes 01 02 03 04 at at give 0x04030201; every offset used here lies inside the
// padded head.
uint32_t U32At(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint32_t>(b[at]) | static_cast<uint32_t>(b[at + 1]) << 8 |
           static_cast<uint32_t>(b[at + 2]) << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
uint16_t U16At(std::span<const uint8_t> b, std::size_t at) {
    return static_cast<uint16_t>(b[at] | b[at + 1] << 8);
}

// True only for a non-empty run of ASCII digits, so the std::stoi calls below cannot throw on
// these one- and two-character texts.
bool Digits(const std::string& s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

} // namespace

SysImageHead ReadSysImageHead(std::span<const uint8_t> head, bool withCodeBanks) {
    // Input longer than the head is ignored; a 10-byte file has byte 15 padded, so bCodeCount
    // reads 255 and is refused below, and its customer id reads 0xFFFFFFFF.
    std::vector<uint8_t> padded(kSysHeadSize, 0xFF);
    std::copy_n(head.begin(), std::min(head.size(), padded.size()), padded.begin());
    const std::span<const uint8_t> b(padded);

    SysImageHead r;
    std::memcpy(r.header.abMark, b.data(), sizeof r.header.abMark);
    r.tagOk = std::memcmp(r.header.abMark, kSysBinTag, sizeof r.header.abMark) == 0;
    r.header.bCodeCount = b[15];
    // Entry i sits at 16 + 8i, so entry 1's length is at 28; the loop stops at 16 even when the
    // count is larger.
    const int bins = std::min<int>(r.header.bCodeCount, kMaxSysBins);
    for (int i = 0; i < bins; ++i) {
        r.header.SysBinCodeMap[i].dwOffset = U32At(b, 16 + 8 * static_cast<std::size_t>(i));
        r.header.SysBinCodeMap[i].dwLenth = U32At(b, 20 + 8 * static_cast<std::size_t>(i));
    }
    const auto* version = reinterpret_cast<const char*>(b.data() + kSysVersionOffset);
    // strnlen stops at the first NUL or after 18 bytes, so a field with no terminator still ends
    // at its edge.
    r.version.assign(version, strnlen(version, kSysVersionSize));
    r.customerId = U32At(b, kSysCustomerIdOffset);
    // Version and customer id are filled before this check, so a refused head still carries them.
    if (r.header.bCodeCount > kMaxSysBins) {
        r.refusal = StrPrintf("The SYS FW BIN file names %d code bins; at most %d are supported.", r.header.bCodeCount,
                              kMaxSysBins);
        return r;
    }
    if (!withCodeBanks)
        return r;
    r.codeBankCount = b[kSysCodeBankOffset];
    if (r.codeBankCount > kMaxCodeBanks) {
        r.refusal = StrPrintf("The SYS FW BIN file names %d code banks; at most %d are supported.", r.codeBankCount,
                              kMaxCodeBanks);
        return r;
    }
    if (r.codeBankCount > 0 && r.header.bCodeCount == 0) {
        r.refusal = "The SYS FW BIN file has code banks but no code bins.";
        return r;
    }
    // Entries are 16 bytes wide from 1536: bank 2's first page is at 1568 and its last page at
    // 1570.
    for (std::size_t k = 0; k < r.codeBankCount; ++k) {
        r.banks[k].wFirstPage = U16At(b, kSysCodeBankEntryOffset + 16 * k);
        r.banks[k].wLastPage = U16At(b, kSysCodeBankEntryOffset + 16 * k + 2);
    }
    return r;
}

std::string SysFwDisplayText(const std::string& fileName, const std::string& version) {
    return fileName + " (" + SysFwVersionText(version) + ")";
}

SysFwVersionNumbers ParseSysFwVersion(const std::string& version) {
    SysFwVersionNumbers n;
    const std::string major = version.substr(0, 1);
    // Characters 17-18 are indices 16 and 17; a text shorter than 18 characters gives an empty
    // piece, which fails Digits and warns.
    const std::string ifv = version.size() >= 18 ? version.substr(16, 2) : std::string();
    if (Digits(major))
        n.svnMajor = std::stoi(major);
    else
        n.warnings.emplace_back("SYS FW version: character 1 is not a decimal number; SVN_MajorVersion is 0");
    if (Digits(ifv))
        n.ifVersion = std::stoi(ifv);
    else
        n.warnings.emplace_back("SYS FW version: characters 17-18 are not a decimal number; IFVersion is 0");
    return n;
}

WearThresholds AutoWearThresholds(unsigned peCycle, int ifVersion, int flashKind, const std::string& flashUniName) {
    WearThresholds t;
    // peCycle 3000, IF version 21, flash kind 2 gives swl 200 and withEc 300; peCycle 300 gives
    // the floors 32 and 64.
    if ((ifVersion == 21 && (flashKind == 2 || flashKind == 3)) || (ifVersion == 22 && flashKind == 2)) {
        t.swl = static_cast<uint16_t>(std::max(peCycle / 15, 32U));
        t.withEc = static_cast<uint16_t>(std::max(peCycle / 10, 64U));
    }
    // rfind at 0 tests the prefix; swl becomes 64 even where the rule above did not apply.
    if (flashKind == 3 && flashUniName.rfind("N18A", 0) == 0)
        t.swl = 64;
    return t;
}

} // namespace mprun
