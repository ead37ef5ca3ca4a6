#include "dialogs/recovery_ops.h"

#include "flashtables/sysfw_table_checks.h"
#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/ap_flash.h"
#include "records/ap_inistate.h"
#include "records/ap_param.h"
#include "records/fixed_text.h"
#include "zavuv/ap_instance.h"
#include "zavuv/code_pages.h"
#include "zavuv/erase_ops.h"
#include "zavuv/info_page.h"
#include "zavuv/loader_page_writer.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/side_pages.h"
#include "zavuv/str_printf.h"
#include "zavuv/text_helpers.h"
#include "zavuv/vendor_cmd.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace {

constexpr std::size_t kWorkBuffer = 128 * 1024;
constexpr uint16_t kInfoLogicalPage = 54;
constexpr uint16_t kNoBlock = 0xFFFF;

uint32_t SectorsPerPage() {
    return std::clamp<uint32_t>(AP_Flash.ucSectorPerPage, 1, 32);
}

std::size_t PageBytes() {
    return static_cast<std::size_t>(SectorsPerPage()) * 512;
}

uint8_t* MapOf(uint8_t port) {
    return &AP_Instance[port].bLoaderBlockMap[0][0];
}

// The first two set bits of a map byte as the port's loader-block numbers (0xFFFF: none).
void TakeBlocks(uint8_t port, uint8_t bits, std::array<uint16_t, 2>& blocks) {
    blocks = {kNoBlock, kNoBlock};
    int n = 0;
    for (uint16_t b = 0; b < 4 && n < 2; ++b)
        if ((bits >> b) & 1)
            blocks[static_cast<std::size_t>(n++)] = b;
    AP_Instance[port].wLoaderBlock[0] = blocks[0];
    AP_Instance[port].wLoaderBlock[1] = blocks[1];
}

// One code-block page read: good when the read, its status fetch and the status all pass.
bool ReadGoodPage(uint8_t port, uint8_t ch, uint8_t bank, uint16_t block, uint16_t page, std::span<uint8_t> buffer) {
    const PageClass pc = PageClassOf(page, SectorsPerPage());
    if (!VA_ReadPage(port, ch, bank, block, page, pc.eccMode, 1, buffer, pc.sectors, static_cast<uint8_t>(pc.sectors),
                     false))
        return false;
    uint8_t status = 0, extra = 0;
    if (VC_GDP_GetReturn(port, &status, &extra) != 1) {
        LogPrint("Read C:%d B:%d BK:%d Page:%d Sts Command Fail\n", ch, bank, block, page);
        return false;
    }
    if (status == 0) {
        LogPrint("Read C:%d B:%d BK:%d Page:%d Status Fail\n", ch, bank, block, page);
        return false;
    }
    LogPrint("Read C:%d B:%d BK:%d Page:%d Success\n", ch, bank, block, page);
    return true;
}

// Channels and banks the code-block map can address; beyond it a position is skipped.
bool InsideMap(int ch, int bank) {
    if (ch < 4 && bank < 8)
        return true;
    LogPrint("######### - Recovery: CH%d BK%d is outside the code-block map, skipped\n", ch, bank);
    return false;
}

// A page file of exactly one page into page (page.size() bytes); false when missing, of
// another size or no regular file (never waited on).
bool ReadPageFile(const std::string& path, std::span<uint8_t> page) {
    const platform::RegularFileRead read = platform::ReadRegularFile(path, page.size(), platform::ReadLinks::Follow);
    if (read.status != platform::RegularFileRead::Status::Read || read.text.size() != page.size())
        return false;
    std::memcpy(page.data(), read.text.data(), page.size());
    return true;
}

// The page files as the count read them, logical page j at j x page size. The download
// writes these bytes: a file that goes or changes once the code blocks are erased cannot put
// other bytes, or none, on the drive.
class SavedPages {
public:
    explicit SavedPages(std::size_t pageBytes) : pageBytes_(pageBytes), bytes_(pageBytes * kCodeBlockPages, 0) {}
    std::span<uint8_t> Page(int logical) {
        return std::span(bytes_).subspan(static_cast<std::size_t>(logical) * pageBytes_, pageBytes_);
    }

private:
    std::size_t pageBytes_;
    std::vector<uint8_t> bytes_;
};

