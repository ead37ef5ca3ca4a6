// The worker from its entry to its first test item: refusals, watchdog, straps, GDP, chip
// revision, product line, temperature, inheritance and the sorting-result checks.
#include "mprun/port_run_fields.h"
#include "mprun/port_worker.h"
#include "mprun/port_worker_run.h"
#include "mprun/serial_numbers.h"
#include "mprun/table_info_page.h"
#include "mprun/worker_registry.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "platform/stop.h"
#include "records/fixed_text.h"
#include "records/records.h"
#include "records/switches.h"
#include "results/rdt_mark_result.h"
#include "results/save_all_sort_result.h"
#include "zavuv/ap_instance.h"
#include "zavuv/controller_ops.h"
#include "zavuv/firmware_load.h"
#include "zavuv/log.h"
#include "zavuv/mode_control.h"
#include "zavuv/page_ops.h"
#include "zavuv/text_helpers.h"
#include "zavuv/vendor_cmd.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint16_t kTablePage = 54; // MAX_TABLE_PAGE_NUMBER
constexpr int kRowKeepSmart = 81;
constexpr int kRowKeepEraseCount = 74;
constexpr int kRowSerialNumber = 27; // "Serial Number Fail"
constexpr int kRowWwn = 42;          // "WWN Fail"
constexpr int kRowSortResult = 97;

struct Found {
    TableInfoPage page;
    uint8_t ch = 0, ce = 0;
    uint16_t block = 0;
};

std::size_t SlotBytes() {
    return static_cast<std::size_t>(AP_Flash.ucSectorPerPage) * 512;
}

// Reads one logical page of (c, b, k) with its status; true when both succeeded.
bool ReadTablePage(WorkerRun& w, uint8_t c, uint8_t b, uint16_t k, uint16_t logical, bool logs) {
    const uint8_t spp = AP_Flash.ucSectorPerPage;
    if (!VA_ReadPage(w.port, c, b, k, wPageMap[logical], 1, 1, w.page, spp, spp, false)) {
        if (logs)
            LogPrint("Read pag command fail! \n");
        return false;
    }
    uint8_t status = 0;
    if (VC_GDP_GetReturn(w.port, &status, nullptr) != 1) {
        if (logs)
            LogPrint("Read C:%d B:%d Page:%x Sts Command Fail MAX_TABLE_PAGE_NUMBER\n", c, b, logical);
        return false;
    }
    if (status == 0) {
        if (logs)
            LogPrint("Read C:%d B:%d Page:%x Status Fail MAX_TABLE_PAGE_NUMBER\n", c, b, logical);
        return false;
    }
    return true;
}

// The scan of blocks 0-3 of every channel and CE for the firmware table information page.
Found ScanTablePage(WorkerRun& w) {
    Found f;
    const std::size_t slot = SlotBytes();
    for (uint8_t c = 0; c < AP_FlashSet.ucChannel && c < 4; ++c)
        for (uint8_t b = 0; b < AP_FlashSet.ucBank; ++b)
            for (uint16_t k = 0; k < 4; ++k) {
                if (!ReadTablePage(w, c, b, k, kTablePage, true))
                    continue;
                LogPrint("Read C:%d B:%d Page:%x Success\n", c, b, kTablePage);
                const std::size_t base = c * slot;
                if (base >= w.page.size())
                    continue;
                const std::span<const uint8_t> bytes =
                    std::span<const uint8_t>(w.page).subspan(base, std::min(slot, w.page.size() - base));
                TableInfoPage page = DecodeTableInfoPage(bytes);
                if (page.kind == TablePageKind::None)
                    continue;
                LogPrint(page.kind == TablePageKind::Sys ? "FW is SYS \n" : "FW is RDT \n");
                return {std::move(page), c, b, k};
            }
    return f;
}

bool StrapCheck(WorkerRun& w) {
    const StrapPins pins = ReadStrapPins(static_cast<uint8_t>(w.port));
    const int g6 = pins.gpio6, g7 = pins.gpio7, g15 = pins.gpio15, g16 = pins.gpio16;
    const int gpio = pins.value;
    LogPrint("#########Port(%d) bGpio=%d - GPIO 16:%d, GPIO 15:%d, GPIO 7:%d, GPIO 6:%d\n", w.port + 1, gpio, g16, g15,
             g7, g6);
    if (w.s.CheckGPIO != 0) {
        LogPrint("bGpio - %x ,AP_Flash.GPIO - %x \n", gpio, AP_Flash.GPIO);
        if (gpio != AP_Flash.GPIO) {
            w.strapMismatch = true;
            return false;
        }
    }
    if (gpio == 0xF)
        LogPrint("######### - SPI mode \n");
    return true;
}

