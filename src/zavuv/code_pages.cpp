/*
 * Builds the firmware code pages of the loader blocks, writes them, reads them back to compare,
 * and saves pages from the drive to files. ForEachCodePage walks the pages of the image files in
 * the tool mode in force and hands each one to a callback. The writer and both checks run
 * BuildCodePage on every page, so a page is patched the same way whether it is written or checked.
 * BuildCodePage keeps per-port state in gSortHead across the pages of a SORT bin, so those pages
 * must be built in file order from page 0. VP_DownloadCodeToFlash stores the next free logical
 * page as bDummyBinStartPage, where VP_WriteDummyBinPageFrom begins, so the download runs first.
 */
#include "zavuv/code_pages.h"

#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "zavuv/ap_instance.h"
#include "zavuv/die_location.h"
#include "zavuv/file_helpers.h"
#include "zavuv/firmware_load.h"
#include "zavuv/fwdpd_block.h"
#include "zavuv/identify_ops.h"
#include "zavuv/identity_marks.h"
#include "zavuv/info_page.h"
#include "zavuv/le_bytes.h"
#include "zavuv/loader_block.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/page_ops.h"
#include "zavuv/param_image.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Bytes of the scratch image PatchSortPage builds; a page's offset within its bin plus the page
// length must fit in it.
constexpr std::size_t kSortScratchBytes = 0x3C000;
// Pages of an RDT bin starting below this offset are patched too: with 16,384-byte pages, page 1
// (offset 16,384) lies below 24,576 and is patched, while page 2 (offset 32,768) is not.
constexpr std::size_t kSortHeadAreaBytes = std::size_t{24} * 1024;

// Per port: the bin being written began with an RDT head page (its head-area pages follow).
std::array<bool, kApPortCount> gSortHead{};

// True when the five bytes at offset 720 hold either system-firmware marker; a page shorter than
// 725 bytes never matches.
bool IsSystemHead(std::span<const uint8_t> page) {
    return page.size() >= 725 &&
           (std::memcmp(page.data() + 720, "ZQSSD", 5) == 0 || std::memcmp(page.data() + 720, "QHSSD", 5) == 0);
}
// The same test for an RDT bin's head page, at offset 768; pages shorter than 773 bytes never
// match.
bool IsRdtHead(std::span<const uint8_t> page) {
    return page.size() >= 773 &&
           (std::memcmp(page.data() + 768, "RDT_S", 5) == 0 || std::memcmp(page.data() + 768, "RDT_0", 5) == 0);
}

// The parameter area of an RDT image, patched through a scratch image so that areas reaching
// past one page land on the pages that hold them.
void PatchSortPage(uint8_t port, std::span<uint8_t> page, std::size_t imageOffset) {
    // The page goes into the zeroed scratch at its own offset in the bin, so the parameter writer
    // sees it where it sits in the file.
    std::vector<uint8_t> scratch(kSortScratchBytes, 0);
    std::memcpy(scratch.data() + imageOffset, page.data(), page.size());
    // Only the head page gets the 32-byte bank/channel remap table from the settings, placed
    // before the parameters are written.
    if (imageOffset == 0)
        std::memcpy(scratch.data() + kBankChRemapOffset, RunINIState().bBank_Ch_Remap, 32);
    Write_RDT_FW_DPD_Param(port, scratch);
    // Only this page's window is copied back; patched bytes that fall on other pages are left for
    // the calls that build those pages.
    std::memcpy(page.data(), scratch.data() + imageOffset, page.size());
}

// Saves the MP setting page to MPSetting.raw in the folder named by ToolPath, or in the program
// folder when ToolPath is empty; a write that does not succeed is only logged and the caller
// carries on.
void WriteMpSettingFile(std::span<const uint8_t> page) {
    const AP_INIState_T& s = RunINIState();
    const std::filesystem::path dir =
        s.ToolPath[0] ? platform::ResolvePath(settings::FieldText(s.ToolPath)) : platform::ProgramDir();
    const std::filesystem::path target = dir / "MPSetting.raw";
    LogPrint("MPSetting Path:%s\n", target.string().c_str());
    if (!platform::WriteFileWhole(target, {reinterpret_cast<const char*>(page.data()), page.size()}))
        LogPrint("######### - MPSetting.raw could not be written\n");
}

