#pragma once
// Whole runs on several simulated drives with faults injected when a worker reaches a chosen
// test item, a watchdog on each worker's own virtual time, and the run's files (daily log,
// result.ini, DRVSSD.log) in a temporary folder.
#include "mprun/port_run_fields.h"
#include "mprun/result_files_journal.h"
#include "mprun/run_fixture.h"
#include "mprun/run_result_files.h"
#include "mprun/yield_file.h"
#include "support/temp_dir.h"
#include "zavuv/error_code_table.h"

#include <map>
#include <sstream>

namespace fault_test {

using namespace run_test;

// Every thread keeps its own virtual time: a worker's waits move only its own clock, as
// workers that run side by side each see the wall clock move by their own waits. A worker's
// watchdog expires when its own time passes the armed time-out; the expiry is posted to the
// UI thread, where the window's timer would fire.
class WorkerTimeWatchdog : public platform::Clock, public WatchdogSink {
public:
    WorkerTimeWatchdog(WorkerRegistry& registry, RunHost& host) : registry_(registry), host_(host) {}
    uint64_t NowMs() override { return Own().now; }
    void WaitMs(uint32_t ms, const std::atomic<bool>* stop) override {
        if (stop != nullptr && stop->load())
            return;
        TimeLine& t = Own();
        t.now += ms;
        if (t.armed && !t.fired && t.now >= t.deadline) {
            t.fired = true;
            host_.Post([this, port = t.port, generation = t.generation] { Expire(port, generation); });
        }
    }
    // Called on the worker's own thread (its pre-checks and its end).
    void Arm(int port, uint64_t generation, uint32_t timeoutMs) override {
        TimeLine& t = Own();
        t.armed = true;
        t.fired = false;
        t.port = port;
        t.generation = generation;
        t.deadline = t.now + timeoutMs;
    }
    void Disarm(int, uint64_t) override { Own().armed = false; }
    std::vector<int> Expired() const {
        std::lock_guard lock(mutex_);
        return expired_;
    }

private:
    struct TimeLine {
        const void* owner = nullptr;
        uint64_t now = 0;
        bool armed = false, fired = false;
        int port = 0;
        uint64_t generation = 0, deadline = 0;
    };
    TimeLine& Own() {
        thread_local TimeLine line;
        if (line.owner != this) {
            line = {};
            line.owner = this;
            line.now = 1000;
        }
        return line;
    }
    void Expire(int port, uint64_t generation) {
        if (!registry_.Stop(port, generation, [port] { MarkWatchdogExpired(gPortDevInfo[port]); }))
            return;
        std::lock_guard lock(mutex_);
        expired_.push_back(port);
    }
    WorkerRegistry& registry_;
    RunHost& host_;
    mutable std::mutex mutex_;
    std::vector<int> expired_;
};

// The port panels of the run; when a port's worker shows the caption of a chosen item, that
// port's fault goes in, on the worker's thread, before the item's first request.
class FaultUi : public PortWorkerUi {
public:
    void At(int port, const std::string& caption, std::function<void()> inject) {
        std::lock_guard lock(mutex_);
        plans_[port] = {caption, std::move(inject)};
    }
    void Caption(int port, const std::string& text) override {
        std::function<void()> inject;
        {
            std::lock_guard lock(mutex_);
            auto it = plans_.find(port);
            if (it != plans_.end() && it->second.first == text) {
                inject = std::move(it->second.second);
                plans_.erase(it);
            }
        }
        if (inject)
            inject();
        if (onCaption)
            onCaption(port, text);
    }
    void Gauge(int, int) override {}
    void Identifiers(int, const std::string&, const std::string&) override {}
    void Message(int, const std::string&) override {}
    // Called on the worker's thread after each caption (the kill test's signal).
    std::function<void(int port, const std::string& text)> onCaption;

private:
    std::mutex mutex_;
    std::map<int, std::pair<std::string, std::function<void()>>> plans_;
};

// The window's end of run: the end redraw counts the yield from the port results (once per
// finished port run) and DRVSSD.log is written whole after it.
class YieldWindow : public RecordingWindow {
public:
    explicit YieldWindow(std::filesystem::path yieldFile) : yieldFile_(std::move(yieldFile)) {}
    void Redraw() override {
        RecordingWindow::Redraw();
        if (locked)
            return;
        for (int p = 0; p < kPortDevInfoCount; ++p) {
            PortDevInfo& rec = gPortDevInfo[p];
            if (rec.nPortChipConnect == 0)
                continue;
            if (const int32_t r = PortResult(rec); r == 1 || r == -1) {
                SetPortResult(rec, 0);
                ++AP_INIState.totalCount;
                AP_INIState.passCount += r == 1 ? 1 : 0;
            }
        }
    }
    void SaveYield() override {
        RecordingWindow::SaveYield();
        if (beforeYield)
            beforeYield();
        mprun::WriteYieldFile(
            yieldFile_, {static_cast<uint32_t>(AP_INIState.totalCount), static_cast<uint32_t>(AP_INIState.passCount)});
    }
    void SaveSettings() override {
        RecordingWindow::SaveSettings();
        if (saveSettings)
            saveSettings();
    }
    std::function<void()> beforeYield, saveSettings;

private:
    std::filesystem::path yieldFile_;
};

// The result files of the run, with a call just before they are written (the file phase).
class SignalledResultFiles : public RunResultWriter {
public:
    SignalledResultFiles(std::function<mprun::RunResultSettings()> settingsFor, mprun::DailyLogChoice& daily,
                         mprun::SnReuseList& reuse)
        : files(std::move(settingsFor), daily, reuse) {}
    void WriteRunResults(const std::vector<int>& ports, const std::string& runStartTime) override {
        if (beforeFiles)
            beforeFiles();
        files.WriteRunResults(ports, runStartTime);
    }
    RunResultFiles files;
    std::function<void()> beforeFiles;
};

inline std::string CodeOf(int row) {
    const ErrorCodeEntry& e = ErrorCodeTable[static_cast<std::size_t>(row)];
    return {e.code, strnlen(e.code, sizeof e.code)};
}

inline std::vector<std::string> SplitCrLf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t next = text.find("\r\n", at);
        if (next == std::string::npos) {
            lines.push_back(text.substr(at)); // a line without its end: the caller fails it
            break;
        }
        lines.push_back(text.substr(at, next - at));
        at = next + 2;
    }
    return lines;
}

