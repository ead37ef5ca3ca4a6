// The sorting firmware's result pages, laid out byte by byte as the firmware writes them.
#include "sim/sim_result_run.h"

#include "tableformat/result_page_layout.h"

#include <algorithm>
#include <cstring>

namespace sim {
namespace {

// Stores v little-endian; a value that would run past the buffer end is dropped whole, so a field
// never ends up half written.
void Put16(std::vector<uint8_t>& p, size_t at, uint16_t v) {
    if (at + 2 <= p.size()) {
        p[at] = static_cast<uint8_t>(v);
        p[at + 1] = static_cast<uint8_t>(v >> 8);
    }
}
// Stores v little-endian byte by byte and keeps only the bytes that still fall inside the buffer,
// so a value starting two bytes before the end keeps its low half.
void Put32(std::vector<uint8_t>& p, size_t at, uint32_t v) {
    for (size_t i = 0; i < 4 && at + i < p.size(); ++i)
        p[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Copies at most max bytes of the text and adds no terminator; the bytes after it keep the page's
// zeros, so a text of max bytes or longer has no zero inside the field.
void PutText(std::vector<uint8_t>& p, size_t at, const std::string& text, size_t max) {
    std::memcpy(p.data() + at, text.data(), std::min(text.size(), max));
}

// The whole-info page is built once and shared by every die. A page smaller than
// kResultPageMinBytes comes back all zeros, because the fixed offsets below would not fit in it.
std::vector<uint8_t> WholeInfoPage(const SimResultRun& run, size_t pageBytes) {
    using namespace whole_info;
    std::vector<uint8_t> p(pageBytes, 0);
    if (pageBytes < kResultPageMinBytes)
        return p;
    p[kFlashTestResult] = run.flashTestResult;
    Put32(p, kRunTicks, run.runTicks);
    Put16(p, kMaxBBPerPlane, run.maxBBPerPlane);
    Put16(p, kMaxBBPerDie, run.maxBBPerDie);
    std::memcpy(p.data() + kSerial, run.serial.data(), std::min(run.serial.size(), kSerialBytes));
    // With serialNul false, the rest of the 48-byte field after the serial is filled with 'Z'. For
    // example, the 10-byte default serial gets 38 'Z' bytes. A serial of 48 bytes or more fills
    // the field itself and gets no fill.
    if (!run.serialNul && run.serial.size() < kSerialBytes) // no NUL anywhere in the 48 bytes
        std::fill(p.begin() + static_cast<long>(kSerial + run.serial.size()), p.begin() + kSerial + kSerialBytes, 'Z');
    PutText(p, kFwVersion, run.fwVersion, 10);
    // Only positions 70 to 73 take the 0xAA byte. The value 0, or any other value, leaves the
    // page's zero there.
    if (run.fwVersionEndAt >= 70 && run.fwVersionEndAt <= 73)
        p[static_cast<size_t>(run.fwVersionEndAt)] = 0xAA;
    Put16(p, kMaxReadFailPerPlane, run.maxReadFailPerPlane);
    // Each die writes its verdict at kBResult + tagDie. Dies with tagDie at or above kBResultDies
    // are skipped, and when two dies share a tagDie the later one in run.dies wins.
    for (const auto& d : run.dies)
        if (d.tagDie < kBResultDies)
            p[kBResult + d.tagDie] = d.bResult;
    p[kErrBitTh] = run.errBitTh;
    Put16(p, kMaxPFPerPlane, run.maxPFPerPlane);
    Put16(p, kMaxEFPerPlane, run.maxEFPerPlane);
    Put16(p, kTsad, run.tsad);
    p[kOpenCardTemp] = run.openCardTemp;
    p[kSlcErrBitTh] = run.slcErrBitTh;
    p[kMaxSRIndex] = run.maxSRIndex;
    p[kLastLoopFail] = run.lastLoopFail;
    Put16(p, kMaxBBPerDrive, run.maxBBPerDrive);
    Put16(p, kMaxPFPerDrive, run.maxPFPerDrive);
    Put16(p, kMaxEFPerDrive, run.maxEFPerDrive);
    p[kInherit] = run.inherited ? kInheritMark : 0;
    // The sfr pairs are packed as 3-byte entries: one byte, then a 16-bit value. Entry i starts at
    // kSfr + 3i, so entry 2 starts at kSfr + 6.
    for (size_t i = 0; i < run.sfr.size(); ++i) {
        p[kSfr + 3 * i] = run.sfr[i].first;
        Put16(p, kSfr + 3 * i + 1, run.sfr[i].second);
    }
    p[kNandTestLoop] = 1;
    Put32(p, kTotalLoops, run.totalLoops);
    Put16(p, kSlcLoops, run.slcLoops);
    PutText(p, kDozVersion, run.dozVersion, kTextBytes);
    PutText(p, kGdpVersion, run.gdpVersion, kTextBytes);
    PutText(p, kThirdText, run.thirdText, kTextBytes);
    return p;
}

// Fills one die-info record starting at byte at: the valid flag, the 7 flash-id bytes, then counts
// and timings at fixed offsets up to byte 41. Bytes 10-11 and 29 keep the page's zeros.
// DieInfoPage passes only record starts below count × kDieInfoRecordBytes.
void PutDieRecord(std::vector<uint8_t>& p, size_t at, const SimResultDie& d) {
    p[at] = kDieInfoValid;
    std::memcpy(p.data() + at + 1, d.flashId.data(), 7);
    Put16(p, at + 8, d.badBlockCount);
    for (size_t i = 0; i < 4; ++i)
        Put16(p, at + 12 + 2 * i, d.planeBBs[i]);
    Put16(p, at + 20, d.eccFailNum);
    Put16(p, at + 22, d.programFailNum);
    Put16(p, at + 24, d.eraseFailNum);
    p[at + 26] = d.factoryVerdict;
    Put16(p, at + 27, d.factoryBadNum);
    Put16(p, at + 30, d.slcUncNum);
    p[at + 32] = d.tEraseSlc;
    p[at + 33] = d.tErase;
    Put16(p, at + 34, d.tProgSlc);
    Put16(p, at + 36, d.tReadSlc);
    Put16(p, at + 38, d.tProg);
    Put16(p, at + 40, d.tRead);
}

// count is every record that fits when dieInfoEnd is false; otherwise it is dieInfoCount, capped
// at fit. Every slot below count gets the valid byte, even when no die fills it. For example, 8
// records with room for 20 gives slots 0-7 marked valid and three end bytes at the start of slot
// 8.
std::vector<uint8_t> DieInfoPage(const SimResultRun& run, size_t pageBytes) {
    std::vector<uint8_t> p(pageBytes, 0);
    const size_t fit = pageBytes / kDieInfoRecordBytes;
    const size_t count = run.dieInfoEnd ? std::min<size_t>(run.dieInfoCount, fit) : fit;
    for (size_t i = 0; i < count; ++i)
        p[i * kDieInfoRecordBytes] = kDieInfoValid;
    for (const auto& d : run.dies)
        if (d.tagDie < count)
            PutDieRecord(p, d.tagDie * kDieInfoRecordBytes, d);
    if (run.dieInfoEnd && count < fit)
        std::fill_n(p.begin() + static_cast<long>(count * kDieInfoRecordBytes), 3, kDieInfoEnd);
    return p;
}

// All error pages form one buffer with records packed back to back, kErrorRawBytes each. A record
// that would not fit whole is dropped, along with every record after it. The end record is written
// only when a whole slot remains after the last record.
std::vector<uint8_t> ErrorRun(const SimResultRun& run, size_t bytes) {
    std::vector<uint8_t> r(bytes, 0);
    size_t at = 0;
    for (const auto& e : run.errors) {
        if (at + kErrorRawBytes > bytes)
            break;
        // Byte 0 holds the bank in the low nibble and the channel in bits 4-6. For example,
        // chipBank 5 on channel 2 gives 0x25.
        r[at] = static_cast<uint8_t>((e.chipBank & 0x0F) | (e.channel & 7) << 4);
        // Byte 1 holds the plane mask in the low nibble and the error type in the high nibble; the
        // fixture record, with planeMask 1 and errorType 2, gives 0x21.
        r[at + 1] = static_cast<uint8_t>((e.planeMask & 0x0F) | (e.errorType & 0x0F) << 4);
        Put16(r, at + 2, e.page);
        Put16(r, at + 4, e.unit);
        r[at + 6] = e.eccInfo;
        // The action goes in the low nibble; bit 7 marks an SLC error.
        r[at + 7] = static_cast<uint8_t>((e.action & 0x0F) | (e.slc ? 0x80 : 0));
        r[at + 8] = e.readLoop;
        r[at + 9] = e.thermal;
        Put16(r, at + 10, e.errorLoop);
        Put32(r, at + 12, e.ticks);
        at += kErrorRawBytes;
    }
    if (run.errorEnd && at + kErrorRawBytes <= bytes)
        std::fill_n(r.begin() + static_cast<long>(at), kErrorRawBytes, kErrorRawEnd);
    return r;
}

// Each die's bitmap takes s bytes at (tagCH × kFactoryBanksPerChannel + tagBK) × s, one bit per
// block, with block = unit × planes + plane and planes clamped to 1..4. For example, unit 3 with
// mask 1 on 2 planes is block 6, which sets bit 6 of the die's first byte. Bits past s bytes, or
// past the buffer, are dropped.
std::vector<uint8_t> FactoryRun(const SimResultRun& run, size_t bytes, uint8_t planes) {
    std::vector<uint8_t> r(bytes, 0);
    const size_t s = run.factoryBitmapBytes;
    const unsigned n = std::clamp<unsigned>(planes, 1, 4);
    for (const auto& d : run.dies) {
        const size_t start = (static_cast<size_t>(d.tagCH) * kFactoryBanksPerChannel + d.tagBK) * s;
        for (const auto& u : d.factoryUnits)
            for (unsigned p = 0; p < n; ++p) {
                if (!(u.mask >> p & 1))
                    continue;
                const size_t block = static_cast<size_t>(u.unit) * n + p;
                if (block / 8 < s && start + block / 8 < bytes)
                    r[start + block / 8] |= static_cast<uint8_t>(1u << (block % 8));
            }
    }
    return r;
}

} // namespace

// The shared runs and pages are encoded once. Then each die that has a result block adds its own
// pages, each at its physical page in the die's result block. UART pages are appended last.
std::vector<SimResultPage> EncodeResultRun(const SimResultRun& run, const SimGeometry& g,
                                           std::span<const uint16_t> pageMap) {
    const size_t pageBytes = g.PageBytes();
    // A logical page past the end of pageMap keeps its own number. For example, a 5-entry map
    // leaves logical page 12 at physical page 12, and an empty map is the identity for every page.
    auto physical = [&](uint16_t logical) { return logical < pageMap.size() ? pageMap[logical] : logical; };
    // The shared runs, split into pages; the firmware writes the error run only up to the
    // factory run and the factory run only up to the whole-info page.
    const uint16_t errorPages = std::min<uint16_t>(run.errorPages, SORTING_FACTORY_BB_PAGE_NO - SORTING_ERROR_PAGE_NO);
    const uint16_t factoryPages =
        std::min<uint16_t>(run.factoryPages, SORTING_WHOLE_INFO_PAGE_NO - SORTING_FACTORY_BB_PAGE_NO);
    const auto errors = ErrorRun(run, errorPages * pageBytes);
    const auto factory = FactoryRun(run, factoryPages * pageBytes, g.planes);
    const auto whole = WholeInfoPage(run, pageBytes);
    const auto dieInfo = DieInfoPage(run, pageBytes);

    std::vector<SimResultPage> out;
    for (const auto& d : run.dies) {
        // Block 0 means the die has no result block, so none of its pages, shared or own, are
        // written.
        if (d.block == 0)
            continue;
        // This is the drive's bank number. For example, ce 1 and lun 1 with 2 LUNs per CE gives
        // bank 3.
        const auto bank = static_cast<uint8_t>(d.ce * g.lunPerCe + d.lun);
        // Every die page goes through add, so blankPages can keep any logical page unwritten
        // (erased). The logical number is mapped to a physical one only on push.
        auto add = [&](uint16_t logical, std::vector<uint8_t> bytes) {
            if (std::find(d.blankPages.begin(), d.blankPages.end(), logical) != d.blankPages.end())
                return;
            out.push_back({d.channel, bank, d.block, physical(logical), std::move(bytes)});
        };
        // The bad-block table page holds "BB", then the entry count (bbNum if set, else the number
        // of bad units). Entry i is placed one entry size in, as a 16-bit unit followed by its
        // mask byte. Entries past the page end are dropped.
        std::vector<uint8_t> bb(pageBytes, 0);
        bb[0] = 'B';
        bb[1] = 'B';
        Put16(bb, kSortBBCountOffset, d.bbNum.value_or(static_cast<uint16_t>(d.badUnits.size())));
        for (size_t i = 0; i < d.badUnits.size(); ++i) {
            Put16(bb, kSortBBEntrySize * (i + 1), d.badUnits[i].unit);
            if (kSortBBEntrySize * (i + 1) + 2 < bb.size())
                bb[kSortBBEntrySize * (i + 1) + 2] = d.badUnits[i].mask;
        }
        add(SORTING_BBTABLE_PAGE_NO, std::move(bb));

        // The die tags are written only when the page reaches past kMarkMaxBBDieOffset, so a small
        // page carries only the name, the counters and the page index.
        std::vector<uint8_t> mark(pageBytes, 0);
        std::memcpy(mark.data(), "SORT", 4);
        for (size_t i = 0; i < 5; ++i)
            Put32(mark, kMarkSummaryOffset + 4 * i, run.markCounts[i]);
        // The index entries carry errorPages and factoryPages as given in the run, not the capped
        // counts used for the pages written below.
        Put16(mark, kMarkPageIndexOffset + 4 * RDT_ERROR_PAGE_INDEX + 2, run.errorPages);
        Put16(mark, kMarkPageIndexOffset + 4 * FACTORY_BB_PAGE_INDEX + 2, run.factoryPages);
        if (pageBytes > kMarkMaxBBDieOffset) {
            mark[kMarkTagBKOffset] = d.tagBK;
            mark[kMarkTagCHOffset] = d.tagCH;
            mark[kMarkTagDieOffset] = d.tagDie;
            mark[kMarkMaxBBDieOffset] = d.markMaxBBDie;
        }
        add(SORTING_MARK_PAGE_NO, std::move(mark));

        // Error page k and factory page k are the k-th page-sized slice of the shared run, so
        // every die gets the same bytes.
        for (uint16_t k = 0; k < errorPages; ++k)
            add(static_cast<uint16_t>(SORTING_ERROR_PAGE_NO + k),
                std::vector<uint8_t>(errors.begin() + static_cast<long>(k * pageBytes),
                                     errors.begin() + static_cast<long>((k + 1) * pageBytes)));
        for (uint16_t k = 0; k < factoryPages; ++k)
            add(static_cast<uint16_t>(SORTING_FACTORY_BB_PAGE_NO + k),
                std::vector<uint8_t>(factory.begin() + static_cast<long>(k * pageBytes),
                                     factory.begin() + static_cast<long>((k + 1) * pageBytes)));
        add(SORTING_WHOLE_INFO_PAGE_NO, whole);
        add(SORTING_DIE_INFO_PAGE_NO, dieInfo);

        // The ECC page holds the kSortEccText text, then the CE and channel at bytes 8 and 9, then
        // one byte per block, each set to eccValue, for as many blocks as fit in the page.
        std::vector<uint8_t> ecc(pageBytes, 0);
        std::memcpy(ecc.data(), kSortEccText, sizeof kSortEccText);
        ecc[8] = d.ce; // bank, then channel of the die
        ecc[9] = d.channel;
        for (size_t b = 0; b < g.blocks && kSortEccBlockOffset + b < pageBytes; ++b)
            ecc[kSortEccBlockOffset + b] = d.eccValue;
        add(SORTING_MAX_ECC_PAGE_NO, std::move(ecc));

        // A die with finished false gets no end page, so that logical page stays erased.
        if (d.finished) {
            std::vector<uint8_t> end(pageBytes, 0);
            std::memcpy(end.data(), "SORT", 4);
            add(SORTING_END_PAGE_NO, std::move(end));
        }
    }
    // UART text k goes to physical page 128 + k of the log's block, on LUN 0 of its CE. It skips
    // pageMap and blankPages. Texts that would land past the block's last page are dropped, and
    // text past a page's end is cut.
    if (run.uart) {
        const auto& u = *run.uart;
        for (size_t k = 0; k < u.pages.size() && 128 + k < g.pages; ++k) {
            std::vector<uint8_t> bytes(pageBytes, 0);
            std::copy_n(u.pages[k].begin(), std::min(u.pages[k].size(), bytes.size()), bytes.begin());
            out.push_back({u.channel, static_cast<uint8_t>(u.ce * g.lunPerCe), u.block, static_cast<uint16_t>(128 + k),
                           std::move(bytes)});
        }
    }
    return out;
}

// The channel loop is outermost, then LUN, then CE, so within a channel the dies of LUN 0 come
// first. With 2 CEs and 2 LUNs, channel 1, LUN 1, CE 0 gets tagBK 1 × 2 + 0 = 2 and tagDie 1 × 4 +
// 2 = 6.
SimResultRun FixtureResultRun(const SimGeometry& g) {
    SimResultRun run;
    const int dies = g.cePerChannel * g.lunPerCe;
    for (uint8_t ch = 0; ch < g.channels; ++ch)
        for (uint8_t lun = 0; lun < g.lunPerCe; ++lun)
            for (uint8_t ce = 0; ce < g.cePerChannel; ++ce) {
                SimResultDie d;
                d.channel = ch;
                d.ce = ce;
                d.lun = lun;
                // The result block sits 20 below the block count when a die has more than 40
                // blocks, otherwise block 1. For example, 1024 blocks gives block 1004.
                d.block = static_cast<uint16_t>(g.blocks > 40 ? g.blocks - 20 : 1);
                d.tagCH = ch;
                d.tagBK = static_cast<uint8_t>(lun * g.cePerChannel + ce);
                d.tagDie = static_cast<uint8_t>(ch * dies + d.tagBK);
                d.badUnits = {{0x10, 0x1}, {0x11, 0x3}};
                d.factoryUnits = {{0x03, 0x1}};
                d.badBlockCount = 3;
                d.planeBBs = {2, 1, 0, 0};
                d.factoryBadNum = 1;
                d.eccValue = 5;
                run.dies.push_back(d);
            }
    // The count is capped at 128 and sits in one byte.
    run.dieInfoCount = static_cast<uint8_t>(std::min<size_t>(run.dies.size(), 128));
    // Counter 0 (TBB) is three per die, matching each die's badBlockCount of 3. Counter 4 (FBB) is
    // one per die, matching factoryBadNum 1.
    run.markCounts = {static_cast<uint32_t>(3 * run.dies.size()), 0, 0, 0, static_cast<uint32_t>(run.dies.size())};
    SimErrorRecord e;
    e.chipBank = 0;
    e.channel = 0;
    e.planeMask = 1;
    e.errorType = 2;
    e.page = 7;
    e.unit = 0x10;
    e.action = 1;
    e.readLoop = 1;
    e.thermal = 45;
    e.errorLoop = 2;
    e.ticks = 400 * 61;
    run.errors = {e};
    return run;
}

} // namespace sim
