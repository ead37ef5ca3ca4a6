#pragma once
// What a drive is after one of its commands failed: one check that every reader of a drive's
// results and status asks (the retrieval, the save-all, the SORT status check and the UART
// log). A drive that stopped answering or reset ends that work as a failure that says so; one
// whose vendor commands still answer gave a failure of that command alone.
#include "results/die_slots.h"
#include "results/result_page_read.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

enum class DriveState : uint8_t {
    Answers,          // its vendor commands still answer
    StoppedAnswering, // nothing answered: it left the bus or hangs
    VendorOff,        // it answers IDENTIFY, not the vendor command after it: its firmware restarted
    FirmwareGone,     // it answers IDENTIFY without the firmware the work found: it restarted
    // On a bridge path: a page it gave before was refused, or came back different, when read
    // again after a page that failed: the firmware that answers is not the one that gave it.
    PageNotAsBefore,
    // On a bridge path, before any page read good: two page reads in a row were refused.
    RefusesPages,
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
// On a bridge path the bridge answers the status query whatever became of the drive behind it
// (a drive that restarted into the firmware in its flash takes page reads and answers them, or
// refuses them, as that firmware does). There the first page the reader read good is kept, and
// after a page that failed, or came back without the mark it must carry, it is read again: a
// refusal or other bytes are a drive that reset.
struct ResultReadWatch {
    ResultReadWatch() = default;
    ResultReadWatch(uint8_t p, ResultMode f) : port(p), found(f) {}

    uint8_t port = 0;
    ResultMode found = ResultMode::Neither; // the firmware the reader found at its start
    DriveState state = DriveState::Answers;
    uint16_t block = 0, page = 0; // the refused read: result block and physical page
    struct KnownPage {
        uint8_t ch = 0, bank = 0;
        uint16_t block = 0, page = 0; // physical page
        std::vector<uint8_t> bytes;   // the page's slot as first read
    };
    std::optional<KnownPage> known; // bridge paths: the first page read good
    bool knownRefused = false;      // PageNotAsBefore: the known page was refused (else it differed)

    bool Lost() const { return DriveLost(state); }
    // After reading logical page `logical` of (ch, bank, block) with outcome r (r as
    // ReadResultPage gives it): true when the drive stopped answering or reset, now or before.
    // `slot` is the page as read (its channel's slot), kept when it is the first good one.
    bool AfterRead(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t logical, PageReadOutcome r,
                   std::span<const uint8_t> slot = {});
    // The same after a read of physical page `page` (readers of pages that are not result pages).
    bool AfterPageRead(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t page, PageReadOutcome r,
                       std::span<const uint8_t> slot = {});
    // A page read good that lacks the mark it must carry ("BB", "SORT"): on a bridge path the
    // known page is read again. True when the drive reset, now or before.
    bool WithoutMark(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t logical);
    // What the check saw of a reset drive, as the stop marker says it (empty for the others).
    std::string ResetWhy() const;

private:
    // The known page read again is as it was (true also when none is kept yet).
    bool KnownPageAsBefore();
    bool NoteLost(uint8_t ch, uint8_t bank, uint16_t blockRead, uint16_t page);
};
