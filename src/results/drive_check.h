#pragma once
// What a drive is after one of its commands failed: one check that every reader of a drive's
// results and status asks (the retrieval, the save-all, the SORT status check and the UART
// log). A drive that stopped answering or reset ends that work as a failure that says so; one
// whose vendor commands still answer gave a failure of that command alone.
#include "results/die_slots.h"
#include "results/result_page_read.h"

#include <cstdint>
#include <string>

enum class DriveState : uint8_t {
    Answers,          // its vendor commands still answer
    StoppedAnswering, // nothing answered: it left the bus or hangs
    VendorOff,        // it answers IDENTIFY, not the vendor command after it: its firmware restarted
    FirmwareGone,     // it answers IDENTIFY without the firmware the work found: it restarted
};

inline bool DriveLost(DriveState s) {
    return s != DriveState::Answers;
}

// The firmware a port runs now, as the readers take it at their start: the RDT firmware when
// VP_IsRDTMode answers 1, else the GDP program when VP_IsGDPMode answers 1.
ResultMode RunningMode(uint8_t port);

// After a command to the drive failed; `found` is the firmware the work found at its start.
// On ports that take IDENTIFY (SATA ports, bridges that
// pass ATA through) IDENTIFY first, read through the mode query of the firmware found (the
// loader's when neither was found); then, on every port, one vendor command that reads no page
// (the status query VC_GDP_GetReturn; a loader, which serves none, its register read). On a
// bridge path, whose bridge would answer IDENTIFY in the drive's place, that vendor command
// alone tells whether the drive answers. A mode query alone cannot tell a reset: a drive that
// restarts into the same firmware reports the same mode, but its vendor commands are off.
// While the thread's port stop is raised nothing is sent and the answer is Answers (the failed
// command was the stop's).
DriveState CheckDriveAfterFailure(uint8_t port, ResultMode found);

// "stopped answering" or "reset".
const char* DriveLostWord(DriveState s);
// What the check saw of a reset drive: "it answered IDENTIFY but not the vendor command that
// followed" or "it answered IDENTIFY without the GDP program ..."; empty for the others.
std::string DriveResetWhy(DriveState s, ResultMode found);

// A reader of result pages and its drive: after each page read whose command or status query
// failed, the check, once; what it found and the read that was refused. A drive found lost is
// sent nothing more by the reader.
struct ResultReadWatch {
    uint8_t port = 0;
    ResultMode found = ResultMode::Neither; // the firmware the reader found at its start
    DriveState state = DriveState::Answers;
    uint16_t block = 0, page = 0; // the refused read: result block and physical page

    bool Lost() const { return DriveLost(state); }
    // After reading logical page `logical` of (ch, bank, block) with outcome r (r as
    // ReadResultPage gives it): true when the drive stopped answering or reset, now or before.
    bool AfterRead(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t logical, PageReadOutcome r);
};
