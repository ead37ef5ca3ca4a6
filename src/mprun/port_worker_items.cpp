// The ticked test items of one port in their fixed order, each through one frame.
#include "flashtables/preformat.h"
#include "flashtables/sysfw_table_checks.h"
#include "flashtables/utility_vector_info.h"
#include "mprun/port_worker.h"
#include "mprun/port_worker_run.h"
#include "platform/clock.h"
#include "platform/paths.h"
#include "records/records.h"
#include "tableformat/doz_table_set.h"
#include "zavuv/check_power.h"
#include "zavuv/code_pages.h"
#include "zavuv/controller_ops.h"
#include "zavuv/controller_tests.h"
#include "zavuv/erase_ops.h"
#include "zavuv/flash_interface_test.h"
#include "zavuv/flash_module_check.h"
#include "zavuv/gdp_program.h"
#include "zavuv/identity_marks.h"
#include "zavuv/loader_block.h"
#include "zavuv/loader_download.h"
#include "zavuv/log.h"
#include "zavuv/max_address.h"
#include "zavuv/mode_control.h"
#include "zavuv/not_carried.h"
#include "zavuv/page_ops.h"
#include "zavuv/port_table_sets.h"
#include "zavuv/proc_wrappers.h"
#include "zavuv/sysfw_steps.h"
#include "zavuv/text_helpers.h"
#include "zavuv/vendor_cmd.h"

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

enum Mode { kMP, kSORT, kBoth };

constexpr TestItemInfo kItems[kTestItemCount] = {
    {1, "Flash Module Test", 1, 1, true},
    {2, "Bus Interface Test", 3, 3, true},
    {3, "Flash Interface Test", 4, 4, true},
    {4, "Dram Test", 5, 5, true},
    {5, "Get Loader Block", -1, 45, true},
    {6, "Preformat", 9, 9, true},
    {7, "Check Power", 6, 6, true},
    {8, "Erase Result Blocks", 7, 7, true},
    {9, "Erase All Blocks", 8, 8, true},
    {10, "Download", 10, 10, true},
    {11, "Check RDT FW", 15, 15, true},
    {12, "Sorting SATA Link", 14, 14, true},
    {13, "Upload", 11, 11, true},
    {14, "R/W Test", 12, 12, true},
    {15, "Check Tables", 13, 13, true},
    {16, "Clear/Set SMART", 41, 41, true},
    {17, "Set Max LBA", 18, 18, true},
    {18, "Modify Device Info", 38, 38, true},
};
constexpr Mode kModes[kTestItemCount] = {kBoth, kBoth, kBoth, kBoth, kBoth, kMP, kSORT, kSORT, kSORT,
                                         kBoth, kSORT, kSORT, kBoth, kMP,   kMP, kMP,   kBoth, kBoth};

// The RDT/SORT firmware's status poll: 1 pass, 0 fail. passOnOne: state 1 passes too.
bool PollSortStatus(WorkerRun& w, bool passOnOne) {
    int counter = 0;
    for (;;) {
        std::fill(w.page.begin(), w.page.begin() + 512, uint8_t{0});
        if (!VP_PROC_SORT_STATUS(w.port, w.page))
            return false;
        if (std::memcmp(w.page.data(), "SORT", 4) != 0) {
            LogPrint("VP PROC_SORT_STATUS return no log \n");
            return false;
        }
        const uint8_t state = w.page[4];
        if (state == 7) {
            LogPrint("Port(%d)-Load pattern Fail!\n", w.port + 1);
            return false;
        }
        if (state == 8 || (passOnOne && state == 1)) {
            LogPrint(passOnOne ? "Port(%d)-Load pattern Pass or RDT Running !\n" : "Port(%d)-Load pattern Pass!\n",
                     w.port + 1);
            return true;
        }
        if (state == 0) {
            LogPrint("RDT FW Init! %d\n", counter);
            ++counter;
            if (!platform::SleepMs(1000) || counter > 10)
                return false;
            continue;
        }
        // Other states are polled again after a short pause; the watchdog bounds the time.
        if (!platform::SleepMs(100))
            return false;
    }
}