// Looks for one loader block whose page at physical page equals expected (one slot).
bool FindOnDrive(uint8_t port, std::span<const uint8_t> expected, uint16_t physical, const char* what) {
    // Tries each channel (at most 4) and bank (at most 8) that has a write location, and returns
    // true on the first read whose channel slot matches expected byte for byte. A mismatch is
    // logged with its first differing offset and the search goes on; false when no slot holds the
    // page.
    const AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    const std::size_t slot = PageSlotBytes();
    std::vector<uint8_t> read(slot * 4);
    for (uint8_t c = 0; c < std::min<uint8_t>(AP_FlashSet.ucChannel, 4); ++c)
        for (uint8_t e = 0; e < std::min<uint8_t>(AP_FlashSet.ucBank, 8); ++e) {
            const auto loc = SlotWriteLocation(s, c, e);
            if (!loc)
                continue;
            int taken = 0;
            // Only the first two blocks set in the slot's loader block map (bits 0 to 3) are
            // tried; a block skipped by the yield check still counts toward the two.
            for (uint16_t block = 0; block < 4 && taken < 2; ++block) {
                if (!(inst.bLoaderBlockMap[c][e] & (1u << block)))
                    continue;
                ++taken;
                if (!VP_PROC_CheckCodeblockYield(port, c, e, static_cast<uint8_t>(block)))
                    continue;
                if (DozLogOn(kDozLogDetail))
                    LogPrint("[%s] CheckPage ucCh = %02x,ucBank = %02x,wBlockNo = %02x,wPageNo = %02x \n", what,
                             loc->writeCh, loc->writeCe, block, physical);
                if (!VA_ReadPage(port, loc->writeCh, loc->writeCe, block, physical, 1, 0, read,
                                 AP_Flash.ucSectorPerPage, AP_Flash.ucSectorPerPage, false)) {
                    LogPrint("Read C:%d B:%d BLK:%d Page:%d Status Fail\n", loc->writeCh, loc->writeCe, block,
                             physical);
                    continue;
                }
                LogPrint("Read C:%d B:%d BLK:%d wPageNo = %02x Success\n", loc->writeCh, loc->writeCe, block, physical);
                // The read buffer holds one slot per channel; the page for this location starts at
                // its write channel's slot.
                const uint8_t* got = read.data() + loc->writeCh * slot;
                // expected must be at least one slot long; the callers pass buffer.first(slot).
                const auto diff =
                    std::mismatch(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(slot), got);
                if (diff.first == expected.begin() + static_cast<std::ptrdiff_t>(slot))
                    return true;
                const auto at = static_cast<std::size_t>(diff.first - expected.begin());
                LogPrint("######### - dwBufIndex = %04zx(16),%zu(10)\n", at, at);
                LogPrint("######### - Check Code Page Block Fail: %d(10), %x(16)\n", block, block);
                LogPrint("######### - Check Code Page Page Fail: %d(10), %x(16)\n", physical, physical);
            }
        }
    return false;
}

// Replicates the first slot for ucChannel channels, dumps that slot to a file named after the
// logical page in decimal and hex (logical 54 gives "CP_54 , 36.raw"), then writes one logical
// page.
bool WritePage(uint8_t port, std::span<uint8_t> buffer, int logical) {
    ReplicatePage(buffer, PageSlotBytes(), AP_FlashSet.ucChannel);
    char name[48];
    std::snprintf(name, sizeof name, "CP_%2.2d , %02x.raw", logical, logical);
    WriteDumpFile(name, buffer.data(), PageSlotBytes());
    return WriteLogicalPage(port, logical, 1, buffer, AP_Flash.ucSectorPerPage);
}

// Opens the resolved path for binary reading; an empty path gives nullptr without any open
// attempt, and every nullptr result is logged.
std::FILE* OpenBin(std::string_view pathText) {
    const std::string path = platform::ResolvePath(pathText).string();
    std::FILE* f = pathText.empty() ? nullptr : std::fopen(path.c_str(), "rb");
    if (!f)
        LogPrint("open bin file '%s' fail", path.c_str());
    return f;
}

// Closes the held file, if any, when the holder leaves scope.
struct FileCloser {
    std::FILE* f;
    ~FileCloser() {
        if (f)
            std::fclose(f);
    }
};

// Where the code pages of one image file come from: the file the settings name, read page by
// page as the pages are built, or its bytes read before (no file is opened then).
class ImageSource {
public:
    // A file is opened only when no bytes were given; Open reports whether either source is
    // usable.
    ImageSource(std::string_view path, const std::vector<uint8_t>* bytes) : bytes_(bytes) {
        if (bytes_ == nullptr)
            file_.f = OpenBin(path);
    }
    ImageSource(const ImageSource&) = delete;
    ImageSource& operator=(const ImageSource&) = delete;
    bool Open() const { return bytes_ != nullptr || file_.f != nullptr; }
    // path must be the one given to the constructor, since the file's length is looked up by that
    // path rather than from the open handle.
    uint64_t Size(std::string_view path) const {
        return bytes_ != nullptr ? bytes_->size() : GetFileLength(platform::ResolvePath(path));
    }
    // With bytes only the position moves; a position past their end makes Next return an empty
    // span.
    void Seek(uint64_t offset) {
        at_ = offset;
        if (bytes_ == nullptr)
            std::fseek(file_.f, static_cast<long>(offset), SEEK_SET);
    }
    // The next bytes of the image (up to count; fewer at its end).
    std::span<const uint8_t> Next(std::size_t count) {
        // The span points into bytes_ or into read_, so it stays valid only until the next call.
        if (bytes_ != nullptr) {
            const std::size_t from = static_cast<std::size_t>(std::min<uint64_t>(at_, bytes_->size()));
            const std::size_t n = std::min(count, bytes_->size() - from);
            at_ += n;
            return std::span(*bytes_).subspan(from, n);
        }
        // read_ shrinks to the bytes fread delivered, so the last page of a file comes back short
        // and a read past the end comes back empty.
        read_.resize(count);
        read_.resize(std::fread(read_.data(), 1, count, file_.f));
        return read_;
    }

private:
    const std::vector<uint8_t>* bytes_;
    FileCloser file_{nullptr};
    // Advanced only when reading from bytes; file reads rely on the FILE position.
    uint64_t at_ = 0;
    std::vector<uint8_t> read_;
};

