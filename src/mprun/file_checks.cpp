/*
 * Checks the firmware and data files a run needs and records what it finds in the global AP_FwSet,
 * AP_Param and AP_Bins records and the run settings. CheckSysAndSortImages builds the SYS image
 * name from the flash list and reads its header. It fills the code map and banks through
 * StoreSysHead, or empties them when the header is refused, then finds the sort image.
 * CheckGdpImage and CheckDataFile find GDP.bin and the DAT files and store their paths. Each
 * returns its findings as texts for the caller to show or log.
 */
#include "mprun/file_checks.h"

#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/file_helpers.h"
#include "zavuv/firmware_files.h"
#include "zavuv/firmware_load.h"
#include "zavuv/flash_helpers.h"
#include "zavuv/log.h"
#include "zavuv/param_image.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace fs = std::filesystem;

namespace mprun {

namespace {

// Uses the error_code overload, so a missing or unreadable path gives false instead of throwing.
bool IsFile(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Stores a path into a 260-byte path field; false (field untouched) when it does not fit.
template <std::size_t N> bool StorePath(char (&field)[N], const std::string& path) {
    // A path of N bytes or more leaves no room for the closing NUL, so it is refused and only
    // logged.
    if (path.size() >= N) {
        LogPrint("Path too long for its setting (%zu bytes): %s\n", path.size(), path.c_str());
        return false;
    }
    settings::StoreText(field, path);
    return true;
}

// The text of count bytes at offset, up to the first NUL; bytes past the end read as 0xFF.
std::string TextAt(const fs::path& path, std::size_t offset, std::size_t count) {
    std::vector<uint8_t> buf(count + 1);
    // A file that cannot be read gives an empty string, which callers treat as no version.
    if (!ReadFileBytesAt(path, offset, count, buf))
        return {};
    const auto* text = reinterpret_cast<const char*>(buf.data());
    // strnlen caps the length at count even when no NUL falls inside the bytes read.
    return {text, strnlen(text, count)};
}

void SetDummyBinFlags() {
    AP_INIState_T& s = RunINIState();
    // Pages of 16 sectors outside tool mode 1 choose the 8K-page dummy bin instead of the normal
    // one.
    if (AP_Flash.ucSectorPerPage == 16 && s.bToolMode != 1) {
        s.bEnWriteDummyBin = 0;
        s.bEnWrite8KpageDummyBin = 1;
        LogPrint("For 8K page \n");
    } else {
        s.bEnWriteDummyBin = 1;
        s.bEnWrite8KpageDummyBin = 0;
    }
    LogPrint("This is nornal tool !\n");
    // The settings below override that choice: an erase-build bin clears the normal dummy bin, and
    // the force-disable setting clears both.
    if (s.EnBinEraseBuild)
        s.bEnWriteDummyBin = 0;
    if (s.ForceDisableDummyBin) {
        s.bEnWriteDummyBin = 0;
        s.bEnWrite8KpageDummyBin = 0;
    }
}

void ClearCodeMaps() {
    // Only the counts are reset, which makes both maps read as empty while their old entries stay
    // in place.
    AP_FwSet.bCodeCount = 0;
    AP_FwSet.bCodeBankCount = 0;
}

// The code-bin map, the customer id and the code banks of an accepted head.
void StoreSysHead(const SysImageHead& head, bool codeBanks) {
    const SysBinHeaderParam& h = head.header;
    AP_FwSet.bCodeCount = h.bCodeCount;
    // The bins sit back to back from kSysCodeStart. With lengths 0x1000 and 0x2000 they start at
    // kSysCodeStart and at kSysCodeStart + 0x1000.
    uint32_t position = kSysCodeStart;
    for (int i = 0; i < h.bCodeCount; ++i) {
        AP_FwSet.dwCodeFileOffset[i] = position;
        AP_FwSet.dwOffset[i] = h.SysBinCodeMap[i].dwOffset;
        AP_FwSet.dwLenth[i] = h.SysBinCodeMap[i].dwLenth;
        position += h.SysBinCodeMap[i].dwLenth;
    }
    RunINIState().dwCustomerID = head.customerId;
    LogPrint("Bin File CustomerID = %04X\n", head.customerId);
    if (!codeBanks)
        return;
    // The code ends after the last bin; the banks follow it, 16 KB each.
    const uint32_t codeEnd = position;
    AP_FwSet.bCodeBankCount = head.codeBankCount;
    for (int k = 0; k < head.codeBankCount; ++k) {
        AP_FwSet.SysBinCodeMap[k].wFirstPage = head.banks[static_cast<std::size_t>(k)].wFirstPage;
        AP_FwSet.SysBinCodeMap[k].wLastPage = head.banks[static_cast<std::size_t>(k)].wLastPage;
        // Example: bank 2 starts at codeEnd + 32768.
        AP_FwSet.SysBinCodeMap[k].dwBinCodeOffset = codeEnd + static_cast<uint32_t>(k) * 16384;
    }
}

} // namespace

std::string MissingFileMessage(const std::string& name) {
    return StrPrintf("The \"%s\" file cann't be found!\n", name.c_str());
}

std::optional<std::vector<uint8_t>> ReadSysImageFileHead(const fs::path& path) {
    // The buffer is one byte longer for the read and trimmed afterwards, so the result is exactly
    // kSysHeadSize bytes.
    std::vector<uint8_t> buf(kSysHeadSize + 1);
    if (!ReadFileBytesAt(path, 0, kSysHeadSize, buf))
        return std::nullopt;
    buf.resize(kSysHeadSize);
    return buf;
}

unsigned SysImagePECycle() {
    const AP_INIState_T& s = RunINIState();
    // 0xFFFF in the setting takes the flash endurance instead, keeping only its low 16 bits.
    const unsigned pe = s.wPECycleValue == 0xFFFF ? static_cast<uint16_t>(AP_Flash.dwEndurance) : s.wPECycleValue;
    LogPrint("PECycleValue %d !\n", static_cast<int>(pe));
    return pe;
}

SysImageCheck CheckSysAndSortImages(const fs::path& programFolder, unsigned peCycle) {
    AP_INIState_T& s = RunINIState();
    SysImageCheck r;
    s.bRSABin = 0;
    SetDummyBinFlags();

    // The eight '#' slots are what BuildFlashCodeName fills. The span covers only them, so ".bin"
    // stays as the suffix.
    char name[] = "########.bin";
    LogPrint("BinFileName = %s \n", name);
    BuildFlashCodeName(std::span<char>(name, 8));
    LogPrint("FW Bin File Name = %s \n", name);
    // The code name comes from the flash list; it stays one file name inside SYS.
    const std::string codeName(name);
    // The name is kept as it stands unless it holds a slash or backslash or begins with '.'. In
    // that case SafeFileNameComponent reduces it.
    r.sysBinName = codeName.find_first_of("/\\") == std::string::npos && codeName.front() != '.'
                       ? codeName
                       : platform::SafeFileNameComponent(codeName);
    const fs::path sysPath = programFolder / "SYS" / r.sysBinName;
    r.sysPath = sysPath.string();
    // A path that does not fit is only logged; the check goes on with the path kept in r.
    StorePath(AP_Param.sSysBin, r.sysPath);
    // K 1 stores this image for K 2; the test buttons' image (sTestBin) is another.
    StorePath(AP_Param.sK1FwBin, r.sysPath);
    LogPrint("FW Bin File Path = %s \n", r.sysPath.c_str());
    // The bare name is the default, and a version read below replaces it with SysFwDisplayText.
    r.sysPanel = r.sysBinName;

    r.sysFound = IsFile(sysPath);
    if (r.sysFound) {
        StorePath(AP_Bins.sBinPath[0], r.sysPath);
        StorePath(AP_FwSet.sFwCodePath, r.sysPath);
        const auto bytes = ReadSysImageFileHead(sysPath);
        const SysImageHead head =
            ReadSysImageHead(bytes ? std::span<const uint8_t>(*bytes) : std::span<const uint8_t>(), s.bEnCodeBank != 0);
        if (!head.tagOk)
            r.warnings.push_back(StrPrintf("The %s is not the SYS FW BIN file, please check it.", r.sysPath.c_str()));
        r.sysFwVersion = head.version;
        LogPrint("5 ! %s \n", r.sysFwVersion.c_str());
        if (!r.sysFwVersion.empty()) {
            r.sysPanel = SysFwDisplayText(r.sysBinName, r.sysFwVersion);
            SysFwVersionNumbers n = ParseSysFwVersion(r.sysFwVersion);
            r.svnMajor = n.svnMajor;
            r.ifVersion = n.ifVersion;
            r.warnings.insert(r.warnings.end(), n.warnings.begin(), n.warnings.end());
            LogPrint("SVN_MajorVersion = %d, IFVersion-2 = %d\n", r.svnMajor, r.ifVersion);
        }
        // A refused header empties the code maps instead of filling them, so no bins from the
        // refused image stay mapped.
        if (!head.refusal.empty()) {
            r.refusal = StrPrintf("%s\n%s", r.sysPath.c_str(), head.refusal.c_str());
            ClearCodeMaps();
        } else {
            StoreSysHead(head, s.bEnCodeBank != 0);
        }
        // Each threshold changes only when AutoWearThresholds returned a value for it; the other
        // keeps its setting.
        if (s.EnSwThrAuto) {
            const WearThresholds t = AutoWearThresholds(peCycle, r.ifVersion, AP_FlashSet.ucCellType,
                                                        std::string(settings::FieldText(s.FlashUniName)));
            if (t.swl)
                s.wSWLThreshold = *t.swl;
            if (t.withEc)
                s.wswith_ec_Threshold = *t.withEc;
        }
    }

    // The sort image.
    r.sortBinName = s.EnBinEraseBuild ? "SYS_S.bin" : "SORT.bin";
    LogPrint("SORT Bin File Name = %s \n", r.sortBinName.c_str());
    const fs::path sortPath = programFolder / "SORT" / r.sortBinName;
    // sortPanel is set when a version is read or when the file is missing. A found image without a
    // version leaves it empty, so the panel keeps its text.
    if (IsFile(sortPath)) {
        r.sortFwVersion = TextAt(sortPath, kSortVersionOffset, kSysVersionSize);
        if (!r.sortFwVersion.empty())
            r.sortPanel = r.sortBinName + " (" + r.sortFwVersion + ")";
        // In tool mode 1 the sort image becomes the only code bin, at offset 0 and its full
        // length, but only if its path fits the first bin field.
        if (s.bToolMode == 1 && StorePath(AP_Bins.sBinPath[0], sortPath.string())) {
            AP_FwSet.bCodeCount = 1;
            AP_FwSet.dwOffset[0] = 0;
            AP_FwSet.dwLenth[0] = static_cast<uint32_t>(GetFileLength(sortPath));
            // The SORT download's code pages come from the bin list: this one image.
            AP_Bins.ucNum = 1;
            AP_Bins.dwBinSizeKB[0] = static_cast<uint32_t>(GetFileLengthKB(sortPath));
        }
    } else {
        r.sortPanel = "NO Found SORT.bin";
    }
    for (const std::string& w : r.warnings)
        LogPrint("%s\n", w.c_str());
    return r;
}

std::string GdpStatusText(const std::string& gdpPath, const std::string& gdpVersion) {
    const std::string name = fs::path(gdpPath).filename().string();
    // A piece past the end of the version is empty: "123456" gives "(1.23.456)" and "12" gives
    // "(1.2.)".
    auto part = [&](std::size_t at, std::size_t n) { return at < gdpVersion.size() ? gdpVersion.substr(at, n) : ""; };
    return name + " (" + part(0, 1) + "." + part(1, 2) + "." + part(3, 3) + ")";
}

GdpImageCheck CheckGdpImage(bool loadImage) {
    return CheckGdpImage(loadImage, nullptr);
}

GdpImageCheck CheckGdpImage(bool loadImage, const GdpSourceFiles* files) {
    GdpImageCheck r;
    const fs::path path = files != nullptr ? files->gdp : platform::ProgramDir() / "GDP.bin";
    r.path = path.string();
    // With source files given, their found flag and size are used instead of asking the file
    // system.
    r.found = files != nullptr ? files->found : IsFile(path);
    if (!r.found) {
        // The path field is stored even for a missing file.
        StorePath(AP_Param.sGDPBin, r.path);
        r.messages.push_back(MissingFileMessage("GDP.bin"));
        if (loadImage)
            LogPrint("Open GDP Fail");
        return r;
    }
    if (!loadImage) {
        StorePath(AP_Param.sGDPBin, r.path);
        // Without loading, only six bytes at kImageVersionOffset are read, as the version.
        r.version = TextAt(path, kImageVersionOffset, 6);
    } else {
        const GdpBinCheck loaded = files != nullptr ? CheckGDPBin(*files) : CheckGDPBin();
        r.version = loaded.version;
        r.loaded = loaded.loaded;
        const uint64_t size = files != nullptr ? files->size : GetFileLength(path);
        // The size message is added only when loading failed and the file is larger than
        // kRamImageSize.
        if (!loaded.loaded && size > kRamImageSize)
            r.messages.push_back(StrPrintf("The \"GDP.bin\" is %llu bytes, larger than %zu; it was not loaded.\n",
                                           static_cast<unsigned long long>(size), kRamImageSize));
    }
    // An empty version marks the file as corrupt, and that message goes first, ahead of any size
    // message.
    if (r.version.empty())
        r.messages.insert(r.messages.begin(), "The \"GDP.bin\" is a corrupt file, please check it.\n");
    return r;
}

DataFileCheck CheckDataFile(DataFile which) {
    const fs::path dat = platform::ProgramDir() / "DAT";
    DataFileCheck r;
    fs::path path;
    const char* found = "";
    const char* shown = "";
    char* field = nullptr;
    switch (which) {
    case DataFile::OPAL:
        // Each case sets the path, the log text, the shown name and the target field, chained with
        // the comma operator.
        path = dat / "OPAL.bin", found = "######### - Find opal.bin file\n", shown = "OPAL.bin",
        field = AP_Param.sOPALBin;
        break;
    case DataFile::Dummy:
        path = dat / "dummy0.bin", found = "######### - Find dummay0.bin file\n", shown = "dummy0.bin";
        field = AP_Param.sDummyBin;
        break;
    case DataFile::RsaPubKey:
        path = dat / "pub_key.bin", found = "######### - Find pub_key.bin file\n", shown = "pub_key.bin";
        field = AP_Param.sRSAPubKey;
        break;
    case DataFile::CERT:
        path = dat / "x509.der", found = "######### - Find x509.der file\n", shown = "x509.der";
        field = AP_Param.sCertificate;
        break;
    case DataFile::ROWC: {
        const uint8_t family = AP_FlashSet.ucFlashMaker;
        // Maker families 0 and 4 take rowc_b0kb.bin and family 2 takes rowc_15nm.bin. Any other
        // family leaves the path empty, so the file counts as missing.
        if (family == 0 || family == 4)
            path = platform::ProgramDir() / "rowc_b0kb.bin";
        else if (family == 2)
            path = platform::ProgramDir() / "rowc_15nm.bin";
        found = "######### - Find rowc.bin file\n", shown = "rowc.bin", field = AP_Param.sROWC;
        break;
    }
    }
    r.path = path.string();
    // A path too long for the field leaves the field as it was, but found and message are still
    // worked out.
    if (r.path.size() < kHostPathSize)
        settings::StoreText(field, kHostPathSize, r.path);
    // An empty path is never a file, whatever the working folder holds.
    r.found = !path.empty() && IsFile(path);
    if (!r.found) {
        r.message = MissingFileMessage(shown);
        return r;
    }
    LogPrint("%s", found);
    if (which == DataFile::RsaPubKey) {
        std::FILE* f = std::fopen(r.path.c_str(), "rb");
        if (!f) {
            LogPrint("######### - Can't open pub_key.bin!\n");
            return r;
        }
        // Reading into a local array first means a short file leaves AP_FwSet.RSAPublicKey
        // untouched; only a full read is copied in.
        std::array<uint8_t, sizeof AP_FwSet.RSAPublicKey> key{};
        const std::size_t got = std::fread(key.data(), 1, key.size(), f);
        std::fclose(f);
        if (got == key.size())
            std::memcpy(AP_FwSet.RSAPublicKey, key.data(), key.size());
        else
            LogPrint("######### - pub_key.bin holds %zu bytes, not %zu; the key is not taken!\n", got, key.size());
    } else if (which == DataFile::CERT) {
        std::FILE* f = std::fopen(r.path.c_str(), "rb");
        // The certificate is only opened to show that it can be; its contents are not read here.
        if (f) {
            std::fclose(f);
            LogPrint("######### - Open x509.der Success!\n");
        } else {
            LogPrint("######### - Can't open x509.der!\n");
        }
    }
    return r;
}

std::string CheckSettingFileNames() {
    const AP_INIState_T& s = RunINIState();
    const std::pair<const char*, std::string_view> names[] = {
        {"LDPCFile1", settings::FieldText(s.LDPCFile1)},   {"LDPCFile2", settings::FieldText(s.LDPCFile2)},
        {"DEFAULTCmd", settings::FieldText(s.DEFAULTCmd)}, {"DEFAULTOp", settings::FieldText(s.DEFAULTOp)},
        {"BESTCmd", settings::FieldText(s.BESTCmd)},       {"BESTOp", settings::FieldText(s.BESTOp)},
        {"SDRCmdTAL", settings::FieldText(s.SDRCmdTAL)},   {"DDRCmdTAL", settings::FieldText(s.DDRCmdTAL)},
        {"OpTAL", settings::FieldText(s.OpTAL)},
    };
    for (const auto& [key, value] : names) {
        // The first offending setting in the listed order gives the refusal. For example, an
        // LDPCFile1 of "../x.bin" is refused on its ".." before the later names are checked.
        if (value.find('/') != std::string_view::npos || value.find('\\') != std::string_view::npos ||
            value.find("..") != std::string_view::npos)
            return StrPrintf("The setting %s must name a file, not a path: %.*s\n", key, static_cast<int>(value.size()),
                             value.data());
    }
    return {};
}

} // namespace mprun
