/*
 * Locates the GDP, LDPC and command/operation binaries under the program directory, records each
 * path in its AP_Param or INI state field, and loads GDP.bin into the shared image buffer.
 * CheckGDPBin works in two steps. ReadGdpSourceFiles does all the file reading. The overload
 * taking GdpSourceFiles then copies the image and passes it, with the parameter tables, to
 * Write_GDP_FW_DPD_Param. CheckLDPCBin and CheckCmdOpBin check their files in a fixed order and
 * return 0 at the first missing one, naming it through missing when given.
 */
#include "zavuv/firmware_files.h"

#include "platform/paths.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/file_helpers.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/param_image.h"
#include "zavuv/port_buffers.h"
#include "zavuv/port_timing.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

std::string Text(const char* field, std::size_t size) {
    // strnlen stops at the field size, so a field with no NUL still gives a bounded string.
    return {field, strnlen(field, size)};
}

bool Exists(const fs::path& p) {
    std::error_code ec;
    return fs::is_regular_file(p, ec);
}

// Stores a path into a 260-byte path field; false (field untouched) when it does not fit.
bool StorePath(char (&field)[kHostPathSize], const std::string& path) {
    if (path.size() >= kHostPathSize) {
        LogPrint("Path too long for its setting (%zu bytes): %s\n", path.size(), path.c_str());
        return false;
    }
    settings::StoreText(field, path);
    return true;
}

bool ReadHead(const fs::path& path, std::span<uint8_t> out) {
    std::FILE* f = std::fopen(path.string().c_str(), "rb");
    if (!f)
        return false;
    // The output is zeroed first, so a file shorter than out leaves the rest 0.
    std::fill(out.begin(), out.end(), uint8_t{0});
    const std::size_t got = std::fread(out.data(), 1, out.size(), f);
    (void)got;
    std::fclose(f);
    return true;
}

} // namespace

GdpSourceFiles ReadGdpSourceFiles(const fs::path& gdp, const std::array<fs::path, 7>& tablePaths) {
    GdpSourceFiles r;
    r.gdp = gdp;
    r.found = Exists(gdp);
    for (std::size_t i = 0; i < 7; ++i)
        r.tables[i] = ReadSlotFile(tablePaths[i], kFileSlots[i].size);
    if (!r.found)
        return r;
    // Seven bytes for a six-byte read, since ReadFileBytesAt stores a NUL after the count; strnlen
    // then stops at the first NUL of the six.
    std::array<uint8_t, 7> version{};
    if (ReadFileBytesAt(gdp, kImageVersionOffset, 6, version))
        r.version.assign(reinterpret_cast<const char*>(version.data()),
                         strnlen(reinterpret_cast<const char*>(version.data()), 6));
    std::FILE* f = std::fopen(gdp.string().c_str(), "rb");
    if (!f)
        return r;
    r.opened = true;
    r.size = GetFileLength(gdp);
    // A file larger than the RAM image is opened but not read, and CheckGDPBin then rejects it by
    // size; head shrinks to the bytes actually read.
    if (r.size <= kRamImageSize) {
        r.head.resize(kRamImageSize);
        r.head.resize(std::fread(r.head.data(), 1, kRamImageSize, f));
    }
    std::fclose(f);
    return r;
}

GdpBinCheck CheckGDPBin(const GdpSourceFiles& files) {
    GdpBinCheck r;
    r.path = files.gdp.string();
    // The path is recorded before the existence check, so the field shows the GDP path even when
    // the file is missing.
    StorePath(AP_Param.sGDPBin, r.path);
    r.found = files.found;
    if (!r.found)
        return r;
    r.version = files.version;
    if (!files.opened) {
        LogPrint("Open GDP Fail");
        return r;
    }
    const auto image = GdpImageBuffer();
    if (files.size > kRamImageSize || image.size() < kRamImageSize) {
        LogPrint("GDP size is too large ! dwFileSize = %llu, %llu(KB) \n", static_cast<unsigned long long>(files.size),
                 static_cast<unsigned long long>((files.size + 1023) / 1024));
        return r;
    }
    // The whole image is filled first, so bytes past a short file hold kRamImageFill rather than
    // earlier contents.
    std::fill_n(image.begin(), kRamImageSize, kRamImageFill);
    std::copy(files.head.begin(), files.head.end(), image.begin());
    // loaded is set before the GDP_ marker test, so an untagged image still counts as loaded but
    // not tagged.
    r.loaded = true;
    WriteDumpFile("Org_WriteGDPToMem.bin", image.data(), kRamImageSize);
    if (std::memcmp(image.data() + kImageMarkOffset, "GDP_", 4) == 0) {
        // The image goes to every port: it carries the program-wide timing, not a port's sweep.
        Write_GDP_FW_DPD_Param(kProgramWidePort, image.first(kRamImageSize), files.tables);
        r.tagged = true;
    } else {
        LogPrint("Check Fail!!!!!   This is not GDP.bin!");
    }
    LogPrint("Open GDP Bin");
    return r;
}

GdpBinCheck CheckGDPBin() {
    return CheckGDPBin(ReadGdpSourceFiles(platform::ProgramDir() / "GDP.bin", ParamTablePaths()));
}