bool ThermalOk(WorkerRun& w, uint8_t mode) {
    uint8_t answer[512] = {};
    if (VC_GDP_GetThermal(w.port, mode, answer, 1) == 2) {
        LogPrint("%s \n", "GetThermal Command fail !");
        return false;
    }
    // The reading feeds the drive's firmware parameter block and RDT pattern page.
    if (mode == 0)
        AP_Instance[w.port].wThermalTS = static_cast<uint16_t>(answer[0] | answer[1] << 8);
    return true;
}

// The first 16 characters of the WWN text replaced by wwn.
void ReplaceWwnDigits(std::string& burned, const std::string& wwn) {
    burned = wwn + (burned.size() > 16 ? burned.substr(16) : "");
}

// The port refuses a serial or WWN read from the drive's tables that is no text of its field:
// the drive is never written with it. The operator is told; the log shows what was read.
void RefuseReadValue(WorkerRun& w, int row, const std::string& text, const std::string& read) {
    LogPrint("%s (read: %s)\n", text.c_str(), read.c_str());
    if (w.ctx.ui != nullptr)
        w.ctx.ui->Message(w.ctx.port, text);
    w.FailWith(row);
}

// A serial read from the drive: printable ASCII, not only blanks. False: the port is refused
// (its bytes logged as hexadecimal digits).
bool SerialReadOk(WorkerRun& w, const std::string& serial) {
    if (ReadSerialIsText(serial))
        return true;
    std::string hex;
    char digits[4];
    for (unsigned char c : serial) {
        std::snprintf(digits, sizeof digits, "%02X ", c);
        hex += digits;
    }
    RefuseReadValue(w, kRowSerialNumber,
                    TrimBlanks(serial).empty() ? EmptySerialText(w.port) : InvalidSerialText(w.port), hex);
    return false;
}

// A WWN read from the drive: 16 hexadecimal digits, not all 0 (a WWN field left empty).
bool WwnReadOk(WorkerRun& w, const std::string& wwn) {
    if (ReadWwnIsSet(wwn))
        return true;
    RefuseReadValue(w, kRowWwn, EmptyWwnText(w.port), wwn);
    return false;
}