std::string ParentWithSeparator(const std::string& file) {
    const std::size_t slash = file.find_last_of('/');
    return slash == std::string::npos ? std::string() : file.substr(0, slash + 1);
}

// The bound of a firmware file read whole by the check below: far above any image.
constexpr std::size_t kFirmwareFileMaxBytes = std::size_t{64} << 20;
// The bytes of an LDPC table its page takes.
constexpr std::size_t kLdpcTableBytes = 4096;

// A file the firmware change builds pages from, as the settings name it, the bytes its pages
// take and the most its pages can hold.
struct NeededFile {
    std::string label, path;
    uint64_t needBytes = 0;
    const char* needWhat = "";
    uint64_t maxBytes = UINT64_MAX;
    std::string maxWhat{};
};

// The dummy bin's pages run from the dummy start page the info page lays down to the last
// logical page of the code block: a file of more bytes would run past it; an empty one gives
// an entry the boot loader refuses.
NeededFile DummyBinNeeds(const std::string& path) {
    const uint32_t start = DummyBinStartPage();
    const uint64_t pagesLeft = start < kLoaderLogicalPages ? kLoaderLogicalPages - start : 0;
    const uint64_t perPageKB = AP_Flash.ucSectorPerPage / 2u;
    return {"dummy bin",
            path,
            1,
            "a dummy bin needs at least",
            pagesLeft * perPageKB * 1024,
            StrPrintf("its pages from the dummy start page %u to %d hold at most", start, kLoaderLogicalPages - 1)};
}

// The files a firmware change needs, as the settings name them when it starts: the LDPC
// tables, the firmware image files, the dummy bin when its pages are written; without its pages
// only the dummy bin's size goes into the info page (dummySizeOnly names the file then).
struct FirmwareChangeNeeds {
    NeededFile ldpc1, ldpc2;
    std::vector<NeededFile> images;
    std::optional<NeededFile> dummy;
    std::string dummySizeOnly;
};

FirmwareChangeNeeds NeedsOfFirmwareChange() {
    FirmwareChangeNeeds n;
    n.ldpc1 = {"LDPC table 1", std::string(settings::FieldText(AP_Param.sLDPCBin1)), kLdpcTableBytes,
               "its table takes"};
    n.ldpc2 = {"LDPC table 2", std::string(settings::FieldText(AP_Param.sLDPCBin2)), kLdpcTableBytes,
               "its table takes"};
    for (const CodeImageFile& f : CodeImageFiles())
        n.images.push_back({"firmware image", f.path, f.needBytes, "its code parts take"});
    const std::string dummy(settings::FieldText(AP_Param.sDummyBin));
    if (AP_INIState.bEnWriteDummyBin != 0)
        n.dummy = DummyBinNeeds(dummy);
    else if (AP_INIState.bEnWrite8KpageDummyBin != 0)
        n.dummySizeOnly = dummy;
    return n;
}

// The file read whole into bytes; why it cannot be used (after its name, in name) when it
// cannot be read or lacks bytes its pages take.
std::string ReadNeeded(const NeededFile& needed, std::string& name, std::vector<uint8_t>& bytes) {
    if (needed.path.empty()) {
        name = "the " + needed.label;
        return "has no file named";
    }
    const std::filesystem::path file = platform::ResolvePath(needed.path);
    name = file.string();
    const platform::RegularFileRead read =
        platform::ReadRegularFile(file, kFirmwareFileMaxBytes, platform::ReadLinks::Follow);
    if (read.status == platform::RegularFileRead::Status::Missing)
        return "does not exist";
    if (read.status != platform::RegularFileRead::Status::Read)
        return platform::NotReadText(read, kFirmwareFileMaxBytes);
    if (read.text.size() < needed.needBytes)
        return StrPrintf("holds %zu bytes; %s %llu", read.text.size(), needed.needWhat,
                         static_cast<unsigned long long>(needed.needBytes));
    if (read.text.size() > needed.maxBytes)
        return StrPrintf("holds %zu bytes; %s %llu", read.text.size(), needed.maxWhat.c_str(),
                         static_cast<unsigned long long>(needed.maxBytes));
    bytes.assign(read.text.begin(), read.text.end());
    return {};
}

