/*
 * Turns the bytes of a die's result pages into lists and counts: bad-block table entries, die-info
 * records, factory bitmap units, per-block ECC values with their histogram, and RDT error records
 * narrowed to one die. Each walk is bounded by the bytes it was handed as well as by any count the
 * drive wrote, so a short page or run gives fewer items. WalkBBTable checks the table before
 * BBTableEntries reads it. WalkErrorRecords yields raw records that DieErrorRecords then filters
 * by channel and chip bank. No function keeps state between calls.
 */
#include "results/result_walks.h"

#include <algorithm>
#include <cstring>

// Entry i sits at i × kSortBBEntrySize, so slot 0 is never read as an entry. n is the smaller of
// the page's BBNum and limit. An entry that would run past the page ends the walk with fewer than
// n entries.
std::vector<BBTableEntry> BBTableEntries(std::span<const uint8_t> page, uint16_t limit) {
    std::vector<BBTableEntry> out;
    const uint16_t n = std::min(BBNumOf(page), limit);
    for (std::size_t i = 1; i <= n; ++i) {
        const std::size_t at = kSortBBEntrySize * i;
        if (at + kSortBBEntrySize > page.size())
            break;
        out.push_back({ResultU16(page, at + kSortBBEntryUnit), page[at + kSortBBEntryPlanes]});
    }
    return out;
}

// Without the signature, only signature = false comes back. With BBNum above totalBlocks the count
// is kept but no entry is read: BBNum 5000 against 4096 blocks gives overflow and an empty list.
BBTableWalk WalkBBTable(std::span<const uint8_t> page, uint32_t totalBlocks) {
    BBTableWalk w;
    w.signature = HasBBSignature(page);
    if (!w.signature)
        return w;
    w.bbNum = BBNumOf(page);
    if (w.bbNum > totalBlocks) {
        w.overflow = true;
        return w;
    }
    w.entries = BBTableEntries(page, w.bbNum);
    return w;
}

std::vector<SortingDieInfoRecord> WalkDieInfo(std::span<const uint8_t> page) {
    std::vector<SortingDieInfoRecord> out;
    for (std::size_t at = 0; at + kDieInfoRecordBytes <= page.size() && out.size() < kDieInfoMaxRecords;
         at += kDieInfoRecordBytes) {
        // A record with the end marker in any of its first three bytes is not itself added.
        if (page[at] == kDieInfoEnd || page[at + 1] == kDieInfoEnd || page[at + 2] == kDieInfoEnd)
            break;
        SortingDieInfoRecord r;
        std::memcpy(&r, page.data() + at, sizeof r);
        out.push_back(r);
    }
    return out;
}

std::optional<SortingDieInfoRecord> DieRecordOf(std::span<const SortingDieInfoRecord> list, uint8_t tagDie) {
    // The tag is a direct index: with four records, a tag of 4 or more gives nothing.
    if (tagDie >= list.size())
        return std::nullopt;
    return list[tagDie];
}

std::size_t FactoryBitmapSize(std::string_view flashUniName, uint8_t flashKind) {
    // Only the first four characters count, so a shorter name never matches.
    return flashUniName.substr(0, 4) == "BIC4" && flashKind == 3 ? kFactoryBitmapBytesBic4 : kFactoryBitmapBytes;
}

