/*
 * Builds what a download run reads: a sample system image with sealed code parts in the test
 * folder, a table-page buffer with signatures at fixed logical pages, two LDPC table files, and a
 * DownloadServices set whose callbacks do the neighbouring layers' work on the device. The
 * constructor installs those services and keeps the earlier set, which the destructor puts back.
 * SortMode moves a test onto the sort-firmware path, and Download runs the program on the SATA
 * port into `result`.
 */
#pragma once
// Download fixture on the simulated drive: a system firmware file, the table pages a
// preformat would have left (handed over by the table-page reader service) and the services
// of the layers around the download (code-block erase, error count, loader-block search)
// done through the device as those layers do.
#include "sim/sim_images.h"
#include "tableformat/table_signature.h"
#include "zavuv/die_location.h"
#include "zavuv/download_fixture.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/loader_download.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/vendor_cmd.h"

#include <cstring>
#include <string>
#include <vector>

namespace download_test {

inline std::string SampleSystemImage() {
    // 0x100 header bytes, then 307200 and 12288 bytes of code, which makes 319744 bytes in all;
    // each byte is i * 7 + 1 truncated to char.
    std::string img(0x100 + 300 * 1024 + 12 * 1024, '\0');
    for (std::size_t i = 0; i < img.size(); ++i)
        img[i] = static_cast<char>(i * 7 + 1);
    // The marker sits at byte 720 of the first code part, where the loader tests put a system
    // firmware page's marker.
    std::memcpy(img.data() + 0x100 + 720, "QHSSD", 5);
    // Each code part carries the seal the simulated boot verifies: the head part past its
    // per-drive area, the second part whole.
    auto* data = reinterpret_cast<uint8_t*>(img.data());
    sim::SealCodePart(std::span(data + 0x100, 300 * 1024), sim::kSystemHeadUnchecked);
    sim::SealCodePart(std::span(data + 0x100 + 300 * 1024, 12 * 1024), 0);
    return img;
}

// The sample system image in the test folder, with its code map: parts of 300 KB and 12 KB.
inline void UseSampleSystemImage(const std::filesystem::path& dir) {
    testsupport::WriteFile(dir / "SYS.bin", SampleSystemImage());
    // "%s" copies the path and cuts it to the field size, always ending with a NUL.
    std::snprintf(AP_Param.sSysBin, sizeof AP_Param.sSysBin, "%s", (dir / "SYS.bin").c_str());
    AP_FwSet.bCodeCount = 2;
    // The parts lie end to end: the second starts at 0x100 + 0x4B000 = 0x4B100 and ends at
    // 0x4E100, the image's last byte.
    AP_FwSet.dwCodeFileOffset[0] = 0x100;
    AP_FwSet.dwLenth[0] = 300 * 1024;
    AP_FwSet.dwCodeFileOffset[1] = 0x100 + 300 * 1024;
    AP_FwSet.dwLenth[1] = 12 * 1024;
}

class LoaderDownloadFixture : public DownloadTest {
protected:
    LoaderDownloadFixture() {
        SelectDownloadDrivePart();
        AP_Flash.RemapEnable = 1;
        UseSampleSystemImage(dir.path());
        AP_INIState.enTestItemIndex[9] = 1; // after a preformat
        AP_INIState.enTestItemIndex[10] = 1;
        // One slot of PageSlotBytes per table page; page() turns a logical number into a slot, so
        // kTablePagesFirst + 2 starts two slots in.
        tables.assign(kTablePagesCount * PageSlotBytes(), 0);
        auto page = [&](int logical) { return tables.data() + (logical - kTablePagesFirst) * PageSlotBytes(); };
        // Two copies of each table, on logical pages 3/4, 7/8, 11/12, 15/16 and 19/20.
        for (int c = 0; c < 2; ++c) {
            GetTableSignature(page(3 + c), kTableDefect);
            GetTableSignature(page(7 + c), kTableEarly);
            GetTableSignature(page(11 + c), kTableRemap);
            GetTableSignature(page(15 + c), kTableVirtRemap);
            GetTableSignature(page(19 + c), kTableSystem);
        }
        // The DOZ information page an earlier download left (a download-only run keeps it).
        std::memcpy(page(23) + 784, "AUTOGETNANDINFO", 15);
        for (int m = 0; m < 4; ++m)
            std::memcpy(page(48 + m), "DVA770X_PAR_V000", 16);
        // The loader's LDPC tables open with their signatures.
        for (int n = 1; n <= 2; ++n) {
            // A 4096-byte file of 0x41 or 0x42 whose first bytes are overwritten with its
            // signature.
            std::string table(4096, static_cast<char>(0x40 + n));
            const std::string signature = "LDBK LDPC TABLE" + std::to_string(n);
            table.replace(0, signature.size(), signature);
            const auto file = dir / ("ldpc" + std::to_string(n) + ".bin");
            testsupport::WriteFile(file, table);
            std::snprintf(n == 1 ? AP_Param.sLDPCBin1 : AP_Param.sLDPCBin2, sizeof AP_Param.sLDPCBin1, "%s",
                          file.c_str());
        }
        previous = SetDownloadServices(Services());
    }
    ~LoaderDownloadFixture() override { SetDownloadServices(previous); }