struct FirmwareChangeRead {
    FirmwareChangeFiles files;
    std::string problem; // "<file> <why>" of the first file that cannot be used; empty: none
};

// Reads the files whole (no FIFO, none over the bound, links followed). File work only: it
// touches no record, so it may run off the window's thread.
FirmwareChangeRead ReadFirmwareChangeFiles(const FirmwareChangeNeeds& n) {
    FirmwareChangeRead r;
    std::vector<std::pair<const NeededFile*, std::vector<uint8_t>*>> order = {{&n.ldpc1, &r.files.ldpc1},
                                                                              {&n.ldpc2, &r.files.ldpc2}};
    r.files.images.resize(n.images.size());
    for (std::size_t k = 0; k < n.images.size(); ++k)
        order.emplace_back(&n.images[k], &r.files.images[k]);
    if (n.dummy)
        order.emplace_back(&*n.dummy, &r.files.dummy);
    for (const auto& [needed, into] : order) {
        std::string name;
        if (const std::string why = ReadNeeded(*needed, name, *into); !why.empty()) {
            r.problem = name + " " + why;
            r.files = {};
            return r;
        }
    }
    // A dummy bin that cannot be read counts 0 in the info page, as in a download.
    if (!n.dummySizeOnly.empty()) {
        std::string name;
        if (!ReadNeeded({"dummy bin", n.dummySizeOnly}, name, r.files.dummy).empty())
            r.files.dummy.clear();
    }
    return r;
}

// What the table check left in its buffer, in words.
std::string TableCheckFailure(std::span<const uint8_t> buffer) {
    uint32_t code = 0;
    std::memcpy(&code, buffer.data(), sizeof code);
    if (code == kSysTablesJumpFailed)
        return "the table check could not reach the system firmware";
    if (code == kSysTablesNoLoader)
        return "the table check found no loader page through the system firmware";
    return StrPrintf("the table check failed at loader page %u", static_cast<unsigned>(buffer[0]));
}

// Clears the recovery flag on every way out of a download.
struct RecoveryModeScope {
    explicit RecoveryModeScope(bool on) { AP_INIState.bRecoveryMode = on ? 1 : 0; }
    ~RecoveryModeScope() { AP_INIState.bRecoveryMode = 0; }
};

} // namespace

std::string RecoveryPageFileName(uint16_t physicalPage) {
    return StrPrintf("Recovery_CB_Page%02X.bin", physicalPage);
}

bool RecoveryFolderFits(const std::string& dir) {
    // The longest page file name: a four-digit page number.
    return dir.size() + RecoveryPageFileName(0xFFFF).size() <= kRecoveryPathLimit;
}

std::string BackupFolderName(const std::string& base, const std::tm& t, int port) {
    std::string dir = base;
    if (!dir.empty() && dir.back() != '/')
        dir += '/';
    return dir + StrPrintf("%02d%02d_%02d%02d%02d_Port%02d/", t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                           port + 1);
}

PageClass PageClassOf(uint16_t physicalPage, uint32_t sectorsPerPage) {
    if (physicalPage < 3)
        return {0, 16};
    return {1, sectorsPerPage};
}

bool WriteRecoveryFile(const std::string& name, std::span<const uint8_t> data) {
    return platform::WriteFileWhole(name, {reinterpret_cast<const char*>(data.data()), data.size()});
}