// The bytes of image k of images (nullptr: the file is read); false when images lacks it.
bool ImageAt(const CodeImageBytes* images, int k, const std::vector<uint8_t>*& bytes) {
    // bytes starts null so that, with no images, every image is read from its file.
    bytes = nullptr;
    if (images == nullptr)
        return true;
    // An index past the end of images ends the walk with false instead of falling back to the
    // file.
    if (k >= static_cast<int>(images->size()))
        return false;
    bytes = &(*images)[static_cast<std::size_t>(k)];
    return true;
}

// Walks every code page of the mode: calls page(logical, data, pageInBin, bin) with the page's
// bytes of its file (images: the files' bytes read before, in CodeImageFiles' order).
template <class PageFn> bool ForEachCodePage(uint8_t port, const CodeImageBytes* images, PageFn&& fn) {
    const std::size_t slot = PageSlotBytes();
    AP_Instance_T& inst = AP_Instance[port];
    const std::vector<uint8_t>* bytes = nullptr;
    if (RunINIState().bToolMode == 0) {
        if (!ImageAt(images, 0, bytes))
            return false;
        // Code parts 1..count sit in the code map's entries 0..count-1 (the bin check's order).
        for (int k = 1; k <= AP_FwSet.bCodeCount && k <= kMaxCodeParts; ++k) {
            const int m = k - 1;
            // A fresh source per code part, so the file is reopened and sought for each part.
            ImageSource image(settings::FieldText(AP_Param.sSysBin), bytes);
            if (!image.Open())
                return false;
            image.Seek(AP_FwSet.dwCodeFileOffset[m]);
            uint32_t remaining = AP_FwSet.dwLenth[m];
            const uint16_t first = inst.wCodeFirstPage[static_cast<std::size_t>(m)];
            const uint16_t pages = inst.wCodePageCount[static_cast<std::size_t>(m)];
            LogPrint("CodePart %d, PageNo = %d, RemainPage = %d,    >>>>> %d\n", k, first, pages, first + pages);
            for (uint16_t j = 0; j < pages; ++j) {
                // Each page takes up to one slot of the part's remaining length; once the length
                // is used up, further mapped pages get empty data, which BuildCodePage turns into
                // 0xAA pages.
                const std::size_t count = std::min<std::size_t>(slot, remaining);
                if (!fn(first + j, image.Next(count), j, k))
                    return false;
                remaining -= static_cast<uint32_t>(count);
            }
        }
        return true;
    }
    int P = kFirstCodePage;
    for (int k = 0; k < AP_Bins.ucNum && k < kMaxBins; ++k) {
        const std::string_view path = settings::FieldText(AP_Bins.sBinPath[k]);
        if (!ImageAt(images, k, bytes))
            return false;
        ImageSource image(path, bytes);
        if (!image.Open())
            return false;
        const uint64_t size = image.Size(path);
        // Pages round up: a 40,000-byte bin with 16,384-byte slots takes 3 pages, the last holding
        // 7,232 bytes.
        const auto pages = static_cast<int>((size + slot - 1) / slot);
        inst.gCodePageRange[static_cast<std::size_t>(k)] = {static_cast<uint16_t>(P), static_cast<uint16_t>(pages)};
        LogPrint("######### - wCodePartFirstPage  %d\n", P);
        LogPrint("######### - RemainPage(wCodePartPageLength)   %d\n", pages);
        uint64_t remaining = size;
        for (int j = 0; j < pages; ++j) {
            const auto count = static_cast<std::size_t>(std::min<uint64_t>(slot, remaining));
            // The page limit is checked before fn runs, so a bin that would reach
            // kLoaderLogicalPages writes nothing there and ends the walk.
            if (P + j >= kLoaderLogicalPages || !fn(P + j, image.Next(count), j, k))
                return false;
            remaining -= count;
        }
        P += pages;
    }
    return true;
}

} // namespace