// Step 9.3-9.5 on the page found. False: a serial or WWN read is refused (the port failed).
bool Inherit(WorkerRun& w, const Found& f) {
    PortRunContext& ctx = w.ctx;
    const std::size_t base = f.ch * SlotBytes();
    const TableInfoPage& pg = f.page;
    const bool rdtSN = w.s.EnKeepRDTSN != 0, rdtWWN = w.s.EnKeepRDTWWN != 0;
    // Bytes 80 and 276 carry the serial and WWN on an RDT page only; on a system firmware's
    // page the identify image holds them, as the old-serial step reads it.
    const bool sys = pg.kind == TablePageKind::Sys;
    if (w.s.bSNInherit != 0 || rdtSN || rdtWWN) {
        if (!rdtSN && !rdtWWN) {
            LogPrint("######### - Port %d, SN = %.*s  \n", w.port + 1,
                     static_cast<int>(strnlen(w.s.SerialNum, sizeof w.s.SerialNum)), w.s.SerialNum);
            if (!SerialReadOk(w, pg.serial))
                return false;
            ctx.inheritSN = pg.serial;
            ctx.burnedSerialNum = ctx.inheritSN;
            LogPrint("######### - [inherit]Port %d, BurnedSerialNum = %s\t\n", w.port + 1, ctx.burnedSerialNum.c_str());
        }
        if (rdtSN) {
            const std::string& serial = sys ? pg.serial : pg.rdtSerial;
            if (!SerialReadOk(w, serial))
                return false;
            ctx.burnedSerialNum = serial;
            ctx.serialFromCounter = false; // the counter's planned number gives way to the drive's own
            LogPrint("######### - [EnKeepRDTSN]Port %d, BurnedSerialNum = %s\t\n", w.port + 1,
                     ctx.burnedSerialNum.c_str());
        }
        if (rdtWWN) {
            const std::string& wwn = sys ? pg.wwn : pg.rdtWwn;
            if (!WwnReadOk(w, wwn))
                return false;
            ReplaceWwnDigits(ctx.burnedWWN, wwn);
        }
        // The identify image's model and WWN, only when asked for, after the RDT page's WWN:
        // the model into this worker's own settings copy, the WWN into the port's record, where
        // the download's identify step takes them.
        if (w.s.bInheritIdentify != 0) {
            if (!WwnReadOk(w, pg.wwn))
                return false;
            ctx.inheritModel = pg.model;
            ctx.inheritWWN = pg.wwn;
            std::memset(w.s.ModelNum, 0, sizeof w.s.ModelNum);
            std::memcpy(w.s.ModelNum, ctx.inheritModel.data(), std::min<std::size_t>(40, ctx.inheritModel.size()));
            settings::StoreText(AP_Instance[w.port].sInheritWWN, ctx.inheritWWN);
            ReplaceWwnDigits(ctx.burnedWWN, ctx.inheritWWN);
            LogPrint("######### - [inherit]Port %d, Module = %s\t\n", w.port + 1, ctx.inheritModel.c_str());
            LogPrint("######### - [inherit]Port %d, WWN = %s  \n", w.port + 1, ctx.inheritWWN.c_str());
        }
    }
    AP_Instance_T& inst = AP_Instance[w.port];
    const std::size_t slot = SlotBytes();
    if (w.s.enKeepSmartInfo != 0) {
        inst.bSmartInfoKept = 0;
        inst.pSmartInfoBuf.assign(512, 0);
        w.ClearPage();
        if (ReadTablePage(w, f.ch, f.ce, f.block, 23, false)) {
            std::memcpy(inst.pSmartInfoBuf.data(), &w.page[base], 512);
            inst.bSmartInfoKept = 1;
        }
    }
    if (w.s.enKeepEraseCount != 0) {
        inst.bEraseCountKept = 0;
        inst.pEraseCountBuf.assign(std::max<std::size_t>(131072, 2 * slot), 0);
        w.ClearPage();
        if (!ReadTablePage(w, f.ch, f.ce, f.block, 24, false))
            return true;
        std::memcpy(inst.pEraseCountBuf.data(), &w.page[base], slot);
        w.ClearPage();
        const uint8_t spp = AP_Flash.ucSectorPerPage;
        if (!VA_ReadPage(w.port, f.ch, f.ce, f.block, wPageMap[25], 1, 1, w.page, spp, spp, false))
            return true;
        uint8_t status = 0;
        if (VC_GDP_GetReturn(w.port, &status, nullptr) == 1 && status != 0) {
            std::memcpy(inst.pEraseCountBuf.data() + slot, &w.page[base], slot);
            inst.bEraseCountKept = 1;
        }
        LogPrint("Keep EC  \n");
        // Each port's dump carries its port, so parallel workers never share a file.
        char name[64];
        std::snprintf(name, sizeof name, "pEraseCountBuf_%2.2d_%2.2d.raw", w.port + 1, 0);
        WriteDumpFile(name, inst.pEraseCountBuf.data(), 131072);
    }
    return true;
}

// The port's row of the program-wide result-block table, at once: the inheritance reads the
// drive's RDT summary from it, and only this port's worker writes the row.
void PublishResultBlocks(uint8_t port, const ResultBlockTable& table) {
    for (int c = 0; c < kResultChannels; ++c)
        for (int d = 0; d < kResultDieSlots; ++d) {
            const uint16_t block = table[static_cast<std::size_t>(c)][static_cast<std::size_t>(d)];
            LogPrint("wRsltBlk[%d][%d] = 0x %x", c, d, block);
            AP_RDT_Param.wRsltBlk[port][c][d] = block;
        }
}

void OldSerialNumber(WorkerRun& w) {
    w.ClearPage();
    const Found f = ScanTablePage(w);
    if (f.page.kind == TablePageKind::None)
        return;
    char(&old)[22] = AP_Instance[w.port].sOldSN;
    std::memset(old, 0, sizeof old);
    std::memcpy(old, f.page.serial.data(), std::min(f.page.serial.size(), sizeof old - 1));
    LogPrint("######### - [NURB LOG FORMAT]Port %d, Old SN = %s\t\n", w.port + 1, old);
}

