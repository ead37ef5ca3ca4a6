#pragma once
// One discovery pass split by thread: the records' preparation on the UI thread, the device
// phase (hub walk, binding, bridge, vendor enable, capacity, sorting state, the old serial
// number) on the discovery thread, then the UI phase (identity prompts, redraw, drive
// letters, the automatic start) from the decisions below. The UI neither reads nor writes
// the port records while the device phase runs.
#include "app/panel_model.h"

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Connected ports as stored by the last pass.
extern int g_nPortConnectedNum;
// The copy-image letter of each port; never cleared.
extern char tbl_DiskLetter[128];
// Kind of identifier the bar-code window asks for: 1 SN, 2 WWN, 3 PPID, 4 PSID.
extern int g_BarcodeKind;

// The drive's sorting state: 512 bytes of its status block into buffer; false on failure.
// Not installed: the device library's status-block read.
using SortStatusQuery = std::function<bool(uint8_t port, uint8_t* buffer512)>;
void SetSortStatusQuery(SortStatusQuery query);

// The records before the walk (UI thread): a port present in the previous walk keeps its
// record with renewed presence and id, any other record below the previous port count is
// cleared. refresh first forgets the previous walk, so every record is cleared.
void PrepareDiscoveryPass(bool refresh);

// A drive that left its port (taken away, or another drive found in its place), with what runs
// sent to it (AP_Instance sSentSN, sSentWWN; empty: none), or for a drive pulled while its run
// worked on it what that run was to give it; and what its last run took for it, sent or not
// (sRunSN, sRunWWN).
struct LeftDrive {
    int port = 0;
    std::string serial, wwn;
    std::string runSerial, runWwn;
    bool Empty() const { return serial.empty() && wwn.empty() && runSerial.empty() && runWwn.empty(); }
};
// The drive on the port as it leaves: what runs sent to it and what its last run took for it.
LeftDrive DriveLeaving(int port);

struct DiscoveryOutcome {
    int connected = 0;
    std::vector<LeftDrive> left;
    std::array<uint8_t, 16> slotsBefore{}; // DevicePortNum as the pass found it
    // The serial each connected port's drive reported (empty: none read); the next pass tells
    // by it whether a port still holds the same drive.
    std::array<std::string, 128> serialsRead{};
    uint64_t readSeq = 0; // device events numbered up to it came before the serials were read
    // The socket of each port of the walk, a drive on it or not ("": none named; all after a walk
    // that did not come out clean).
    std::array<std::string, 128> sockets{};
    bool walkClean = false;
    bool sortPoll = false; // a drive is still sorting: the status poll starts
    // Per connected port the mode queries the pass asked, for its panel until a probe answers.
    std::array<PortProbeResult, 128> modes{};
    // Why each device found is not used (ports without a drive of ours, unbound disks).
    std::vector<std::string> unusedLines;
};
// The outcome of the last device phase (read by the UI thread once the pass has reported).
extern DiscoveryOutcome g_LastDiscovery;
// The device phase (discovery thread): the chip count, then per connected port its sorting
// state (SORT mode) and the serial number it held.
DiscoveryOutcome RunDiscoveryDevicePhase();

// The serial the drive on the port reports in IDENTIFY while it runs its normal firmware ("" in
// its loader or GDP program, on a bridge path, or when IDENTIFY fails). Standard commands only:
// no vendor command goes to the drive. The caller holds the port's device lock.
std::string ReadDriveSerial(uint8_t port);

// The device boxes (sDeviceSerialNum, sDeviceWWN) of the Seq. slots the drive's port held
// (slots: DevicePortNum as it was) whose serial number or WWN was sent to the drive or taken for
// it by its last run: emptied, so that the next drive in the slot is never given it. A value
// typed since for the next drive differs and stays. UI thread.
void ClearDeviceBoxesOf(const LeftDrive& drive, std::span<const uint8_t, 16> slots);
// The same for every drive that left in the last pass (before the prompts).
void ClearDeviceBoxesOfLeftDrives(const DiscoveryOutcome& out);

// The identity prompts of a connected port (UI thread): the bar-code kinds whose value is
// missing, asked through prompt (kind 1 SN, 2 WWN, 3 PPID, 4 PSID) or taken from the common
// values. BarcodePromptOpen is 1 while a prompt of its kind is open.
using BarcodePrompt = std::function<void(int port, int kind)>;
void RunIdentityPrompts(int port, const BarcodePrompt& prompt);

// The ports of the identity steps in order: in the Seq.-ordered mode each port once per Seq.
// slot it holds (a port that gets no slot is reported through full(port)); else each
// connected port once.
std::vector<int> IdentityOrder(const std::function<void(int port)>& full);

// What the end of a pass does with the window.
struct PassEnd {
    bool armAutoTest = false;  // EnAutoTest matches the connected count
    bool startEnabled = false; // START and Scan Sort Result
    int promptKind = 0;        // 1 SN or 3 PPID: the common bar-code window; 0 none
    bool clearCountHeld = false;
    bool barcodeBoxesEnabled = false;
};
// Whether the connected count is the one EnAutoTest starts a lot at.
bool AutoTestCountReached();
// armsAutoStart: the pass may arm the automatic start (after a run: the lot was changed).
PassEnd DecidePassEnd(bool barcodeWindowShowing, bool armsAutoStart);

// Sends every connected, ticked drive into its loader and counts the drives again until the
// count is back at g_nPortConnectedNum (at most 7 counts, 3 s apart on the platform clock).
// Runs on the discovery thread; returns the last count. The panels and run states are left.
int ForceZQSSDIntoLoaderMode(std::span<const bool, 128> ticked);