inline std::vector<std::string> Cells(const std::string& line) {
    std::vector<std::string> cells;
    std::string cell;
    std::istringstream in(line);
    while (std::getline(in, cell, '\t'))
        cells.push_back(cell);
    return cells;
}

// The items a run ticks here, in the order the worker runs them (SORT mode runs them all on a
// fresh GDP drive): their captions and ErrorCodeTable rows.
struct Item {
    const char* caption;
    int row;
};
inline constexpr Item kRunItems[] = {
    {"Flash Module Test", 1},   {"Bus Interface Test", 3}, {"Flash Interface Test", 4}, {"Dram Test", 5},
    {"Erase Result Blocks", 7}, {"Erase All Blocks", 8},   {"Modify Device Info", 38},
};

// The fixture's GDP drives; drives of the MP run's geometry (200 blocks, no factory bad
// blocks); GDP drives whose flash starts the burn-in and sorting firmware.
enum class DriveKind { Gdp, Mp, SortingFirmware };

class FaultRunTest : public RunTest {
protected:
    FaultRunTest() {
        AP_INIState.bToolMode = 1;
        AP_INIState.bDRAM_DM_RATIO = 2;
        AP_INIState.bCheckFlashID = 1; // the module test compares every CE's flash ID
        AP_INIState.CheckFlashMask = 0x3F;
        const sim::SimGeometry geometry;
        std::copy(geometry.flashId.begin(), geometry.flashId.end(), AP_FwSet.FlashID);
        AP_INIState.bCheckSectorBuf = 1; // the interface test runs its diagnostics
        AP_INIState.bCheckNandReset = 1;
        AP_INIState.TimeOut = 300000;
        // Each drive a serial number of its own, and the WWN counter a read gives: a run that
        // writes them refuses an empty one.
        settings::StoreText(AP_INIState.SerialNum_String, "FT_#####");
        settings::StoreText(AP_INIState.SerialNum, "00001");
        settings::StoreText(AP_INIState.UID, "000000000");
        AP_INIState.iSNLength = 8;
        AP_INIState.bSNAutoInc = 1;
        AP_INIState.bSNDecimal = 1;
        std::filesystem::create_directories(logFolder);
        for (const Item& item : kRunItems) {
            Tick({item.row});
            columns.emplace_back(item.caption);
        }
    }
    // n drives on ports 0..n-1.
    void AttachFaultDrives(int n, DriveKind kind = DriveKind::Gdp) {
        AttachDrives(n);
        for (int p = 0; p < n; ++p) {
            std::snprintf(gPortDevInfo[p].sDevicePath, sizeof gPortDevInfo[p].sDevicePath, "/dev/sg%d", p + 2);
            if (kind == DriveKind::Gdp)
                continue;
            const std::string name = "d" + std::to_string(p);
            bus.Detach(name);
            sim::SimDriveConfig cfg;
            cfg.mode = sim::ControllerMode::Gdp;
            cfg.vendorTunnelEnabled = true;
            cfg.geometry.blocks = 64;
            if (kind == DriveKind::Mp) {
                cfg.geometry.blocks = kMpBlocks;
                cfg.geometry.pages = 128; // the page map's 128 entries
                cfg.factoryBadPerMille = 0;
            } else {
                cfg.flashFirmware = sim::ControllerMode::RdtSort;
            }
            auto drive = bus.Attach(name, cfg);
            if (kind == DriveKind::SortingFirmware)
                drive->SetSortStatus(8); // the pattern loaded
            drives[static_cast<std::size_t>(p)] = drive;
        }
        ports = n;
    }
    // MP mode with the loader-block items (Get Loader Block, Preformat, Download) and the
    // system firmware's items after them (Upload, R/W Test, Check Tables, Clear/Set SMART,
    // Set Max LBA, Modify Device Info): the settings the loader-block choice, the table engine and the
    // download need, the system firmware and LDPC files, on drives of 200 blocks.
    void UseMpItems() {
        AP_INIState.bToolMode = 0;
        for (int row : {7, 8}) {
            AP_INIState.enTestItemIndex[row] = 0;
            inputs->ticked[static_cast<std::size_t>(row)] = false;
            --inputs->tickedCount;
        }
        Tick({9, 10, 11, 12, 13, 41, 18});
        columns = {"Flash Module Test",
                   "Bus Interface Test",
                   "Flash Interface Test",
                   "Dram Test",
                   "Preformat",
                   "Download",
                   "Upload",
                   "R/W Test",
                   "Check Tables",
                   "Clear/Set SMART",
                   "Set Max LBA",
                   "Modify Device Info"};
        AP_INIState.SetMaxLBAValue = 0x100000; // below the drives' native max
        AP_INIState.EnResetSmart = 1;
        AP_INIState.MPBank = 2;
        AP_INIState.MPChannel = 2;
        AP_INIState.bCEMP_CB[0] = AP_INIState.bCEMP_CB[1] = 1;
        AP_INIState.bCHMP_CB[0] = AP_INIState.bCHMP_CB[1] = 1;
        UseTableEngineSettings(kMpBlocks);
        AP_FlashSet.wPages = 128;
        AP_FlashSet.wPageSize = 16; // KB, as the 32 sectors of a page
        std::snprintf(AP_INIState.ModelNum, sizeof AP_INIState.ModelNum, "%s",
                      sim::SimDriveConfig{}.systemModel.c_str());
        std::memcpy(AP_Flash.LoaderConfigSignature, kLoaderConfigSignature, sizeof kLoaderConfigSignature);
        // The system firmware the download writes, with its code map as the file check leaves it.
        const std::vector<uint8_t> image = sim::SyntheticSystemImage();
        testsupport::WriteFile(dir / "SYS.bin", std::string(image.begin(), image.end()));
        std::snprintf(AP_Param.sSysBin, sizeof AP_Param.sSysBin, "%s", (dir / "SYS.bin").c_str());
        AP_FwSet.bCodeCount = 2;
        uint32_t offset = sim::kSystemImageCodeStart;
        for (int i = 0; i < 2; ++i) {
            AP_FwSet.dwCodeFileOffset[i] = offset;
            AP_FwSet.dwLenth[i] = sim::kSystemImagePartBytes[i];
            offset += sim::kSystemImagePartBytes[i];
        }
        // The LDPC pages the download writes at logical pages 1 and 2, with their signatures.
        for (int page = 1; page <= 2; ++page) {
            std::string table(4096, static_cast<char>(0x60 + page));
            const std::string signature = "LDBK LDPC TABLE" + std::to_string(page);
            table.replace(0, signature.size(), signature);
            testsupport::WriteFile(dir / ("ldpc" + std::to_string(page) + ".bin"), table);
        }
        std::snprintf(AP_Param.sLDPCBin1, sizeof AP_Param.sLDPCBin1, "%s", (dir / "ldpc1.bin").c_str());
        std::snprintf(AP_Param.sLDPCBin2, sizeof AP_Param.sLDPCBin2, "%s", (dir / "ldpc2.bin").c_str());
        inputs->sysFwSize = static_cast<uint32_t>(image.size());
        inputs->firstBinSize = sim::kSystemImagePartBytes[0];
    }
    static constexpr uint16_t kMpBlocks = 200;
    // SORT mode with Check RDT FW and Sorting SATA Link in place of Modify Device Info (for
    // drives whose flash holds the burn-in and sorting firmware).
    void UseSortingFirmwareItems() {
        AP_INIState.enTestItemIndex[38] = 0;
        inputs->ticked[38] = false;
        --inputs->tickedCount;
        Tick({15, 14});
        columns = {"Flash Module Test",   "Bus Interface Test", "Flash Interface Test", "Dram Test",
                   "Erase Result Blocks", "Erase All Blocks",   "Check RDT FW",         "Sorting SATA Link"};
    }
    mprun::RunResultSettings ResultSettings() const {
        mprun::RunResultSettings r;
        r.logFolder = logFolder;
        r.programFolder = dir.path();
        r.enOutputAutoMPResult = true;
        r.itemColumns = columns;
        r.totalCount = static_cast<uint32_t>(AP_INIState.totalCount);
        r.passCount = static_cast<uint32_t>(AP_INIState.passCount);
        r.yieldFile = logFolder / "DRVSSD.log";
        r.journalFile = dir / mprun::kResultFilesJournal;
        r.connectedCount = ports;
        return r;
    }
    bool StartRun() {
        request.plan.inputs = inputs;
        const int before = runEnds;
        runController.ExecuteButtonClick(request);
        return host.PumpUntil([&] { return runEnds > before; });
    }
    std::string DailyLog() const { return testsupport::ReadFile(files.files.Outcome().dailyLogPath); }

    testsupport::TempDir dir;
    std::filesystem::path logFolder = dir / "log";
    std::vector<std::string> columns;
    int ports = 0;
    WorkerTimeWatchdog watchdog{registry, host};
    platform::ScopedClock workerClock{watchdog};
    FaultUi faults;
    YieldWindow yieldWindow{dir / "log" / "DRVSSD.log"};
    mprun::DailyLogChoice daily;
    mprun::SnReuseList reuse;
    SignalledResultFiles files{[this] { return ResultSettings(); }, daily, reuse};
    Dispatcher runDispatcher{host, registry, &watchdog, &faults, &files};
    RunController runController{yieldWindow, host, runDispatcher};
    int runEnds = 0;
    const bool endHook = [this] {
        runController.OnRunEnd([this] { ++runEnds; });
        return true;
    }();
};

} // namespace fault_test
