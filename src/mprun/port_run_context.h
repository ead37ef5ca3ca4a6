#pragma once
// What one port's worker runs on and leaves behind: its own copy of the run settings (the
// chip revision, dummy-bin options, model number and result-block list it writes stay in
// it), the download parameter blocks, the values inherited from the drive, the MES log
// fields and the run fields it publishes to the port record at its end. Nothing here
// reaches the window's settings or MPTOOL.ini.
#include "records/ap_inistate.h"
#include "results/mes_station_log.h"
#include "results/sort_results.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>

class WorkerRegistry;
class WatchdogSink;

inline constexpr int kItemRows = 44; // ErrorCodeTable rows that can hold a test item's status
// Final states of a port (nExecuteStatus).
inline constexpr int kStateIdle = 0;
inline constexpr int kStatePass = 1;
inline constexpr int kStateRunning = 2;
inline constexpr int kStateStrapMismatch = 5;
inline constexpr int kStateIdentifyTimeout = 6;
inline constexpr int kStateSerialRange = 7;
inline constexpr int kStateFail = -1;

// What the worker shows on its port while it runs; the window posts it to the UI thread.
class PortWorkerUi {
public:
    virtual ~PortWorkerUi() = default;
    virtual void Caption(int port, const std::string& text) = 0;
    virtual void Gauge(int port, int position) = 0;
    virtual void Identifiers(int port, const std::string& serial, const std::string& wwn) = 0;
    // An operator refusal; the worker waits until it is acknowledged.
    virtual void Message(int port, const std::string& text) = 0;
};

// The run-wide inputs every worker reads (taken on the UI thread before the run).
struct RunInputs {
    std::array<bool, kItemRows> ticked{}; // FunCheckListBox check marks by ErrorCodeTable row
    int tickedCount = 0;                  // n: ticked entries of the list
    int preformatChoice = 0;              // PFormatRadioGroup item (2 = "Erase Search")
    std::string logPath;                  // the log folder, with its trailing separator
    std::string sysFwVersion;             // SysFwVersion, 18 characters
    int svnMajorVersion = 0;
    uint32_t sysFwSize = 0;           // SYS firmware file size (0 when missing)
    uint32_t firstBinSize = 0;        // size of the first firmware file of the bin list
    uint8_t flashInterfaceType = 0;   // FIComboBox item mapped to its value
    bool saveDiskResult = false;      // EnSaveDiskResult_CB
    std::filesystem::path mesLogRoot; // the folder holding MES_Log (empty: the program folder)
    std::string mesLogProblem;        // why no MES station log may be written (the station file)
};

struct PortRunContext {
    int port = 0;
    uint64_t generation = 0;
    bool forceReloadGDP = false;
    std::unique_ptr<AP_INIState_T> settings; // the worker's own copy, bound to its thread
    std::shared_ptr<const RunInputs> inputs;
    PortWorkerUi* ui = nullptr;
    WorkerRegistry* registry = nullptr;
    WatchdogSink* watchdog = nullptr;

    // Run fields, published to the port record at the end (and item statuses on the way).
    int executeStatus = kStateIdle; // as the dispatcher left it: 0, 6 or 7
    int result = 0;
    int errorCode = 0;
    uint32_t errorDetail = 0; // bErrorDetail: the flash interface test's or the preformat's detail code
    int failItem = 0;
    std::array<int, kItemRows> itemStatus{};
    std::string burnedSerialNum;
    // burnedSerialNum is the counter's number or a recycled one (not an operator's value nor
    // one read from the drive): the reuse list may take it back when the drive never got it.
    bool serialFromCounter = false;
    // burnedSerialNum is the counter's value that the lot wrote to all its drives it numbered
    // from the counter (no auto increase): never taken back.
    bool serialLotWide = false;
    std::string burnedWWN;
    std::string ppid;
    std::string psid;
    int rdtState = 0;
    int rdtResult = 0;

    // Inherited and kept values of the drive.
    std::string inheritSN;
    std::string inheritModel;
    std::string inheritWWN;
    bool rsltBlkInherit = false;
    bool rsltBlkInherit2 = false;
    bool mesSortFail = false;
    bool mesRunFail = false;
    uint8_t mesErrorCode = 0;
    // The port's MES station log was written: set by the worker at its end, or by the
    // dispatcher for a worker that the watchdog or Stop ended; read once the threads are joined.
    bool mesLogWritten = false;
    // The MES station log the worker left to the run's end (Copy Image ticked: the batch after
    // the run may still fail the port); written by the dispatcher once the batch has ended.
    std::optional<MesLogFields> mesLogLeft;
    // What the port's failure row does not say (the drive stopped answering or reset, the step
    // that failed without a row of its own): set by the worker at its end; empty: nothing.
    std::string endWhy;
    // The device events' number right after the worker's last command to its drive (0: not
    // reached): a drive pulled after it is no longer the one the run worked on.
    uint64_t lastCommandSeq = 0;
    ResultBlockTable rsltBlk{};
    int gauge = 0;
    bool copyToCome = false; // passed with Copy Image ticked: the gauge holds short of 100
};