RecoveryInfo ReadRecoveryInfo(uint8_t port) {
    RecoveryInfo info;
    std::vector<uint8_t> buffer(kWorkBuffer, 0);
    const std::size_t pageBytes = PageBytes();
    const int channels = std::min<int>(AP_FlashSet.ucChannel, 4);
    const int banks = AP_FlashSet.ucBank * std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    const uint16_t page = wPageMap[kInfoLogicalPage];
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < banks && k < 16; ++k) {
            if (AP_INIState.b_die_2_cech_GDP[k * 4 + c] == 0xFF)
                continue;
            for (uint16_t b = 0; b < 4; ++b) {
                if (!ReadGoodPage(port, static_cast<uint8_t>(c), static_cast<uint8_t>(k), b, page, buffer))
                    continue;
                const uint8_t* p = buffer.data() + static_cast<std::size_t>(c) * pageBytes;
                auto text = [&](std::size_t from, std::size_t n, bool swap) {
                    std::vector<char> t(n + 1, 0);
                    std::memcpy(t.data(), p + from, n);
                    if (swap)
                        SwapBytePairs(std::span<char>(t.data(), n));
                    return std::string(t.data(), strnlen(t.data(), n));
                };
                info.found = true;
                info.serial = text(96 + 20, 20, true);
                info.firmware = text(96 + 46, 8, true);
                info.model = text(96 + 54, 40, true);
                info.fwInfo = text(720, 64, false);
                std::memcpy(MapOf(port), p + 972, kCodeBlockMapBytes);
                return info;
            }
        }
    return info;
}

RecoveryResult BackupCodeBlock(uint8_t port, const std::string& dir, const RecoveryHooks& hooks) {
    RecoveryResult r;
    if (!RecoveryFolderFits(dir)) {
        r.message = "Back Up Fail: the folder path is too long";
        return r;
    }
    std::vector<uint8_t> buffer(kWorkBuffer, 0);
    const std::size_t pageBytes = PageBytes();
    const AP_INIState_T& s = AP_INIState;
    std::array<uint16_t, 2> blocks{};
    for (int j = 0; j < kCodeBlockPages; ++j) {
        const uint16_t p = wPageMap[j];
        if (hooks.gauge)
            hooks.gauge(j * 100 / kCodeBlockPages);
        if (hooks.repaint)
            hooks.repaint();
        bool saved = false;
        for (int c = 0; c < s.MPChannel && !saved; ++c)
            for (int k = 0; k < s.MPBank && !saved; ++k) {
                if (!InsideMap(c, k))
                    continue;
                if (s.bUnbalance != 0 && s.bBank_Ch_Remap[c][k] == 0xFF)
                    continue;
                TakeBlocks(port, MapOf(port)[c * 8 + k], blocks);
                for (uint16_t block : blocks) {
                    if (block == kNoBlock)
                        continue;
                    if (!ReadGoodPage(port, static_cast<uint8_t>(c), static_cast<uint8_t>(k), block, p, buffer))
                        continue;
                    const std::string name = dir + RecoveryPageFileName(p);
                    if (!WriteRecoveryFile(
                            name, std::span(buffer).subspan(static_cast<std::size_t>(c) * pageBytes, pageBytes))) {
                        r.message = "Back Up Fail: cannot write " + name;
                        return r;
                    }
                    LogPrint("Read Page(%d) Pass \n", p);
                    saved = true;
                    break;
                }
            }
        if (!saved) {
            LogPrint("Read Page(%d) Fail \n", p);
            r.message = StrPrintf("Back Up Fail: page 0x%02X has no good copy", p);
            return r;
        }
    }
    if (!WriteRecoveryFile(dir + "Index.bin", std::span<const uint8_t>(MapOf(port), kCodeBlockMapBytes))) {
        r.message = "Back Up Fail: cannot write " + dir + "Index.bin";
        return r;
    }
    if (hooks.gauge)
        hooks.gauge(100);
    r.ok = true;
    r.message = "Back Up Done";
    return r;
}

bool ChangeFWtoCB(uint8_t port, std::span<uint8_t> buffer, uint16_t page, const FirmwareChangeFiles& files) {
    LogPrint("######### - [%d]ChangeFWtoCB   page %d \n", port + 1, page);
    switch (page) {
    case 0:
        LogPrint("Write Info Page\n");
        return VP_FillInfoPage(port, buffer, files.dummy.size());
    case 1:
        LogPrint("Write LDPC table (VP WriteLDPCPage)\n");
        return VP_WriteLDPCPageFrom(port, buffer, files.ldpc1, files.ldpc2);
    case 54:
        LogPrint("Write Codes\n");
        if (!VP_DownloadCodeToFlash(port, buffer, "", "", &files.images))
            return false;
        if (AP_INIState.bEnWriteDummyBin != 0) {
            LogPrint("write dummy bin page\n");
            return VP_WriteDummyBinPageFrom(port, buffer, files.dummy.size(), files.dummy);
        }
        return true;
    default:
        return true;
    }
}

