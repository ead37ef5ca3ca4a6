#pragma once
// Several simulated GDP drives on ports 0..n-1, a run host whose posted calls the test pumps
// on its own thread (the UI thread of the test), and a window that records what START did.
#include "mprun/run_controller.h"
#include "mprun/worker_registry.h"
#include "records/fixed_text.h"
#include "results/sort_results.h"
#include "sim/sim_images.h"
#include "support/temp_dir.h"
#include "zavuv/firmware_load.h"
#include "zavuv/loader_fixture.h"
#include "zavuv/port_buffers.h"
#include "zavuv/usb_topology_record.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace run_test {

using namespace loader_test;

class QueueHost : public RunHost {
public:
    void Post(std::function<void()> call) override {
        std::lock_guard lock(mutex_);
        calls_.push_back(std::move(call));
        cv_.notify_all();
    }
    void After(uint32_t ms, std::function<void()> call) override {
        delays.push_back(ms);
        Post(std::move(call));
    }
    // Runs posted calls until done() holds; false when nothing came for a long while.
    bool PumpUntil(const std::function<bool()>& done) {
        while (!done()) {
            std::unique_lock lock(mutex_);
            if (!cv_.wait_for(lock, std::chrono::seconds(60), [this] { return !calls_.empty(); }))
                return false;
            auto call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call();
        }
        return true;
    }
    // Runs the calls queued now and those they queue, without waiting for more.
    void Drain() {
        for (;;) {
            std::unique_lock lock(mutex_);
            if (calls_.empty())
                return;
            auto call = std::move(calls_.front());
            calls_.pop_front();
            lock.unlock();
            call();
        }
    }
    std::vector<uint32_t> delays;

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::function<void()>> calls_;
};

class RecordingWindow : public RunWindow {
public:
    void Lock() override {
        ++locks;
        stamp = lockStamp;
        locked = true;
    }
    void Restore() override {
        ++restores;
        locked = false;
    }
    void Show(const std::string& text) override {
        shown.push_back(text);
        if (onShow)
            onShow(text);
    }
    bool Ask(const std::string&, const std::string& text, bool) override {
        asked.push_back(text);
        return answer;
    }
    void ResetPortPanel(int port) override { reset.push_back(port); }
    void Redraw() override { ++redraws; }
    void SaveYield() override { ++yieldSaves; }
    void SaveSettings() override { ++saves; }
    void Quit() override { ++quits; }
    std::string RunStartTime() const override { return stamp; }
    void Animate(bool on) override { animation.push_back(on); }
    bool SaveCounters(const AP_INIState_T&) override { return saveCounters ? saveCounters() : true; }
    void ShowCounters() override { ++counterShows; }
    void ShowPreformatChoice(int item) override { preformatItems.push_back(item); }
    std::vector<int> preformatItems;
    std::function<void(const std::string&)> onShow; // the operator, while the box is open
    std::function<bool()> saveCounters;
    int counterShows = 0;
    std::string lockStamp, stamp; // what Lock stamps, what it stamped
    std::vector<bool> animation;
    int locks = 0, restores = 0, redraws = 0, yieldSaves = 0, saves = 0, quits = 0;
    bool locked = false, answer = true;
    std::vector<std::string> shown, asked;
    std::vector<int> reset;
};

class NullUi : public PortWorkerUi {
public:
    void Caption(int port, const std::string& text) override {
        if (onCaption)
            onCaption(port, text);
    }
    std::function<void(int port, const std::string& text)> onCaption; // on the worker's thread
    void Gauge(int port, int position) override {
        if (onGauge)
            onGauge(port, position);
    }
    std::function<void(int port, int position)> onGauge; // on the worker's thread
    void Identifiers(int, const std::string&, const std::string&) override {}
    void Message(int, const std::string&) override {}
};