// Fills the page with 0xCC, then lays out a 32-byte head: a 16-byte tag, 12 bytes of version text,
// the record length 11,703 little-endian at 28, 0x5A at 30 and the checksum at 31. The first
// 11,703 bytes of the run's settings record follow at kMpSettingHeadBytes, so page must hold at
// least kMpSettingPageBytes.
uint8_t BuildMpSettingPage(std::span<uint8_t> page) {
    const auto* record = reinterpret_cast<const uint8_t*>(&RunINIState());
    std::fill(page.begin(), page.end(), uint8_t{0xCC});
    std::memcpy(page.data(), "MP SETTING PAGE ", 16);
    std::memcpy(page.data() + 16, AP_OtSet.sDOZVer, 12);
    PutLe16(page, 28, 11703);
    page[30] = 0x5A;
    // Inclusive byte ranges of the record left out of the checksum.
    static constexpr std::pair<int, int> kSkip[] = {{5780, 5821},   {7993, 7998},   {8364, 8403},   {8408, 8409},
                                                    {8415, 9077},   {9098, 9105},   {9428, 10595},  {10792, 10798},
                                                    {10801, 10809}, {10814, 10825}, {10830, 10831}, {10833, 11702}};
    uint8_t sum = 0;
    // The checksum covers record bytes 4,726 to 11,702 outside kSkip.
    for (int i = 4726; i <= 11702; ++i) {
        bool skip = false;
        for (const auto& [from, to] : kSkip)
            skip = skip || (i >= from && i <= to);
        if (!skip)
            sum = static_cast<uint8_t>(sum + record[i]);
    }
    // The negated sum makes the covered bytes plus this byte add to 0 modulo 256: a sum of 0x37
    // stores 0xC9.
    page[31] = static_cast<uint8_t>(-sum);
    std::memcpy(page.data() + kMpSettingHeadBytes, record, 11703);
    return page[31];
}

bool BuildCodePage(uint8_t port, std::span<uint8_t> page, std::span<const uint8_t> data, int pageInBin,
                   std::string_view serial, std::string_view wwn, bool addChecksum, bool forCheck) {
    const std::size_t slot = PageSlotBytes();
    // Refuses an out-of-range port, a page buffer shorter than one slot, and a slot too short to
    // hold the system parameter area.
    if (port >= kApPortCount || page.size() < slot || slot < kSysParamAreaEnd)
        return false;
    AP_Instance_T& inst = AP_Instance[port];
    const AP_INIState_T& s = RunINIState();
    // Bytes past the end of data stay 0xAA, so a short last page is padded.
    std::fill_n(page.begin(), slot, uint8_t{0xAA});
    const std::size_t got = std::min(data.size(), slot);
    std::copy_n(data.begin(), got, page.begin());
    // Only whole 32-bit little-endian words of the copied bytes are summed: with 10 bytes, the
    // words at 0 and 4 count and the last 2 bytes do not.
    if (addChecksum)
        for (std::size_t w = 0; w + 4 <= got; w += 4)
            inst.dwCodeCheckSum += GetLe32(page, w);
    const std::span<uint8_t> p = page.first(slot);
    if (s.bToolMode == 0) {
        // In MP mode only a page carrying the system head marker is patched, wherever it falls in
        // the file; EnBinEraseBuild leaves even that page as read.
        if (s.EnBinEraseBuild || !IsSystemHead(p))
            return true;
        StorePortLogSerial(port, serial); // names the parameter block's log too
        // The kept block: in recovery mode always; in a download-only run when the keep
        // switch is set. The check rebuilds the page by the same rule as the writer.
        const bool keep = inst.hasKeptFWDPD && (s.bRecoveryMode || (IsDownloadOnlyRun() && s.bEnKeepFWDPD));
        if (keep)
            std::memcpy(p.data() + kFwDpdOffset, inst.KeptFWDPD, kFwDpdSize);
        else
            BuildFwDpdBlock(port, p);
        // Geometry, timing and the identify data (with serial and wwn) are written into the head
        // page after its parameter block.
        PackSysPageGeometry(p);
        PackSysPageTiming(p);
        const std::string sn(serial), w(wwn);
        VA_WriteIdentifyData(port, p, true, sn.c_str(), w.c_str());
        // In recovery mode the kept 512 bytes replace the identify image at kIdentifyInHeadPageMp,
        // and no identity mark is set.
        if (s.bRecoveryMode)
            std::memcpy(p.data() + kIdentifyInHeadPageMp, inst.RecoveryKeep, 512);
        else if (!forCheck) // the head page goes out next, with the drive's identify image
            MarkIdentitySent(port, kMarkSerial | kMarkWwn);
        // The checks rebuild pages too (forCheck), so only the writer dumps the head page.
        if (!forCheck)
            WriteDumpFile("SysBinHead.raw", p.data(), slot);
        return true;
    }
    // Page 0 of a SORT bin decides for the port whether the bin is an RDT image; later pages read
    // that flag, so a bin's pages must be built in order.
    if (pageInBin == 0)
        gSortHead[port] = IsRdtHead(p);
    if (!gSortHead[port])
        return true;
    // The page's offset in its bin, which also places it in the scratch image.
    const std::size_t offset = static_cast<std::size_t>(pageInBin) * slot;
    // The head page is always patched; other pages only inside the head area and only without
    // EnBinEraseBuild.
    if (pageInBin == 0 || (!s.EnBinEraseBuild && offset < kSortHeadAreaBytes)) {
        if (pageInBin > 0)
            LogPrint("SORT Modify code page , page%x\n", pageInBin);
        PatchSortPage(port, p, offset);
    }
    return true;
}