    DownloadServices Services() {
        DownloadServices s;
        // Ignores the port and the input span and copies the whole buffer into out, which must be
        // at least tables.size(); failTables makes it report failure instead.
        s.getTables = [this](uint8_t, std::span<uint8_t>, std::span<uint8_t> out) {
            if (failTables)
                return false;
            std::copy(tables.begin(), tables.end(), out.begin());
            return true;
        };
        // Erases blocks 0 to 3 at the write location that the running settings copy gives for each
        // slot, skipping slots with no location; the first erase that does not answer 1 stops the
        // loop with failure.
        s.clearCodeBlock = [](uint8_t port) {
            for (uint8_t c = 0; c < AP_FlashSet.ucChannel; ++c)
                for (uint8_t e = 0; e < AP_FlashSet.ucBank; ++e)
                    if (const auto loc = SlotWriteLocation(RunINIState(), c, e))
                        for (uint16_t b = 0; b < 4; ++b)
                            if (VC_LDR_EraseBlock(port, loc->writeCh, loc->writeCe, b, 0, 0) != 1)
                                return false;
            return true;
        };
        s.clearErrorCount = [](uint8_t) { return true; };
        s.searchLoaderBlocks = [](uint8_t port, std::span<uint8_t> buffer) {
            // Succeeds only when the read of page wPageMap[0], with zero for the other address
            // arguments, works and the page carries the loader signature.
            return VA_ReadPage(port, 0, 0, 0, wPageMap[0], 0, 0, buffer, AP_Flash.ucSectorPerPage,
                               AP_Flash.ucSectorPerPage, false) &&
                   IsLoaderBlockSignature(buffer);
        };
        return s;
    }
    void SortMode(std::size_t binBytes = 100000) {
        // Writes a sealed bin of binBytes with its marker at byte 768 as the only bin, and sets
        // code length 0 to its size, replacing the 300 KB the sample image set.
        AP_INIState.bToolMode = 1;
        std::string bin(binBytes, '\0');
        for (std::size_t i = 0; i < bin.size(); ++i)
            bin[i] = static_cast<char>(i * 13 + 5);
        std::memcpy(bin.data() + 768, "RDT_S", 5);
        sim::SealCodePart(std::span(reinterpret_cast<uint8_t*>(bin.data()), bin.size()), sim::kRdtHeadUnchecked);
        testsupport::WriteFile(dir / "SORT.bin", bin);
        AP_Bins.ucNum = 1;
        std::snprintf(AP_Bins.sBinPath[0], sizeof AP_Bins.sBinPath[0], "%s", (dir / "SORT.bin").c_str());
        AP_FwSet.dwLenth[0] = static_cast<uint32_t>(binBytes);
        AP_RDT_Param.CheckRDTCode = 1;
        testsupport::WriteFile(dir / "gdp_ldpc1.bin", std::string(4096, '\x61'));
        testsupport::WriteFile(dir / "gdp_ldpc2.bin", std::string(4096, '\x62'));
        std::snprintf(AP_INIState.GDPLDPCFile1, sizeof AP_INIState.GDPLDPCFile1, "%s", (dir / "gdp_ldpc1.bin").c_str());
        std::snprintf(AP_INIState.GDPLDPCFile2, sizeof AP_INIState.GDPLDPCFile2, "%s", (dir / "gdp_ldpc2.bin").c_str());
        AP_RDT_Param.bRDTSortMode = 1;
    }
    int Download() {
        // The result buffer is reused across calls and is sized kDownloadBufferBytes.
        return VP_PROC_DownloadProgram(devops_test::kSata, result, "SN-DL-0001", 0, "5000ABCDEF012345", "PSID0000", "",
                                       0);
    }

    std::vector<uint8_t> tables;
    std::vector<uint8_t> result = std::vector<uint8_t>(kDownloadBufferBytes);
    bool failTables = false;
    DownloadServices previous;
};

} // namespace download_test
