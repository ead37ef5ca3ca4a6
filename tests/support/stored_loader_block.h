#pragma once
// A loader block as a SORT download leaves it on a simulated drive, for the K 2 tests and
// benchmark: signature, the settings text, the image header and the image pages, each at the
// physical page the page map in force gives its logical page.
#include "mprun/sys_image_head.h"
#include "records/ap_flash.h"
#include "sim/sim_drive.h"
#include "sim/sim_images.h"
#include "support/sys_param_area.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace testsupport {

// The settings of ini without comments and keys set to 0, so that the text fits one page;
// with dropTickedTestItems the [TestItems] switches that are on go too (a START on them
// stops at once). Each line keeps its own ending.
inline std::string StoredSettingsText(const std::filesystem::path& ini, bool dropTickedTestItems) {
    std::ifstream in(ini, std::ios::binary);
    std::string line, out, section;
    while (std::getline(in, line)) {
        std::string bare = line;
        if (!bare.empty() && bare.back() == '\r')
            bare.pop_back();
        if (bare.empty() || bare[0] == ';' || bare.ends_with("=0"))
            continue;
        if (bare[0] == '[')
            section = bare;
        else if (dropTickedTestItems && section == "[TestItems]" && bare.starts_with("En") && bare.ends_with("=1"))
            continue;
        out += line + "\n";
    }
    return out;
}

// The synthetic system image cut to one code part of at most 0x30000 bytes; its last byte
// is lastByte, so that two copies can be told apart.
inline std::vector<uint8_t> OnePartSysImage(uint8_t lastByte) {
    std::vector<uint8_t> image = sim::SyntheticSystemImage();
    image.resize(std::min<std::size_t>(image.size(), 0x30000));
    mprun::SysBinHeaderParam h{};
    std::memcpy(&h, image.data(), sizeof h);
    h.bCodeCount = 1;
    h.SysBinCodeMap[0].dwLenth = static_cast<uint32_t>(image.size() - mprun::kSysCodeStart);
    std::memcpy(image.data(), &h, sizeof h);
    image.back() = lastByte;
    return image;
}

// Lays the block at (ch, bank, block); its header names extraPages more image pages than the
// size needs. False when a page could not be written.
inline bool LayStoredBlock(sim::SimDrive& drive, uint8_t ch, uint8_t bank, uint16_t block, const std::string& text,
                           const std::vector<uint8_t>& image, int extraPages = 0) {
    const std::size_t pb = drive.Config().geometry.PageBytes();
    const auto put = [&](int logical, std::vector<uint8_t> data) {
        data.resize(pb, 0);
        return drive.WritePage({ch, bank, block, wPageMap[logical]}, data);
    };
    bool ok = put(0, std::vector<uint8_t>(kLoaderBlocksSignature, kLoaderBlocksSignature + 16));
    ok = put(10, std::vector<uint8_t>(text.begin(), text.end())) && ok;
    const auto count = static_cast<uint8_t>((image.size() + pb - 1) / pb);
    std::vector<uint8_t> header(pb, 0x5A);
    for (int i = 0; i < 4; ++i)
        header[static_cast<std::size_t>(i)] = static_cast<uint8_t>(image.size() >> (24 - 8 * i));
    header[4] = 12;
    header[5] = static_cast<uint8_t>(count + extraPages);
    ok = put(11, header) && ok;
    for (int i = 0; i < count; ++i) {
        std::vector<uint8_t> p(pb, 0x5A);
        const std::size_t from = static_cast<std::size_t>(i) * pb;
        std::copy(image.begin() + static_cast<long>(from),
                  image.begin() + static_cast<long>(std::min(image.size(), from + pb)), p.begin());
        ok = put(12 + i, p) && ok;
    }
    return ok;
}

// The copy a system firmware keeps for K 3, in loader blocks 0 and 1 of channel 0, bank 0:
// the firmware's parameter area in controller RAM (geometry of the settings in force and the
// loader map naming both blocks), the loader page with the page map, the settings text
// (page 52), the image record (page 23, byte 880: size big-endian, page count), the image's
// first 4096 bytes (page 53) and the rest (pages 54 on). False when a page could not be written.
inline bool LaySysStoredBlock(sim::SimDrive& drive, const std::string& text, const std::vector<uint8_t>& image) {
    const std::vector<uint8_t> area = SysParamArea("");
    if (area.empty())
        return false;
    drive.WriteRam(0, area);
    const std::size_t pb = drive.Config().geometry.PageBytes();
    const std::size_t head = 4096;
    const auto count = static_cast<uint8_t>((image.size() - head + pb - 1) / pb);
    std::map<int, std::vector<uint8_t>> pages;
    pages[0].assign(kLoaderBlocksSignature, kLoaderBlocksSignature + 16);
    pages[0].resize(pb, 0);
    for (int p = 0; p < kPageMapEntries; ++p) {
        pages[0][928 + 2 * static_cast<std::size_t>(p)] = static_cast<uint8_t>(wPageMap[p]);
        pages[0][929 + 2 * static_cast<std::size_t>(p)] = static_cast<uint8_t>(wPageMap[p] >> 8);
    }
    pages[52].assign(text.begin(), text.end());
    pages[23].assign(pb, 0);
    for (int i = 0; i < 4; ++i)
        pages[23][880 + static_cast<std::size_t>(i)] = static_cast<uint8_t>(image.size() >> (24 - 8 * i));
    pages[23][884] = count;
    pages[53].assign(image.begin(), image.begin() + static_cast<long>(head));
    for (int i = 0; i < count; ++i) {
        const std::size_t from = head + static_cast<std::size_t>(i) * pb;
        pages[54 + i].assign(image.begin() + static_cast<long>(from),
                             image.begin() + static_cast<long>(std::min(image.size(), from + pb)));
    }
    bool ok = true;
    for (uint16_t block = 0; block < 2; ++block)
        for (auto [page, data] : pages) {
            data.resize(pb, 0);
            ok = drive.WritePage({0, 0, block, wPageMap[page]}, data) && ok;
        }
    return ok;
}

} // namespace testsupport