// Lists the files ForEachCodePage reads, in its order, so callers can read them before writing and
// pass their bytes as images.
std::vector<CodeImageFile> CodeImageFiles() {
    std::vector<CodeImageFile> files;
    if (RunINIState().bToolMode == 0) {
        CodeImageFile sys{std::string(settings::FieldText(AP_Param.sSysBin)), 0};
        // needBytes is the furthest end of any code part: parts at 0x1000 with 0x8000 bytes and at
        // 0x20000 with 0x4000 bytes give 0x24000.
        for (int m = 0; m < AP_FwSet.bCodeCount && m < kMaxCodeParts; ++m)
            sys.needBytes =
                std::max<uint64_t>(sys.needBytes, uint64_t{AP_FwSet.dwCodeFileOffset[m]} + AP_FwSet.dwLenth[m]);
        files.push_back(std::move(sys));
        return files;
    }
    for (int k = 0; k < AP_Bins.ucNum && k < kMaxBins; ++k)
        files.push_back({std::string(settings::FieldText(AP_Bins.sBinPath[k])), 0});
    return files;
}

bool VP_DownloadCodeToFlash(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn,
                            const CodeImageBytes* images) {
    const std::size_t slot = PageSlotBytes();
    // The buffer must hold one slot per channel, counting at least one channel.
    if (port >= kApPortCount || slot == 0 || buffer.size() < slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1))
        return false;
    LogPrint("####################################### - FW code       DownloadCodeToFlash\n");
    AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const bool mp = s.bToolMode == 0;
    if (mp)
        LogPrint("AP_FwSet.bCodeCount = %d \n", AP_FwSet.bCodeCount);
    // P ends as one past the highest logical page written, which becomes the MP setting page and
    // then the dummy start page.
    int P = kFirstCodePage;
    int lastBin = -1;
    inst.dwCodeCheckSum = 0;
    const bool ok = ForEachCodePage(port, images, [&](int logical, std::span<const uint8_t> data, int j, int bin) {
        if (!mp && bin != lastBin)
            inst.dwCodeCheckSum = 0; // from 0 for each SORT bin
        lastBin = bin;
        if (!mp)
            LogPrint("######### - Write code page - 0x%04X  , %d(10)\n", wPageMap[logical], wPageMap[logical]);
        // The checksum takes code part 1 in MP mode and bin 0 in SORT mode; the walk stops when
        // WritePage returns false.
        BuildCodePage(port, buffer, data, j, serial, wwn, mp ? bin == 1 : bin == 0, false);
        P = std::max(P, logical + 1);
        return WritePage(port, buffer, logical);
    });
    // SORT mode ends after its bins; MP mode goes on with code-bank, MP setting and dummy pages.
    if (!mp || !ok)
        return ok;

    // Each code-bank entry writes one page, or two when bEnWrite8KpageDummyBin is set, from the
    // system file at dwBinCodeOffset plus i slots to wFirstPage plus i; if the file cannot be
    // opened the page goes out as zeros.
    if (s.bEnCodeBank) {
        LogPrint("Write Code Bank\n");
        LogPrint("Bin File Code Bank Count = %d\n", AP_FwSet.bCodeBankCount);
        for (int b = 0; b < AP_FwSet.bCodeBankCount && b < kSysBinCodeMapEntries; ++b) {
            const SysBinCodeMap_T m = inst.SysBinCodeMap[static_cast<std::size_t>(b)];
            LogPrint("T__T######### SysBinCodeMap[%d].wFirstPage is 0x%08X\n", b, m.wFirstPage);
            LogPrint("T__T######### SysBinCodeMap[%d].wLastPage is 0x%08X\n", b, m.wLastPage);
            LogPrint("T__T######### SysBinCodeMap[%d].dwBinCodeOffset is 0x%08X\n", b, m.dwBinCodeOffset);
            const int count = s.bEnWrite8KpageDummyBin ? 2 : 1;
            for (int i = 0; i < count; ++i) {
                std::fill_n(buffer.begin(), slot, uint8_t{0});
                const std::vector<uint8_t>* bytes = nullptr;
                ImageAt(images, 0, bytes); // there: the code parts were written from it
                ImageSource image(settings::FieldText(AP_Param.sSysBin), bytes);
                if (image.Open()) {
                    image.Seek(m.dwBinCodeOffset + i * slot);
                    const std::span<const uint8_t> data = image.Next(slot);
                    std::copy(data.begin(), data.end(), buffer.begin());
                } else {
                    LogPrint("Read File fail \n");
                }
                // A 200 ms pause comes before each code-bank page write.
                platform::SleepMs(200);
                if (!WritePage(port, buffer, m.wFirstPage + i))
                    return false;
                P = std::max(P, m.wFirstPage + i + 1);
            }
        }
    }
    LogPrint(" Write MP setting Page \n");
    LogPrint("PageNo = %d\n", P);
    // The MP setting page takes page P and moves P on by one.
    if (s.EnSaveMPSetting) {
        LogPrint("Save MP setting page %d \n", P);
        if (!VP_WriteMPSettingPage(port, buffer, P))
            return false;
        ++P;
    }
    LogPrint("PageNo = %d\n", P);
    LogPrint("DummyBinStartPage = %d\n", inst.bDummyBinStartPage);
    if (s.bEnWrite8KpageDummyBin) {
        LogPrint(" Write dummy wordline\tstart PageNo = 0x%04X(16) \n", P);
        // bCBwritedummy 1 writes no filler, 2 fills pages P to 127 inclusive with 0xDD, and any
        // other value also writes none.
        if (s.bCBwritedummy == 1) {
            LogPrint("Don't write dummy\tafter FW bin \n");
        } else if (s.bCBwritedummy == 2) {
            LogPrint("Write dummy wordline\n");
            // std::min keeps the logged index inside wPageMap when P is already past 127.
            LogPrint("Start page : 0x%04X .End page : 0x%04X  \n", wPageMap[std::min(P, 127)], wPageMap[127]);
            for (int i = P; i <= 127; ++i) {
                std::fill_n(buffer.begin(), slot, uint8_t{0xDD});
                LogPrint("######### - Write dummy page to 0x7F - 0x%04X \n", wPageMap[i]);
                if (!WritePage(port, buffer, i))
                    return false;
            }
        }
    }
    // P is stored in both the instance and the settings; VP_WriteDummyBinPageFrom starts the dummy
    // bin there.
    inst.bDummyBinStartPage = static_cast<uint8_t>(P);
    s.bDummyBinStartPage = static_cast<uint8_t>(P);
    return true;
}