// The EB log name: the first of SN_EB.txt, SN(0)_EB.txt, SN(1)_EB.txt, ... not yet present.
std::string EbLogName(const std::string& logPath, const std::string& sn) {
    const std::string safe = platform::SafeFileNameComponent(sn);
    std::string name = logPath + safe + "_EB.txt";
    std::error_code ec;
    for (int i = 0; std::filesystem::exists(name, ec); ++i)
        name = logPath + safe + "(" + std::to_string(i) + ")" + "_EB.txt";
    return name;
}

// The run configuration and firmware file record the download writes into the drive's
// information page (bytes 592 and 880), from this worker's own settings copy into its port's
// record: each port keeps its own, so a parallel worker never overwrites them.
void FillDownloadBlocks(WorkerRun& w) {
    const AP_INIState_T& s = w.s;
    AP_Instance_T& inst = AP_Instance[w.port];
    const uint8_t config[16] = {w.ctx.inputs->flashInterfaceType,
                                AP_FwSet.Set_Timingmode,
                                s.enEarlyBad,
                                s.enLaterToEarly,
                                s.enEraseReBuildBad,
                                s.enInheritRDT,
                                s.enInheritSORTING,
                                s.enAutoInherit,
                                s.bEnVirtualDieRaid,
                                s.bEnPureTLC,
                                s.bEnPureSLC,
                                s.bEnTurboMode,
                                AP_Flash.bOPCmdType,
                                s.bUnbalance,
                                s.bChipMode,
                                0};
    std::memcpy(inst.bRunConfig, config, sizeof config);
    const uint32_t size = w.ctx.inputs->sysFwSize;
    uint8_t* f = inst.bFileSizeRecord;
    std::memset(f, 0, sizeof inst.bFileSizeRecord);
    f[0] = static_cast<uint8_t>(size >> 24);
    f[1] = static_cast<uint8_t>(size >> 16);
    f[2] = static_cast<uint8_t>(size >> 8);
    f[3] = static_cast<uint8_t>(size);
    const uint32_t pageBytes = std::max<uint32_t>(AP_Flash.ucSectorPerPage, 1) * 512;
    f[4] = static_cast<uint8_t>((w.ctx.inputs->firstBinSize + pageBytes - 1) / pageBytes);
}

