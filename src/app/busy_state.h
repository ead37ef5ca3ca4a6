#pragma once
// One answer to "is the station busy with a drive?": a run is active, a discovery pass is
// running, a run worker is still active, or an action holds a BusyScope (flash detection,
// engineering actions). While busy, the panel probes start nothing and a discovery pass
// waits for the release. UI thread only.
#include <functional>

struct BusyInputs {
    bool runInProgress = false;
    bool passInProgress = false;
    bool workerActive = false; // a run worker's exit code is still STILL_ACTIVE
};

// The predicate itself, from its inputs and the number of scopes held.
bool Busy(const BusyInputs& in, int scopesHeld);

// The window's inputs; none installed: nothing but the scopes counts.
void SetBusySource(std::function<BusyInputs()> source);
// Busy from the installed source and the scopes.
bool Busy();
int BusyScopesHeld();

// Runs f when the last scope is released (at once when none is held). Each f runs once.
void WhenBusyReleased(std::function<void()> f);

class BusyScope {
public:
    BusyScope();
    ~BusyScope();
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
};