// Rebuilds each page from the files as the writer would (no checksum, no identity mark, no dump)
// and stops with false at the first page no slot of the drive holds.
bool VP_CheckFWCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn) {
    const std::size_t slot = PageSlotBytes();
    if (port >= kApPortCount || slot == 0 || buffer.size() < slot)
        return false;
    LogPrint("==============  CheckFWCodeFromFlash \n");
    LogPrint("AP_FwSet.bCodeCount = %d \n", AP_FwSet.bCodeCount);
    return ForEachCodePage(port, nullptr, [&](int logical, std::span<const uint8_t> data, int j, int) {
        BuildCodePage(port, buffer, data, j, serial, wwn, false, true);
        return FindOnDrive(port, buffer.first(slot), wPageMap[logical], "FW");
    });
}

// Unlike the firmware check, every page is checked and each miss is logged; the result is false
// when any page was missed or the walk itself stopped.
bool VP_CheckCodeFromFlash(uint8_t port, std::span<uint8_t> buffer, std::string_view serial, std::string_view wwn) {
    const std::size_t slot = PageSlotBytes();
    if (port >= kApPortCount || slot == 0 || buffer.size() < slot)
        return false;
    if (DozLogOn(kDozLogDetail))
        LogPrint("AP_Bins.ucNum = %d\n", AP_Bins.ucNum);
    bool all = true;
    const bool walked = ForEachCodePage(port, nullptr, [&](int logical, std::span<const uint8_t> data, int j, int) {
        LogPrint("######### - VP CheckCodeFromFlash - 0x%04X\n", wPageMap[logical]);
        BuildCodePage(port, buffer, data, j, serial, wwn, false, true);
        if (!FindOnDrive(port, buffer.first(slot), wPageMap[logical], "SORT")) {
            LogPrint("Fail - VP CheckCodeFromFlash page %d\n", logical);
            LogPrint("Fail - Read code page - 0x%04X\n", wPageMap[logical]);
            all = false;
        }
        return true;
    });
    return walked && all;
}

bool VP_WriteMPSettingPage(uint8_t port, std::span<uint8_t> buffer, int logicalPage) {
    const std::size_t slot = PageSlotBytes();
    if (slot == 0 || buffer.size() < slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1))
        return false;
    // At least 16,384 bytes, so the 11,735-byte page fits even when a flash page is smaller.
    std::vector<uint8_t> page(std::max<std::size_t>(16384, slot));
    const uint8_t sum = BuildMpSettingPage(page);
    LogPrint("VP WriteMPSettingPage pParamS-> checkSum : %02X\t, %02X  , checkSum %02X \n", page[30], page[31], sum);
    // Logs the first 48 bytes of the page, 16 per line.
    for (int line = 0; line < 3; ++line) {
        const uint8_t* b = page.data() + std::ptrdiff_t{16} * line;
        LogPrint("%08X - %02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x,%02x\n", 16 * line,
                 b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13], b[14], b[15]);
    }
    // The file copy is written before the flash write, whatever that write's outcome.
    WriteMpSettingFile(page);
    // With a slot smaller than kMpSettingPageBytes only the first slot bytes reach the flash; the
    // file gets the whole page buffer.
    if (slot < kMpSettingPageBytes)
        LogPrint("Port(%d) MP setting page of %zu bytes cut to the page's %zu bytes\n", port + 1, kMpSettingPageBytes,
                 slot);
    std::memcpy(buffer.data(), page.data(), slot);
    ReplicatePage(buffer, slot, AP_FlashSet.ucChannel);
    LogPrint("WriteMPSettingPage\n");
    if (!WriteLogicalPage(port, logicalPage, 1, buffer, AP_Flash.ucSectorPerPage)) {
        LogPrint("VP DownloadToLoaderBlock Fail - WriteMPSettingPage\n");
        return false;
    }
    return true;
}