void CustomerSortingDump(WorkerRun& w) {
    const std::string sn = platform::SafeFileNameComponent(w.ctx.burnedSerialNum);
    for (int e = 0; e < AP_FlashSet.ucBank; ++e)
        for (int c = 0; c < AP_FlashSet.ucChannel && c < 4; ++c) {
            w.ClearPage();
            bool found = false;
            const uint8_t spp = AP_Flash.ucSectorPerPage;
            for (uint16_t blk = 256; blk <= 260 && !found; ++blk) {
                if (!VA_ReadPageCh(w.port, static_cast<uint8_t>(c), static_cast<uint8_t>(e), blk, 0, 1, 1, w.page, spp,
                                   spp)) {
                    LogPrint("#########Port(%d) - AP_INIState.EnReadOrvexSortingResult - VA ReadPage fail!\n",
                             w.port + 1);
                    continue;
                }
                found = w.page[0] == 0x41 && w.page[1] == 0x2B;
            }
            if (!found)
                LogPrint("#########Port(%d) - No Orvex sorting result!\n", w.port + 1);
            char name[512];
            std::snprintf(name, sizeof name, "%s%s_%d_%d.raw", w.ctx.inputs->logPath.c_str(), sn.c_str(), c, e);
            WriteDumpFileLogged(name, w.page.data(), 65536);
        }
}