namespace {

// Writes the saved page p into every copy the map names; false when a write failed.
bool RestorePage(uint8_t port, uint16_t p, std::span<const uint8_t> saved, std::span<uint8_t> buffer) {
    const std::size_t pageBytes = PageBytes();
    std::fill(buffer.begin(), buffer.end(), 0);
    std::copy(saved.begin(), saved.end(), buffer.begin());
    const int channels = AP_FlashSet.ucChannel;
    const int banks = AP_FlashSet.ucBank * std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    ReplicatePage(buffer, pageBytes, std::min(channels, 4));
    const PageClass pc = PageClassOf(p, SectorsPerPage());
    bool ok = true;
    for (int c = 0; c < channels; ++c)
        for (int k = 0; k < banks; ++k) {
            if (!InsideMap(c, k))
                continue;
            const uint8_t bits = MapOf(port)[c * 8 + k];
            if (bits == 0)
                continue;
            std::array<uint16_t, 2> blocks{};
            TakeBlocks(port, bits, blocks);
            for (uint16_t b : blocks) {
                if (b == kNoBlock)
                    continue;
                // The whole page goes out: the controller programs a page slot only once all of
                // it has arrived, so a 16-sector write of a longer page would program nothing.
                if (VA_WritePage(port, static_cast<uint8_t>(c), static_cast<uint8_t>(k), b, p, pc.eccMode, 1, buffer,
                                 SectorsPerPage(), static_cast<uint8_t>(SectorsPerPage()))) {
                    LogPrint("VA WritePage  Pass CH%d,BK%d,BLK%d,Page%d \n", c, k, b, p);
                } else {
                    LogPrint("VA_WritePage  Fail CH%d,BK%d,BLK%d,Page%d \n", c, k, b, p);
                    ok = false;
                }
            }
        }
    return ok;
}

} // namespace

