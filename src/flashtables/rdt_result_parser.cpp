/*
 * Parses two kinds of RDT result page, each recognised by a text signature at a fixed offset, into
 * bad-block records. Records go into the caller's list from pos on through ResultWriter. Both
 * parsers pass each bad unit to PutResultUnit, which treats the port's loader-block planes as good
 * and skips units with no bad plane left. Both then call MarkResultBlocks, which lists the result
 * block itself as bad and, for channel 0, bank 0, may add one record through MarkResultBlockBad.
 * count receives the number of records this call added.
 */
#include "flashtables/rdt_result_parser.h"

#include <cstring>

#include "flashtables/bad_list.h"
#include "flashtables/table_log.h"
#include "records/ap_rdt_param.h"
#include "tableformat/result_page_layout.h"
#include "tableformat/table_pages.h"
#include "zavuv/ap_instance.h"

namespace {

// Entries written from pos into one call's part of the list.
struct ResultWriter {
    // The whole list, the index where this call's records begin, and how many it has written so
    // far.
    std::span<BadBlockRec> list;
    std::size_t pos;
    uint16_t count = 0;

    // The last word of the list stays the terminating zero.
    bool Put(BadBlockRec rec) {
        // With a list of 10 words and pos 5, records go to indices 5 to 8 and index 9 stays zero;
        // the fifth Put fails. The empty test keeps size() - 1 from wrapping.
        if (list.empty() || pos + count >= list.size() - 1)
            return false;
        list[pos + count] = rec;
        ++count;
        return true;
    }
};

// Plane bits of a unit that hold one of the port's loader blocks.
uint8_t LoaderPlaneBits(int port, uint16_t unit, const TableGeometry& geo) {
    // A loader block maps to unit block / planes and plane block % planes; with 2 planes, block 5
    // sets plane bit 1 of unit 2.
    uint8_t bits = 0;
    for (uint16_t block : AP_Instance[port].wLoaderBlock)
        if (block / geo.ucPlanes == unit)
            bits |= static_cast<uint8_t>(1u << (block % geo.ucPlanes));
    return bits;
}

// Stores a bad unit of a result page unless only loader-block planes of it are bad.
void PutResultUnit(int port, int ch, int bk, uint16_t unit, uint8_t badPlanes, ResultWriter& out, _VectorInfo& vi) {
    const uint8_t all = AllPlanesMask(vi.geo);
    // The bitmap marks good planes: with all 0x0F, badPlanes 0x05 and no loader planes, bitmap is
    // 0x0A. Loader planes count as good, so a unit bad only on them gives bitmap == all and is
    // skipped.
    const auto bitmap = static_cast<uint8_t>(((all & ~badPlanes) | LoaderPlaneBits(port, unit, vi.geo)) & all);
    if (bitmap == all)
        return;
    const uint8_t planeByte = bitmap | kBadFlagEarlier;
    // When the list is full the record is dropped without a log line.
    if (!out.Put(MakeBadBlockRec(ChBankByte(ch, bk), planeByte, unit)))
        return;
    PFT_LOG(vi, "C:%d B:%d BU:%04X GID:%02X wPos=%d\n", ch, bk, unit, planeByte, int(out.pos + out.count - 1));
}

// The result block is bad, and for channel 0, bank 0 the block the RDT mark reader noted.
void MarkResultBlocks(int port, int ch, int bk, uint16_t blk, ResultWriter& out, _VectorInfo& vi) {
    // If this call already listed the result block's unit, its plane bit (the plane byte starts at
    // bit 16) is cleared in each such record. Otherwise a new record with only that plane bad is
    // added.
    const auto unit = static_cast<uint16_t>(blk / vi.geo.ucPlanes);
    const int plane = blk % vi.geo.ucPlanes;
    bool found = false;
    for (uint16_t i = 0; i < out.count; ++i) {
        BadBlockRec& rec = out.list[out.pos + i];
        if (BadRecUnit(rec) == unit) {
            rec &= ~(BadBlockRec(1u) << (16 + plane));
            found = true;
        }
    }
    if (!found) {
        const auto planeByte = static_cast<uint8_t>((AllPlanesMask(vi.geo) & ~(1u << plane)) | kBadFlagEarlier);
        const BadBlockRec rec = MakeBadBlockRec(ChBankByte(ch, bk), planeByte, unit);
        if (out.Put(rec))
            PFT_LOG(vi, "RDT BB BLK C:%d B:%d BU:%04X GID:%02X REC:%08X wPos:%d\n", ch, bk, unit, planeByte, rec,
                    int(out.pos + out.count - 1));
    }
    const AP_Instance_T& inst = AP_Instance[port];
    // Runs only with an inherit result, before the sort result was checked, and while pos lies
    // inside the list. MarkResultBlockBad gets the list from pos on, and a return of 1 counts one
    // more record.
    if (ch == 0 && bk == 0 && inst.bInheritRslt && !inst.bSortRsltChecked && out.pos < out.list.size() &&
        MarkResultBlockBad(out.list.subspan(out.pos), inst.wRDTRsltBlock, vi.geo) == 1)
        ++out.count;
}

// Out-of-range port, channel or bank makes the page a non-match, so nothing is written and count
// is left as it was.
bool ValidArgs(int port, int ch, int bk) {
    return port >= 0 && port < kApPortCount && ch >= 0 && ch < kTableChannels && bk >= 0 && bk < kTableSlots;
}

} // namespace