// The preformat's inheritance modes: every present die needs a result block.
bool InheritanceMode(WorkerRun& w) {
    PortRunContext& ctx = w.ctx;
    const bool rdt = w.s.enInheritRDT != 0, sorting = !rdt && w.s.enInheritSORTING != 0;
    const bool autoMode = !rdt && !sorting && w.s.enAutoInherit != 0;
    if (!rdt && !sorting && !autoMode) {
        ctx.rsltBlkInherit = false;
        return true;
    }
    w.ClearPage();
    ctx.rsltBlkInherit = ctx.rsltBlkInherit2 = true;
    if (!CheckSortingResult(w.port, ctx.rsltBlk)) {
        w.FailWith(kRowSortResult);
        LogPrint("[%d] - 1 - Check sorting result fail!\n", w.port + 1);
        ctx.mesSortFail = true;
        return false;
    }
    PublishResultBlocks(w.port, ctx.rsltBlk);
    const int dies = AP_FlashSet.ucBank * std::max<int>(AP_FlashSet.ucDiePerCE, 1);
    for (int c = 0; c < AP_FlashSet.ucChannel && c < kResultChannels; ++c)
        for (int d = 0; d < dies && d < kResultDieSlots; ++d) {
            if (!rdt && w.s.b_die_2_cech_GDP[d * 4 + c] == 0xFF)
                continue;
            const uint16_t block = ctx.rsltBlk[c][d];
            const auto detail = [&](uint8_t tag) {
                const uint8_t rec[3] = {tag, static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
                WriteDetailRecord(w.port, kRowSortResult, rec, sizeof rec);
            };
            if (block == 0) {
                ctx.rsltBlkInherit = ctx.rsltBlkInherit2 = false;
                w.FailWith(kRowSortResult);
                detail(0xE0);
                LogPrint("[%d] - 2 - Check sorting result fail!\n", w.port + 1);
                ctx.mesSortFail = true;
                return false;
            }
            LogPrint("Found BB C:%d,B:%d, BLK:0x%04X\n", c, d, block);
            if (rdt) {
                std::fill(w.mark.begin(), w.mark.end(), uint8_t{0});
                const int answer = VP_GetRDTMarkResult(w.port, w.mark, c, d, block);
                if (answer != 1) {
                    ctx.rsltBlkInherit = ctx.rsltBlkInherit2 = false;
                    w.FailWith(answer);
                    // A code past the table's rows keeps its number; the detail goes to row 97.
                    const uint8_t rec[3] = {0xE1, static_cast<uint8_t>(c), static_cast<uint8_t>(d)};
                    WriteDetailRecord(w.port, kRowSortResult, rec, sizeof rec);
                    ctx.mesSortFail = true;
                    return false;
                }
            }
        }
    return true;
}

// Whether the run saves the drive's results before it writes it (step 13): a Download in MP
// mode that inherits the sorting results and saves them.
bool SaveAllDue(WorkerRun& w) {
    return w.Ticked(10) && w.s.bToolMode != 1 && (w.s.enInheritSORTING || w.s.enAutoInherit) &&
           w.ctx.inputs->saveDiskResult;
}

// Steps 2 to 16; saveAllRan is set once the save-all of the drive's results has run.
bool PreChecks(WorkerRun& w, bool& saveAllRan) {
    PortRunContext& ctx = w.ctx;
    const bool sortMode = w.s.bToolMode == 1;
    // Step 2: the watchdog.
    if (ctx.watchdog != nullptr)
        ctx.watchdog->Arm(ctx.port, ctx.generation, w.s.TimeOut);
    ctx.mesSortFail = false;
    // Step 3: SPI straps in SORT mode.
    const int rsm = AP_RDT_Param.RunSortingMode;
    if (sortMode && (rsm == 6 || rsm == 14)) {
        if (!StrapCheck(w))
            return false;
        const bool spi =
            VA_GetGPIO(w.port, 6) && VA_GetGPIO(w.port, 7) && VA_GetGPIO(w.port, 15) && VA_GetGPIO(w.port, 16);
        if (spi) {
            const int loader = VP_IsLoaderMode(w.port);
            if (loader == 2 || (loader == 0 && VA_JumpToLoader(w.port, 3) != 1))
                return w.FailStep("JumpToLoader Fail");
        }
    }
    // Step 4: GDP.
    std::vector<uint8_t> init(kGdpInitBlockSize, 0);
    if (VP_LoadGDP(w.port, init, nullptr, 0) != 1) {
        // A drive that left the bus at its jump and was not back when the program spoke to it
        // again: the time-out row, with the wait it was given.
        if (std::string why = LoadGdpLeftBusWhy(); !why.empty()) {
            LogPrint("Port(%d) FAIL: %s\n", w.port + 1, why.c_str());
            w.ctx.endWhy = std::move(why);
            w.FailWith(kWatchdogErrorRow);
            return false;
        }
        return w.FailStep("LoadGDP Fail");
    }
    w.gdpLoaded = true;
    LogPrint("Port(%d) LoadGDP GDP Success ! \n", w.port + 1);
    // Step 5: straps again.
    if (!StrapCheck(w))
        return false;
    // Step 6: chip revision.
    uint8_t idBytes[4] = {};
    for (int i = 0; i < 4; ++i)
        VA_ReadReg(w.port, 0xFFFFFFF0u + static_cast<uint32_t>(i) * 4, &idBytes[i]);
    const int rev = ChipRevision(idBytes);
    if (rev >= 0)
        w.s.bChiprevision = static_cast<uint8_t>(rev);
    if ((rev == 0 || rev == 1) && std::strncmp(w.s.FlashUniName, "BIC", 3) == 0 && ctx.inputs->svnMajorVersion > 5) {
        char text[160];
        std::snprintf(text, sizeof text, "Please change Port(%d) Chip(%d) or FW version(%s)!", w.port + 1, rev,
                      FirmwareVersionText(ctx.inputs->sysFwVersion).c_str());
        if (ctx.ui != nullptr)
            ctx.ui->Message(ctx.port, text);
        return w.FailStep(text);
    }
    if (w.s.bChiprevision == 3 || w.s.ForceDisableDummyBin != 0) {
        w.s.bEnWriteDummyBin = 0;
        w.s.bEnWrite8KpageDummyBin = 0;
    }
    LogPrint("Port(%d) is A%d\t\n", w.port + 1, w.s.bChiprevision);
    // Step 7: product line.
    if (EnCheckefuse.load() != 0) {
        if (sortMode) {
            LogPrint("SORT Not Check EFUSE version \n");
        } else {
            if (!ThermalOk(w, 1))
                return w.FailStep("GetThermal Command fail");
            platform::SleepMs(200);
            uint8_t fuse = 0;
            VA_ReadReg(w.port, 0xF0013804u, &fuse);
            LogPrint("######### - Port(%d) is 0x%2.2X\t [QH(1) YW(0)] \n", w.port + 1, fuse);
            const int bit = fuse & 1;
            char text[96] = {};
            if (w.s.bChipMode == 0 && bit == 0)
                std::snprintf(text, sizeof text, "Please Use YW DOZ!,Port(%d)Err(0x%2.2X)", w.port + 1, bit);
            else if (w.s.bChipMode == 1 && bit == 1)
                std::snprintf(text, sizeof text, "Please Use QH DOZ!,Port(%d)Err(0x%2.2X)", w.port + 1, bit);
            if (text[0] != '\0') {
                LogPrint("%s \n", text);
                if (ctx.ui != nullptr)
                    ctx.ui->Message(ctx.port, text);
                return w.FailStep(text);
            }
        }
    }
    // Step 8: temperature.
    if (!ThermalOk(w, 0))
        return w.FailStep("GetThermal Command fail");
    w.Gauge(15);
    w.ClearPage();
    // Step 9: inheritance scan.
    const bool download = w.Ticked(10);
    if (download &&
        (w.s.bSNInherit || w.s.enKeepSmartInfo || w.s.enKeepEraseCount || w.s.EnKeepRDTSN || w.s.EnKeepRDTWWN)) {
        const Found f = ScanTablePage(w);
        if (f.page.kind != TablePageKind::None && !Inherit(w, f))
            return false;
    }
    // Step 10: the port panel.
    LogPrint("5??? ######### - Port %d, inheritWWN = %s , BurnedWWN = %s\t, UID WWN = %s\t\n", w.port + 1,
             ctx.inheritWWN.c_str(), ctx.burnedWWN.c_str(), w.s.UID);
    if (ctx.ui != nullptr)
        ctx.ui->Identifiers(ctx.port, ctx.burnedSerialNum,
                            "5" + std::string(w.s.OUI, strnlen(w.s.OUI, 8)) + ctx.burnedWWN);
    // A serial this run writes but its worker was to read from the drive's tables and did not
    // find: the drive is not written with an empty one.
    if (RunWritesSerial(w.s) && ctx.burnedSerialNum.empty()) {
        const std::string text = EmptySerialText(w.port);
        LogPrint("%s \n", text.c_str());
        if (ctx.ui != nullptr)
            ctx.ui->Message(ctx.port, text);
        w.FailWith(kRowSerialNumber);
        return false;
    }
    // Step 11: the ticked count.
    w.n = ctx.inputs->tickedCount;
    // Steps 12-13: old serial number and the result blocks for SORT inheritance.
    if (download && !sortMode) {
        OldSerialNumber(w);
        if (SaveAllDue(w)) {
            const bool scanned = CheckSortingResult(w.port, ctx.rsltBlk);
            if (!scanned)
                ctx.mesSortFail = true;
            PublishResultBlocks(w.port, ctx.rsltBlk);
            const char(&old)[22] = AP_Instance[w.port].sOldSN;
            SaveAllRequest rq;
            rq.port = w.port;
            rq.blocks = &ctx.rsltBlk;
            rq.oldSN = std::string_view(old, strnlen(old, sizeof old));
            rq.programDir = platform::ProgramDir();
            rq.scanFailed = !scanned;
            const SaveAllOutcome saved = SaveAllSortResult(rq);
            saveAllRan = true;
            if (saved.factoryNg)
                ctx.mesSortFail = true;
            // Results the drive did not give whole (a lost drive, a stopped run), or that could
            // not be kept (a folder or file that could not be written), are no RDT pass; the
            // port's own verdict is the run's.
            if (DriveLost(saved.drive) || saved.runStopped || saved.folderFailed) {
                LogPrint("Port(%d) RDT result counted as failed: %s\n", w.port + 1, saved.message.c_str());
                ctx.mesSortFail = true;
            }
            if (saved.folderFailed && ctx.ui != nullptr)
                ctx.ui->Message(ctx.port, saved.message);
            for (const DieNotRead& die : saved.unreadDies) {
                LogPrint("Port(%d) RDT result counted as failed: the verdict of %s was not read\n", w.port + 1,
                         die.die.c_str());
                ctx.mesSortFail = true;
            }
        }
    }
    // Steps 14-16: kept data, customer sorting dump, inheritance mode.
    if (!w.Ticked(9) || sortMode)
        return true;
    AP_Instance_T& inst = AP_Instance[w.port];
    if (w.s.enKeepSmartInfo && !inst.bSmartInfoKept) {
        w.FailWith(kRowKeepSmart);
        return false;
    }
    if (w.s.enKeepEraseCount && !inst.bEraseCountKept) {
        w.FailWith(kRowKeepEraseCount);
        return false;
    }
    if (w.s.EnReadOrvexSortingResult)
        CustomerSortingDump(w);
    return InheritanceMode(w);
}

} // namespace

bool RunPreChecks(WorkerRun& w) {
    const bool saveAllDue = SaveAllDue(w);
    bool saveAllRan = false;
    const bool ok = PreChecks(w, saveAllRan);
    // A stop (STOP, the watchdog, the program's close) that ended the run before its save-all
    // read the drive's results leaves no RDT verdict of the drive: that is no pass either.
    if (!ok && saveAllDue && !saveAllRan && platform::ThreadStopRequested()) {
        LogPrint("Port(%d) RDT result counted as failed: the run was stopped before its save-all read the results\n",
                 w.port + 1);
        w.ctx.mesSortFail = true;
    }
    return ok;
}