FactoryWalk WalkFactoryBitmap(std::span<const uint8_t> collected, std::size_t bytesCollected, uint8_t tagCH,
                              uint8_t tagBK, std::size_t bitmapBytes, int planes) {
    FactoryWalk w;
    // The die's bitmap comes after every bitmap of a lower channel and of a lower bank on its own
    // channel, each bitmapBytes long.
    const std::size_t start = (static_cast<std::size_t>(tagCH) * kFactoryBanksPerChannel + tagBK) * bitmapBytes;
    const std::size_t have = std::min(bytesCollected, collected.size());
    if (planes != 1 && planes != 2 && planes != 4)
        return w;
    if (tagCH >= 4 || tagBK >= kFactoryBanksPerChannel || start + bitmapBytes > have)
        return w;
    w.inRange = true;
    const auto mask = static_cast<uint8_t>((1u << planes) - 1);
    for (std::size_t j = 0; j < bitmapBytes; ++j) {
        unsigned byte = collected[start + j];
        if (byte == 0)
            continue;
        std::size_t first = 8 * j;
        // Each byte holds 8 / planes units, lowest bits first. With planes 2, byte 3 holding 0x34
        // gives unit 13 with mask 1 and unit 14 with mask 3; its other two bit pairs are zero.
        for (int k = 0; k < 8 / planes; ++k) {
            const auto m = static_cast<uint8_t>(byte & mask);
            if (m != 0) {
                w.units.push_back({static_cast<uint16_t>(first / static_cast<std::size_t>(planes)), m});
                w.badPlanes += BadPlanes(m, planes);
            }
            first += static_cast<std::size_t>(planes);
            byte >>= planes;
        }
    }
    return w;
}

EccTable DecodeEccTable(std::span<const uint8_t> page, uint32_t totalBlocks) {
    EccTable t;
    // The signature is reported but does not stop the values from being read.
    t.signature =
        page.size() >= sizeof kSortEccText && std::memcmp(page.data(), kSortEccText, sizeof kSortEccText) == 0;
    // The loop ends at MAX_BLKNUM, which is flagged, or silently at the page end, so values can
    // hold fewer than totalBlocks entries.
    for (uint32_t block = 0; block < totalBlocks; ++block) {
        if (block >= MAX_BLKNUM) {
            t.blocksOverMax = true;
            break;
        }
        const std::size_t at = kSortEccBlockOffset + block;
        if (at >= page.size())
            break;
        const uint8_t v = page[at];
        t.values.push_back(v);
        t.highest = std::max(t.highest, v);
        ++t.histogram[v];
    }
    // Strict > keeps the lowest value on a tie, and value 0 may win. Counts {0:10, 3:10, 5:2} give
    // total 22, lowest 3, and mostFrequent 0 with count 10.
    for (int v = 0; v < 256; ++v) {
        const uint16_t n = t.histogram[static_cast<std::size_t>(v)];
        t.total += n;
        if (v > 0 && n > 0 && t.lowest == 0)
            t.lowest = static_cast<uint8_t>(v);
        if (n > t.mostFrequentCount) {
            t.mostFrequentCount = n;
            t.mostFrequent = static_cast<uint8_t>(v);
        }
    }
    return t;
}

std::vector<RawErrorRecord> WalkErrorRecords(std::span<const uint8_t> collected, std::size_t bytesCollected) {
    std::vector<RawErrorRecord> out;
    const std::size_t have = std::min(bytesCollected, collected.size());
    for (std::size_t at = 0; at + kErrorRawBytes <= have && out.size() < kErrorMaxRecords; at += kErrorRawBytes) {
        // A trailing piece shorter than a whole record is never decoded.
        if (collected[at] == kErrorRawEnd || collected[at + 7] == kErrorRawEnd)
            break;
        out.push_back(DecodeRawErrorRecord(collected.subspan(at).first<kErrorRawBytes>()));
    }
    return out;
}

// slc runs in step with records, so slc[i] belongs to records[i]. Bad planes are counted on a
// four-plane mask whatever planes is. A record whose type lies beyond the array is still listed
// but not counted.
DieErrors DieErrorRecords(std::span<const RawErrorRecord> raws, uint8_t tagBK, uint8_t tagCH, int bankCount,
                          int planes) {
    DieErrors d;
    for (const auto& r : raws) {
        if (r.chipBank != tagBK || r.channel != tagCH)
            continue;
        d.records.push_back(DecodeErrorRecord(r, bankCount, planes));
        d.slc.push_back(r.slc ? 1 : 0);
        if (r.errorType < d.badPlanesByType.size())
            d.badPlanesByType[r.errorType] += BadPlanes(r.planeMask, 4);
    }
    return d;
}