bool VP_WriteRawCodePage(uint8_t port, std::span<uint8_t> buffer, std::FILE* file, int logicalPage) {
    const std::size_t slot = PageSlotBytes();
    // The slot is zeroed first, so a short read at the end of the file leaves the rest of the page
    // zero; the read moves the caller's file position by the bytes read.
    std::fill_n(buffer.begin(), slot, uint8_t{0});
    const std::size_t got = std::fread(buffer.data(), 1, slot, file);
    (void)got;
    return WritePage(port, buffer, logicalPage);
}

bool VP_WriteDummyBinPage(uint8_t port, std::span<uint8_t> buffer) {
    const std::size_t slot = PageSlotBytes();
    if (port >= kApPortCount || slot == 0)
        return false;
    // The file is closed by FileCloser on every return.
    FileCloser file{OpenBin(settings::FieldText(AP_Param.sDummyBin))};
    if (!file.f)
        return false;
    // The length is taken by path; at most as many bytes as kLoaderLogicalPages pages hold are
    // read from the file's start.
    const uint64_t size = GetFileLength(platform::ResolvePath(settings::FieldText(AP_Param.sDummyBin)));
    // As much of the file as the pages up to the code block's end take.
    std::vector<uint8_t> head(static_cast<std::size_t>(std::min<uint64_t>(size, slot * kLoaderLogicalPages)));
    // head shrinks to what fread delivered.
    head.resize(std::fread(head.data(), 1, head.size(), file.f));
    return VP_WriteDummyBinPageFrom(port, buffer, size, head);
}

bool VP_WriteDummyBinPageFrom(uint8_t port, std::span<uint8_t> buffer, uint64_t fileBytes,
                              std::span<const uint8_t> head) {
    const std::size_t slot = PageSlotBytes();
    if (port >= kApPortCount || slot == 0 || buffer.size() < slot * std::max<std::size_t>(AP_FlashSet.ucChannel, 1))
        return false;
    AP_INIState_T& s = RunINIState();
    const AP_Instance_T& inst = AP_Instance[port];
    // The same count as the info page's entry 0.
    const uint32_t remain = DummyBinPages(fileBytes / 1024 + (fileBytes % 1024 != 0 ? 1 : 0));
    // Pages that carry file bytes; the pages after them are written as zeros.
    const uint64_t codePages = (fileBytes + slot - 1) / slot;
    // Starts at the page the code download left free.
    int page = inst.bDummyBinStartPage;
    if (DozLogOn(kDozLogDetail))
        LogPrint("######### WriteDummyBinPage - Start PageNo 0x%x      RemainPage %u       CodePageNum %llu\n", page,
                 remain, static_cast<unsigned long long>(codePages));
    for (uint32_t i = 0; i < remain; ++i, ++page) {
        // Reaching kLoaderLogicalPages before remain pages are written ends with false.
        if (page >= kLoaderLogicalPages)
            return false;
        std::fill_n(buffer.begin(), slot, uint8_t{0});
        if (i < codePages) {
            // from is clamped to head's length, so pages past the bytes read carry zeros.
            const std::size_t from = std::min<std::size_t>(static_cast<std::size_t>(i) * slot, head.size());
            const std::span<const uint8_t> data = head.subspan(from, std::min(slot, head.size() - from));
            std::copy(data.begin(), data.end(), buffer.begin());
        }
        if (DozLogOn(kDozLogDetail))
            LogPrint("######### - VP WriteDummyBinPage - 0x%04X\n", wPageMap[page]);
        if (!WritePage(port, buffer, page))
            return false;
    }
    const std::string_view binType(s.FlashUniName, strnlen(s.FlashUniName, 4));
    // For flash maker 2 or 5 with one of these three names, the filler stops after page 119.
    if ((AP_FlashSet.ucFlashMaker == 2 || AP_FlashSet.ucFlashMaker == 5) &&
        (binType == "BIC2" || binType == "BIC3" || binType == "BIC4"))
        s.WordLinePage = 119;
    LogPrint(" Write dummy wordline to 0x7F  start PageNo = 0x%04X(16) \n", page);
    if (s.bCBwritedummy == 1) {
        LogPrint("Don't write dummy\tafter FW bin \n");
    } else if (s.bCBwritedummy == 2) {
        LogPrint("Write dummy wordline\n");
        LogPrint("Start page : 0x%04X .End page : 0x%04X  \n", wPageMap[std::min(page, 127)], wPageMap[127]);
        for (; page <= 127; ++page) {
            std::fill_n(buffer.begin(), slot, uint8_t{0xDD});
            LogPrint("######### - Write dummy page to 0x7F - 0x%04X \n", wPageMap[page]);
            if (!WritePage(port, buffer, page))
                return false;
            // A nonzero WordLinePage ends the filler after that page is written; otherwise it runs
            // to 127.
            if (s.WordLinePage != 0 && page == s.WordLinePage)
                return true;
        }
    }
    return true;
}