bool ParseRDTBadBlockPage(int port, int ch, int bk, uint16_t blk, std::span<const uint8_t> page,
                          std::span<BadBlockRec> list, std::size_t pos, uint16_t& count, _VectorInfo& vi) {
    ResultWriter out{list, pos};
    // The size test comes before the signature compare.
    const bool match = ValidArgs(port, ch, bk) && page.size() >= kSortBBEntryOffset &&
                       std::memcmp(page.data() + kSortBBTextOffset, kSortBBText, sizeof kSortBBText) == 0;
    if (match) {
        uint16_t n = LoadU16(page.data() + kSortBBCountOffset);
        PFT_LOG(vi, "Found RDT BB at C:%d B:%d BLK:%d Page:0, CNT:%02x\n", ch, bk, blk, n);
        LogPrint("Found RDT BB at C:%d B:%d BLK:%d Page:0, CNT:0x%02x\n", ch, bk, blk, n);
        // The stored count is cut so that no entry is read past the end of the page.
        const std::size_t fit = (page.size() - kSortBBEntryOffset) / kSortBBEntrySize;
        if (n > fit) {
            LogPrint("RDT BB C:%d B:%d CNT:%d cut to %d (page end)\n", ch, bk, n, int(fit));
            n = static_cast<uint16_t>(fit);
        }
        for (uint16_t i = 0; i < n; ++i) {
            const uint8_t* e = page.data() + kSortBBEntryOffset + std::size_t(i) * kSortBBEntrySize;
            PutResultUnit(port, ch, bk, LoadU16(e + kSortBBEntryUnit), e[kSortBBEntryPlanes], out, vi);
        }
        MarkResultBlocks(port, ch, bk, blk, out, vi);
        count = out.count;
    }
    PFT_LOG(vi, "C:%d B:%d RDT Count:%d\n", ch, bk, out.count);
    return match;
}

bool ParseRDTEccInfoPage(int port, int ch, int bk, uint16_t blk, std::span<const uint8_t> page,
                         std::span<BadBlockRec> list, std::size_t pos, uint16_t& count, _VectorInfo& vi) {
    ResultWriter out{list, pos};
    const bool match = ValidArgs(port, ch, bk) && page.size() >= kSortEccBlockOffset &&
                       std::memcmp(page.data() + kSortEccTextOffset, kSortEccText, sizeof kSortEccText) == 0;
    if (match) {
        PFT_LOG(vi, "Found ECC info page at C:%d B:%d BLK:%d\n", page[kSortEccByte8Offset], page[kSortEccByte9Offset],
                blk);
        LogPrint("==================================== Found ECC info page at C:%d B:%d ResultBLK:%d\n", ch, bk, blk);
        // One byte per block per CE, e.g. 4096 blocks, 2 dies per CE and 8 extended blocks give
        // 2056; the count is cut to the bytes left in the page.
        uint32_t total = uint32_t(vi.geo.wBlocks) / vi.geo.ucDiePerCE + vi.geo.wExtendBlock;
        LogPrint("wRDTTotalBlock:%d \n", int(total));
        const std::size_t fit = page.size() - kSortEccBlockOffset;
        if (total > fit) {
            LogPrint("ECC info C:%d B:%d blocks %d cut to %d (page end)\n", ch, bk, int(total), int(fit));
            total = static_cast<uint32_t>(fit);
        }
        const uint8_t threshold = AP_RDT_Param.SetRefineLDPCTh;
        const int planes = vi.geo.ucPlanes;
        uint32_t badBlocks = 0;
        // Blocks are grouped planes at a time into units; the block < total test handles a last
        // partial unit, and unit <= 0xFFFF keeps it a uint16_t.
        for (uint32_t unit = 0; unit * planes < total && unit <= 0xFFFF; ++unit) {
            uint8_t badPlanes = 0;
            for (int p = 0; p < planes; ++p) {
                const uint32_t block = unit * planes + p;
                if (block < total && page[kSortEccBlockOffset + block] > threshold) {
                    ++badBlocks;
                    badPlanes |= static_cast<uint8_t>(1u << p);
                }
            }
            if (badPlanes)
                PutResultUnit(port, ch, bk, static_cast<uint16_t>(unit), badPlanes, out, vi);
        }
        // badBlocks counts every block over the threshold, including loader planes PutResultUnit
        // later drops, so it can differ from the record count.
        LogPrint("wPos:0x%X    ,           TotalBBCount = %d \n", unsigned(out.count), int(badBlocks));
        MarkResultBlocks(port, ch, bk, blk, out, vi);
        count = out.count;
    }
    PFT_LOG(vi, "C:%d B:%d RDT Count:%d\n", ch, bk, out.count);
    LogPrint("C:%d B:%d RDT Count:%d\n", ch, bk, out.count);
    return match;
}