bool RunProcedure(WorkerRun& w, int number) {
    const uint8_t port = w.port;
    switch (number) {
    case 1:
        return VP_PROC_CheckFlashModule(port, w.page);
    case 2:
        return VP_PROC_BusInterfaceTest(port, std::span(w.page).first(kTestBufferBytes));
    case 3: {
        // The detail code (64-69) stays in the port record for the error dump and the panel.
        uint8_t detail = 0, cb = 0;
        w.ctx.errorDetail = 0;
        const bool ok = VP_PROC_FlashInterfaceTest(port, w.page, &detail, &cb, 0);
        w.ctx.errorDetail = detail;
        return ok;
    }
    case 4: {
        uint8_t detail = 0;
        return VP_PROC_DramInterfaceTest(port, w.page.data(), &detail);
    }
    case 6: {
        // The port's table logs of this drive are named with its serial from here on.
        StorePortLogSerial(port, w.ctx.burnedSerialNum);
        LogPrint("Preformat##################### enEraseReBuildBad =%d, enLaterToEarly =%d \n ", w.s.enEraseReBuildBad,
                 w.s.enLaterToEarly);
        // The tables go into the port's own set, which the Download item writes to the drive.
        w.ctx.errorDetail = 0;
        uint8_t code = 0;
        const bool ok = VP_PROC_Preformat(port, w.page, PortTableSet(port), w.s.enEraseReBuildBad != 0,
                                          w.s.enLaterToEarly != 0, false, 0, &code);
        if (code != 0)
            w.ctx.errorDetail = code;
        return ok;
    }
    case 7:
        return CheckPower(port) == 1;
    case 8: {
        uint8_t scratch = 0;
        std::vector<uint8_t> list(512, 0);
        VA_GDP_ScanRsltBlk(port, list.data(), &scratch);
        platform::SleepMs(100);
        std::memcpy(w.s.wSortRsltBlk, list.data(), sizeof w.s.wSortRsltBlk);
        const bool ok = VP_EraseResultBlocks(port);
        if (ok)
            LogPrint("Erase Result pass \n");
        return ok;
    }
    case 9: {
        auto tables = std::make_unique<DozTableSet>();
        uint8_t code = 0;
        const bool ok = VP_PROC_Preformat(port, w.page, *tables, true, false, false, 0, &code);
        if (code != 0)
            w.ctx.errorDetail = code; // not cleared first: an earlier detail stays when none is given
        if (ok)
            LogPrint("Erase all pass \n");
        return ok;
    }
    case 10: {
        FillDownloadBlocks(w);
        std::vector<uint8_t> buf(kDownloadBufferBytes, 0);
        if (w.s.bEnSDML_UI != 0 && VA_ReadFlashID(port, 0, 0, w.id.data(), 1, 0, 2))
            LogPrint("Change ID 4 to 1 Lun");
        const int answer =
            VP_PROC_DownloadProgram(port, buf, w.ctx.burnedSerialNum, 0, w.ctx.burnedWWN, w.ctx.psid, w.ebLogName, 0);
        std::copy(buf.begin(), buf.begin() + 2048, w.page.begin());
        return (answer & 0xFF) != 0;
    }
    case 13:
        return VP_PROC_UploadProgram(port, w.page);
    case 11: {
        if (VP_JumpToSorting(port, w.page.data()) != 1)
            return false;
        LogPrint("JumpToSorting pass \n");
        // A failed vendor enable after the jump fails the item with its error.
        if (!VP_EnableVendorCmd(port, true)) {
            LogPrint("JumpToSorting EnableVendorCmd Fail \n");
            return false;
        }
        w.Caption("RDT FW Mode");
        return PollSortStatus(w, false);
    }
    case 14: {
        LogPrint("GO RWT \n");
        const bool ok = FW_RWTest(port, std::span(w.page).first(kRWTestBufferBytes));
        if (!ok) {
            LogPrint("RW Test fail port(%d)\n", port + 1);
            w.ClearPage(); // the detail record of this item is all zeros
        }
        return ok;
    }
    case 15: {
        LogPrint("GO CT \n");
        FwBadCounts counts{};
        bool ok = FW_CheckTables(port, w.page) == 1 && VP_CheckBadBlockTables(port, w.page, counts) == 1;
        if (ok && (counts.EF | counts.PF | counts.UNC | counts.ECC) != 0) {
            // Tables intact but bad blocks counted: the header of the detail record.
            w.ClearPage();
            w.page[0] = 0xBB;
            std::memcpy(&w.page[1], &counts, sizeof counts);
            ok = false;
        }
        if (!ok) {
            LogPrint("Check Tables fail port(%d)\n", port + 1);
            w.itemError = w.page[0] == 0xBB ? 48 : 13;
        }
        return ok;
    }
    case 16: {
        LogPrint("OP_ClearSMART \n");
        const bool ok = FW_ClearSetSmart(port, std::span(w.page).first(512));
        if (!ok)
            LogPrint("Clear SMART fail port(%d)\n", port + 1);
        return ok;
    }
    case 17:
        // A bridge path carries no ATA command: the max-address wrappers send nothing there and
        // answer success, so the drive would keep its full capacity and read Pass.
        if (RefuseNotCarried(port, "Set Max LBA", {kCmdSetMaxAddress}))
            return false;
        return VP_SetNativeMaxAddress(port, w.page.data(), static_cast<uint32_t>(w.s.SetMaxLBAValue),
                                      static_cast<uint32_t>(w.s.SetMaxLBAValue >> 32));
    case 18: {
        // The device information (and the SMART clear before it) would go out with a zeroed
        // header on a bridge path and answer success: the drive would keep its serial and model.
        if (RefuseNotCarried(port, "Modify Device Info", {kCmdSetDeviceInfo}))
            return false;
        VP_JumpToSystem(port, w.page.data());
        // The whole block is built here, so nothing of the jump's reply goes to the drive.
        std::array<uint8_t, kDeviceInfoSize> info{};
        char sn[20] = {};
        std::memcpy(sn, w.ctx.burnedSerialNum.data(), std::min<std::size_t>(20, w.ctx.burnedSerialNum.size()));
        char model[40] = {};
        std::memcpy(model, w.s.ModelNum, std::min<std::size_t>(40, strnlen(w.s.ModelNum, sizeof w.s.ModelNum)));
        SwapBytePairs(std::span<char>(sn));
        SwapBytePairs(std::span<char>(model));
        std::memcpy(info.data(), sn, 20);
        std::memcpy(info.data() + 28, model, 40);
        VP_EnableVendorCmd(port, true);
        LogPrint("Clear SMART INFO\n");
        VC_SYS_ClearSmartAttr(port);
        MarkIdentitySent(port, kMarkSerial); // the device information carries the serial number
        return VC_SYS_SetDeviceInfo(port, 5, info) == 1;
    }
    default:
        return false;
    }
}