// Loads the init block, reads loader pages 0 to 53 of up to two loader blocks into dump files,
// loads the init block again, then reads each SORT bin's page range from those blocks and saves
// one file per bin, block and channel.
bool VP_PROC_UploadProgram(uint8_t port, std::span<uint8_t> buffer) {
    LogPrint("######### - [%d]VP_PROC_UploadProgram\n", port);
    std::vector<uint8_t> init(kGdpInitBlockSize, 0);
    if (port >= kApPortCount || VP_LoadGDP(port, init, nullptr, 0) != 1)
        return false;
    // A bus mode of 1 becomes 2, and the bridge flag forces 1 whatever the mode was.
    if (gWorkingSataBusMode == 1)
        gWorkingSataBusMode = 2;
    if (gBridgeModeFlag)
        gWorkingSataBusMode = 1;
    const AP_INIState_T& s = RunINIState();
    AP_Instance_T& inst = AP_Instance[port];
    const std::size_t slot = PageSlotBytes();
    const uint8_t channels = std::min<uint8_t>(AP_FlashSet.ucChannel, 4);
    if (slot == 0 || channels == 0 || buffer.size() < slot * channels)
        return false;
    int P = kFirstCodePage;
    for (int k = 0; k < AP_Bins.ucNum && k < kMaxBins; ++k) {
        // A bin's range is its size in KB times two, divided by sectors per page and rounded up,
        // plus one page: 100 KB with 32 sectors per page gives (200+31)/32 = 7, then 8 pages.
        // Ranges follow each other from kFirstCodePage.
        const auto pages = static_cast<uint16_t>(
            (AP_Bins.dwBinSizeKB[k] * 2 + AP_Flash.ucSectorPerPage - 1) / AP_Flash.ucSectorPerPage + 1);
        inst.gCodePageRange[static_cast<std::size_t>(k)] = {static_cast<uint16_t>(P), pages};
        P += pages;
    }
    const uint16_t blocks[2] = {inst.wLoaderBlock[0], inst.wLoaderBlock[1]};
    const int blockCount = std::min<int>(inst.ucLoaderBlockNum, 2);
    for (int b = 0; b < blockCount; ++b)
        for (int i = 0; i <= 53; ++i) {
            // Pages 11 to 14 are skipped without remapping and page 23 without enKeepSmartInfo.
            if ((!AP_Flash.RemapEnable && i >= 11 && i <= 14) || (!s.enKeepSmartInfo && i == 23))
                continue;
            if (!VA_ReadPage(port, channels, 0, blocks[b], wPageMap[i], i == 0 ? 0 : 1, 0, buffer,
                             AP_Flash.ucSectorPerPage, AP_Flash.ucSectorPerPage, false))
                return false;
            char name[40];
            std::snprintf(name, sizeof name, "10_TPR_%2.2d_%2.2d.raw", b, i);
            WriteDumpFile(name, buffer.data(), slot * channels);
        }
    if (VP_LoadGDP(port, init, nullptr, 0) != 1)
        return false;
    for (int b = 0; b < blockCount; ++b)
        for (int k = 0; k < AP_Bins.ucNum && k < kMaxBins; ++k) {
            // Each channel's pages in one file, saved whole once every page was read.
            std::array<std::vector<uint8_t>, 4> pages;
            const auto range = inst.gCodePageRange[static_cast<std::size_t>(k)];
            // Pages at or past kLoaderLogicalPages are not read, so a range running past it is cut
            // short.
            for (uint16_t pg = 0; pg < range.count && range.first + pg < kLoaderLogicalPages; ++pg) {
                if (!VA_ReadPage(port, channels, 0, blocks[b], wPageMap[range.first + pg], 1, 0, buffer,
                                 AP_Flash.ucSectorPerPage, AP_Flash.ucSectorPerPage, false))
                    return false;
                for (uint8_t c = 0; c < channels; ++c)
                    pages[c].insert(pages[c].end(), buffer.begin() + c * slot, buffer.begin() + (c + 1) * slot);
            }
            for (uint8_t c = 0; c < channels; ++c) {
                char name[48];
                // The port in the name keeps parallel uploads apart.
                std::snprintf(name, sizeof name, "UP%2.2X%2.2X%2.2X_%02d.raw", k, blocks[b], c, port + 1);
                // A dump that cannot be written ends the upload with false. Bin 0, block 0x12,
                // channel 1 on port 0 is named "UP001201_01.raw".
                if (!WriteDumpFileLogged(name, pages[c].data(), pages[c].size()))
                    return false;
            }
        }
    return true;
}