int CheckLDPCBin(std::string* missing) {
    static constexpr const char* kRates[] = {"ldpc_rate1", "ldpc_rate2", "ldpc_rate3", "ldpc_rate4"};
    AP_INIState_T& s = RunINIState();
    const uint8_t code = AP_FlashSet.ucLDPCMode;
    // LDPC modes 0-3 pick ldpc_rate1-4, and any other value uses ldpc_rate3; mode 1 gives
    // ldpc_rate2_page1.bin and ldpc_rate2_page2.bin.
    const std::string rate = code < 4 ? kRates[code] : kRates[2];
    // Bare names are stored first; later lines replace them with full paths under DAT as the files
    // are checked.
    settings::StoreText(s.GDPLDPCFile1, rate + "_page1.bin");
    settings::StoreText(s.GDPLDPCFile2, rate + "_page2.bin");
    const fs::path dat = platform::ProgramDir() / "DAT";
    auto report = [&](const std::string& name) {
        if (missing)
            *missing = name;
        return 0;
    };
    const std::string loader1 = Text(s.LDPCFile1, sizeof s.LDPCFile1);
    const std::string loader2 = Text(s.LDPCFile2, sizeof s.LDPCFile2);
    if (!StorePath(AP_Param.sLDPCBin1, (dat / loader1).string()) || !Exists(dat / loader1))
        return report(loader1);
    LogPrint("######### - Loader use %s file\n", (dat / loader1).string().c_str());
    if (!StorePath(AP_Param.sLDPCBin2, (dat / loader2).string()) || !Exists(dat / loader2))
        return report(loader2);
    const fs::path gdp1 = dat / (rate + "_page1.bin");
    const fs::path gdp2 = dat / (rate + "_page2.bin");
    if (!StorePath(s.GDPLDPCFile1, gdp1.string()) || !Exists(gdp1))
        return report(gdp1.string());
    LogPrint("######### - GDP use %s file\n", gdp1.string().c_str());
    if (!StorePath(s.GDPLDPCFile2, gdp2.string()) || !Exists(gdp2))
        return report(gdp2.string());
    // Once all four files exist, the LDPC bin fields hold the GDP page paths, replacing the loader
    // paths stored above.
    StorePath(AP_Param.sLDPCBin1, gdp1.string());
    StorePath(AP_Param.sLDPCBin2, gdp2.string());
    const auto page1 = GdpLdpcPageBuffer1();
    const auto page2 = GdpLdpcPageBuffer2();
    // A failed page read is only logged, and the function still returns 1.
    if (page1.size() < kGdpLdpcPageSize || !ReadHead(gdp1, page1.first(kGdpLdpcPageSize)))
        LogPrint("Read AP_INIState.GDPLDPCFile1 fail \n");
    if (page2.size() < kGdpLdpcPageSize || !ReadHead(gdp2, page2.first(kGdpLdpcPageSize)))
        LogPrint("Read AP_INIState.GDPLDPCFile2 fail \n");
    return 1;
}

int CheckCmdOpBin(std::string* missing) {
    AP_INIState_T& s = RunINIState();
    const uint8_t opType = AP_Flash.bOPCmdType;
    const unsigned npu = AP_FwSet.timing_setting_after_setfeature[0].NPU;
    const std::string binType = platform::SafeFileNameComponent(Text(s.FlashUniName, 4), 4);
    LogPrint("Check Cmd Op Bin OPCmdType(%03d)_TMC_clk(%u)_FlashBINType(%s)\n", opType, npu, binType.c_str());
    char type3[4];
    // The op type is written as three digits: type 5 gives 005, and with NPU 200 the folder ends
    // in 005_200; a uint8_t never needs more than three digits.
    std::snprintf(type3, sizeof type3, "%03u", static_cast<unsigned>(opType));
    const fs::path folder = platform::ProgramDir() / "BIN" / binType / (std::string(type3) + "_" + std::to_string(npu));
    struct Entry {
        const char* name;
        std::size_t nameSize;
        char (*path)[kHostPathSize];
    };
    const Entry entries[7] = {
        {s.DEFAULTCmd, sizeof s.DEFAULTCmd, &AP_Param.sDEFAULTCmd},
        {s.DEFAULTOp, sizeof s.DEFAULTOp, &AP_Param.sDEFAULTOp},
        {s.BESTCmd, sizeof s.BESTCmd, &AP_Param.sBESTCmd},
        {s.BESTOp, sizeof s.BESTOp, &AP_Param.sBESTOp},
        {s.SDRCmdTAL, sizeof s.SDRCmdTAL, &AP_Param.sSDRCmdTAL},
        {s.DDRCmdTAL, sizeof s.DDRCmdTAL, &AP_Param.sDDRCmdTAL},
        {s.OpTAL, sizeof s.OpTAL, &AP_Param.sOpTAL},
    };
    const std::string prefix = binType + "_" + type3 + "_";
    for (std::size_t i = 0; i < 7; ++i) {
        const std::string name = platform::SafeFileNameComponent(Text(entries[i].name, entries[i].nameSize));
        const fs::path p = folder / (prefix + name);
        // The path is stored before the existence test, so the setting names the missing file;
        // entries are checked in the table's order, and the first missing one ends the check.
        if (!StorePath(*entries[i].path, p.string()) || !Exists(p)) {
            if (missing)
                *missing = p.string();
            return 0;
        }
        if (i == 0)
            LogPrint("######### - Check CmdOpBin - Find %s file\n", p.string().c_str());
    }
    const fs::path mem = platform::ProgramDir() / "BIN" / binType;
    const fs::path sdr = mem / ("nandmem_" + binType + "_sdr_page1.bin");
    const fs::path ddr = mem / ("nandmem_" + binType + "_ddr_page2.bin");
    // The SDR page-1 and DDR page-2 NAND memory files sit directly under the BIN type folder, not
    // in the op type subfolder.
    for (auto [p, field] : {std::pair{sdr, &AP_Param.NandMENSDR}, std::pair{ddr, &AP_Param.NandMENDDR}}) {
        if (!StorePath(*field, p.string()) || !Exists(p)) {
            if (missing)
                *missing = p.string();
            return 0;
        }
    }
    return 1;
}