// Gate of item k (enTestItemIndex entry, with the extra conditions of some items).
bool Gate(const WorkerRun& w, const TestItemInfo& item, bool mp) {
    switch (item.number) {
    case 5:
        return (mp && w.Ticked(9)) || w.Ticked(10) || w.Ticked(11);
    case 7:
        return w.Ticked(6) && w.s.bEnCheckPower != 0;
    default:
        return w.Ticked(item.row);
    }
}

} // namespace

const TestItemInfo* TestItems() {
    return kItems;
}

void RunTestItems(WorkerRun& w) {
    PortRunContext& ctx = w.ctx;
    const bool mp = w.s.bToolMode == 0;
    for (int i = 0; i < kTestItemCount; ++i) {
        const TestItemInfo& item = kItems[i];
        const Mode mode = kModes[i];
        if ((mode == kMP && !mp) || (mode == kSORT && mp))
            continue;
        // Check Power exists only with its option; without it the status is left alone.
        if (item.number == 7 && w.s.bEnCheckPower == 0)
            continue;
        const bool gate = Gate(w, item, mp);
        if (item.number == 5) { // Get Loader Block: no status, no gauge step
            if (!gate)
                continue;
            w.Caption(item.caption);
            if (!mp || (w.Ticked(9) && ctx.inputs->preformatChoice == 2))
                if (!ClearCodeBlock(w.port, 0, 0))
                    LogPrint("######### - ClearCodeBlock fail\n");
            if (!w.failed) {
                w.ClearPage();
                std::vector<uint8_t> work(kLoaderWorkBufferSize, 0);
                if (VP_PROC_GetLoaderBlock(w.port, work) != 1) {
                    std::memcpy(w.page.data(), work.data(), std::min(work.size(), w.page.size()));
                    w.FailWith(item.errorRow);
                    WriteDetailRecord(w.port, item.errorRow, w.page.data(), 2048);
                }
            }
            if (w.failed)
                return;
            continue;
        }
        int& status = ctx.itemStatus[static_cast<std::size_t>(item.row)];
        // The EB log name is chosen before the status is set, also after a failure.
        if (item.number == 10 && gate)
            w.ebLogName = EbLogName(ctx.inputs->logPath, ctx.burnedSerialNum);
        if (!gate) {
            status = 0;
            continue;
        }
        if (item.number != 12)
            status = 2;
        w.PublishItems();
        bool ok = false;
        if (w.failed) {
            status = -1;
        } else {
            w.Caption(item.caption);
            if (item.number != 16 && item.number != 17)
                w.ClearPage();
            if (!item.built) {
                LogPrint("Port(%d) %s: not built in this program; the item fails\n", w.port + 1, item.caption);
            } else if (item.number == 12) {
                ok = VP_JumpToSorting(w.port, w.page.data()) == 1;
                if (ok) {
                    LogPrint("GO SortingSATALine \n");
                    VP_EnableVendorCmd(w.port, true);
                    w.Caption("Loading Sorting FW...");
                    ok = PollSortStatus(w, true);
                }
                if (ok) {
                    if (AP_RDT_Param.RDTStop != 0) {
                        ctx.rdtState = 4;
                    } else {
                        ctx.rdtState = 3;
                        ctx.rdtResult = 1;
                    }
                }
            } else {
                w.itemError = 0;
                TakeNotCarriedWhy(w.port); // nothing an earlier step left
                ok = RunProcedure(w, item.number);
                // A step refused on this port says which command its path does not carry.
                if (std::string why = TakeNotCarriedWhy(w.port); !ok && !why.empty())
                    ctx.endWhy = std::move(why);
            }
            if (ok) {
                status = 1;
            } else {
                const int error = w.itemError != 0 ? w.itemError : item.errorRow;
                w.FailWith(error);
                if (item.number != 12)
                    WriteDetailRecord(w.port, error, w.page.data(), 2048);
                status = -1;
            }
        }
        // Flash Module Test: a failure ends the run at once, without a gauge step.
        if (item.number == 1 && !ok)
            return;
        if (w.n > 0)
            w.Gauge(ctx.gauge + 100 / w.n);
    }
}
