#pragma once
// The state one worker shares between its pre-checks, its items and its end.
#include "mprun/port_run_context.h"

#include <cstdint>
#include <string>
#include <vector>

struct WorkerRun {
    explicit WorkerRun(PortRunContext& c) : ctx(c), s(*c.settings), port(static_cast<uint8_t>(c.port)) {}
    PortRunContext& ctx;
    AP_INIState_T& s;
    uint8_t port;
    bool failed = false;
    bool strapMismatch = false;
    bool entry6 = false;
    bool entry7 = false;
    int n = 0; // ticked count
    std::string ebLogName;
    int itemError = 0; // an item's own error row in place of its default (Check Tables: 48)
    // A pre-check that failed without a row of its own, in the log's words; the GDP program it
    // loaded, which the drive check after such a failure asks for.
    std::string failedStep;
    bool gdpLoaded = false;
    std::vector<uint8_t> page = std::vector<uint8_t>(131072, 0);
    std::vector<uint8_t> mark = std::vector<uint8_t>(131072, 0);
    std::vector<uint8_t> id = std::vector<uint8_t>(131072, 0);

    void Fail() { failed = true; }
    void FailWith(int row) {
        ctx.errorCode = row;
        ctx.failItem = row;
        failed = true;
    }
    // A pre-check failed without a row of its own: false, with the step named.
    bool FailStep(std::string step) {
        failedStep = std::move(step);
        return false;
    }
    void ClearPage() { std::fill(page.begin(), page.end(), uint8_t{0}); }
    void Caption(const std::string& text) const;
    void Gauge(int position);
    void PublishItems() const;
    bool Ticked(int index) const { return index >= 0 && index < kItemRows && s.enTestItemIndex[index] != 0; }
};

// False: the worker failed and goes to the end of the run.
bool RunPreChecks(WorkerRun& w);
void RunTestItems(WorkerRun& w);
void EndOfRun(WorkerRun& w);
// The run fields of the context written into the port record (under the port lock); final
// adds the result, serial number and WWN.
void WritePortRecord(const PortRunContext& ctx, bool final);
// The detail record of a failing row: the first 2048 bytes of the page buffer (or given bytes).
void WriteDetailRecord(int port, int row, const uint8_t* bytes, std::size_t length);