RecoveryResult DownloadCodeBlock(uint8_t port, const std::string& indexFile, bool changeFw,
                                 const RecoveryHooks& hooks) {
    RecoveryResult r;
    const RecoveryModeScope mode(changeFw);
    auto gauge = [&](int v) {
        if (hooks.gauge)
            hooks.gauge(v);
        if (hooks.repaint)
            hooks.repaint();
    };
    gauge(0);
    const std::string dir = ParentWithSeparator(indexFile);
    if (indexFile.size() > kRecoveryPathLimit || !RecoveryFolderFits(dir)) {
        r.message = "Download Fail: the folder path is too long";
        return r;
    }
    std::vector<uint8_t> buffer(kWorkBuffer, 0);
    int count = 0;
    // At most the work buffer's 128 KB; only its first 32 bytes are the map.
    if (const platform::RegularFileRead index =
            platform::ReadRegularFile(indexFile, kWorkBuffer, platform::ReadLinks::Follow);
        index.status == platform::RegularFileRead::Status::Read && index.text.size() >= kCodeBlockMapBytes) {
        std::memcpy(MapOf(port), index.text.data(), kCodeBlockMapBytes);
        LogPrint("Get Index pass !\n");
        ++count;
    }
    if (count == 0)
        LogPrint("Read File fail \n");
    SavedPages saved(PageBytes());
    for (int j = 0; j < kCodeBlockPages; ++j) {
        const uint16_t p = wPageMap[j];
        gauge(j * 100 / kCodeBlockPages);
        if (ReadPageFile(dir + RecoveryPageFileName(p), saved.Page(j))) {
            platform::SleepMs(200);
            LogPrint("Get Page 0x%02x pass !\n", p);
            ++count;
        } else {
            LogPrint("Read %d page File fail \n", p);
        }
    }
    gauge(100);
    LogPrint("PageCount %d pass !\n", count);
    // The firmware change builds its pages from the station's files: each is read whole here,
    // before the erase, and the pages are built from these bytes; what happens to the files
    // afterwards changes nothing written.
    FirmwareChangeRead firmware;
    if (count == kCodeBlockPages + 1 && changeFw) {
        const FirmwareChangeNeeds needs = NeedsOfFirmwareChange();
        const auto read = [&] { firmware = ReadFirmwareChangeFiles(needs); };
        if (hooks.aside)
            hooks.aside(read);
        else
            read();
        if (!firmware.problem.empty())
            LogPrint("######### - Change SYS FW: %s; nothing was written\n", firmware.problem.c_str());
    }
    const bool unreadable = !firmware.problem.empty();
    // Once the code blocks are touched, a failure says where the pages to write back are.
    const std::string kept = StrPrintf("; the backup in %s is kept", dir.empty() ? "the working folder" : dir.c_str()) +
                             (changeFw ? ": write it back without Change SYS FW" : "");
    bool written = true;
    if (count == kCodeBlockPages + 1 && !unreadable) {
        if (!ClearCodeBlock(port, 0, 0)) {
            LogPrint("######### - ClearCodeBlock fail\n");
            r.message = "Download Fail: erasing the code blocks failed; the code blocks may be partly erased" + kept;
            return r;
        }
        // From here on no file is read: every page comes from what the count read.
        if (!changeFw) {
            LogPrint("Load Backup Bin \n");
            for (int l = 0; l < kCodeBlockPages; ++l) {
                gauge(l * 100 / kCodeBlockPages);
                written = RestorePage(port, wPageMap[l], saved.Page(l), buffer) && written;
            }
        } else {
            LogPrint("Change FW Bin \n");
            for (int l = 0; l < kCodeBlockPages; ++l) {
                const uint16_t p = wPageMap[l];
                gauge(l * 100 / kCodeBlockPages);
                if (p >= 3 && p <= 53) {
                    written = RestorePage(port, p, saved.Page(l), buffer) && written;
                    continue;
                }
                if (p == 54) {
                    // The drive keeps its own parameter block and IDENTIFY under the new firmware.
                    std::fill(buffer.begin(), buffer.end(), 0);
                    const std::span<const uint8_t> info = saved.Page(l);
                    std::copy(info.begin(), info.end(), buffer.begin());
                    AP_Instance_T& inst = AP_Instance[port];
                    std::memcpy(inst.KeptFWDPD, buffer.data() + 944, sizeof inst.KeptFWDPD);
                    inst.hasKeptFWDPD = true;
                    std::memcpy(inst.RecoveryKeep, buffer.data() + 96, sizeof inst.RecoveryKeep);
                }
                std::fill(buffer.begin(), buffer.end(), 0);
                if (!ChangeFWtoCB(port, buffer, p, firmware.files))
                    written = false;
            }
        }
        gauge(100);
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    // The drive keeps its own IDENTIFY under what was written: its model need not be the
    // station's.
    if (VP_JumpToSystemOwnModel(port, buffer.data()) != 1)
        LogPrint("######### - Recovery: the drive did not return to its system firmware\n");
    gauge(100);
    LogPrint(" m_RawFileName = %s m_RawDirName = %s\n", indexFile.c_str(), dir.c_str());
    if (count != kCodeBlockPages + 1) {
        r.message = StrPrintf("Download Fail: %d of %d files found; nothing was written", count, kCodeBlockPages + 1);
        return r;
    }
    if (unreadable) {
        r.message = "Download Fail: " + firmware.problem + "; nothing was written";
        return r;
    }
    // From here the code blocks were erased and written: the drive is done only when it runs its
    // system firmware and that firmware finds its tables.
    if (!written) {
        r.message = "Download Fail: a page could not be written" + kept;
        return r;
    }
    if (VP_IsSystemMode(port) != kModeYes) {
        LogPrint("######### - Recovery: the drive does not run its system firmware\n");
        r.message = "Download Fail: the drive does not run its system firmware" + kept;
        return r;
    }
    std::fill(buffer.begin(), buffer.end(), 0);
    if (FW_CheckTables(port, buffer) != 1) {
        r.message = "Download Fail: " + TableCheckFailure(buffer) + kept;
        return r;
    }
    r.ok = true;
    r.message = "Download Done";
    return r;
}