class RunTest : public LoaderTest {
protected:
    static void SetUpTestSuite() { ASSERT_TRUE(AllocPortBuffers()); }
    static void TearDownTestSuite() { FreePortBuffers(); }
    RunTest() {
        // START reloads GDP into every drive: the image the start-up check would have read.
        const std::vector<uint8_t> gdp = sim::SyntheticFirmwareImage(kRamImageSize, "GDP_", "123456", 5);
        std::copy(gdp.begin(), gdp.end(), GdpImageBuffer().begin());
        AP_FlashSet.wPages = 768;
        controller.OnRunEnd([this] { ++ends; });
        inputs->mesLogRoot = mesRoot.path();
    }
    ~RunTest() override { bForceReloadGDP = false; }
    void AttachDrives(int n) {
        std::memset(gPortDevInfo, 0, sizeof gPortDevInfo);
        for (int p = 0; p < n; ++p) {
            sim::SimDriveConfig cfg;
            cfg.mode = sim::ControllerMode::Gdp;
            cfg.vendorTunnelEnabled = true;
            cfg.geometry.blocks = 64;
            cfg.front = sim::FrontEnd::SataBridge;
            const std::string name = "d" + std::to_string(p);
            drives.push_back(bus.Attach(name, cfg));
            AP_Instance[p].path = sim::SimBus::PathOf(name);
            AP_Instance[p].bUSBPath = 0;
            gPortDevInfo[p].nPortChipConnect = 1;
            request.selection.connected[static_cast<std::size_t>(p)] = true;
            request.selection.ticked[static_cast<std::size_t>(p)] = true;
        }
        request.plan.connectedCount = n;
    }
    void Tick(std::initializer_list<int> rows) {
        for (int r : rows) {
            AP_INIState.enTestItemIndex[r] = 1;
            inputs->ticked[static_cast<std::size_t>(r)] = true;
            ++inputs->tickedCount;
        }
    }
    // START, then the UI loop until its end event.
    bool Start() {
        request.plan.inputs = inputs;
        const int before = ends;
        controller.ExecuteButtonClick(request);
        return host.PumpUntil([&] { return ends > before; });
    }

    // Serial numbers "YW_000000001" and on, one per port, from the counter.
    static void NumberSerials() {
        settings::StoreText(AP_INIState.SerialNum_String, "YW_#########");
        settings::StoreText(AP_INIState.SerialNum, "000000001");
        settings::StoreText(AP_INIState.UID, "000000000");
        AP_INIState.iSNLength = 12;
        AP_INIState.bSNAutoInc = 1;
        AP_INIState.bSNDecimal = 1;
        AP_INIState.bUIDAutoInc = 1;
        AP_INIState.bUIDDecimal = 1;
        // The counters advance for runs that download; the workers here need not download.
        AP_INIState.enTestItemIndex[10] = 1;
    }
    // Serial numbers "SN1".. "SNn" from the ports' slots, so that each port's MES log has a
    // name of its own.
    void SlotSerials(int n) {
        AP_INIState.BarCodeInputMode = 2;
        for (int p = 0; p < n; ++p)
            request.plan.operatorSlots[static_cast<std::size_t>(p)].sn = "SN" + std::to_string(p + 1);
    }
    // The MES station logs the run left, by file name.
    std::map<std::string, std::string> MesLogs() const {
        std::map<std::string, std::string> logs;
        std::error_code ec;
        for (const auto& e : std::filesystem::directory_iterator(mesRoot / "MES_Log", ec)) {
            std::ifstream in(e.path(), std::ios::binary);
            std::ostringstream text;
            text << in.rdbuf();
            logs[e.path().filename().string()] = text.str();
        }
        return logs;
    }

    testsupport::TempDir mesRoot;
    std::vector<std::shared_ptr<sim::SimDrive>> drives;
    std::shared_ptr<RunInputs> inputs = std::make_shared<RunInputs>();
    StartRequest request;
    QueueHost host;
    RecordingWindow window;
    NullUi ui;
    WorkerRegistry registry;
    Dispatcher dispatcher{host, registry, nullptr, &ui, nullptr};
    RunController controller{window, host, dispatcher};
    int ends = 0;
};

} // namespace run_test
