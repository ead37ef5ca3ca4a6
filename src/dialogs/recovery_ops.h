#pragma once
// The code-block backup and its download: one page file per logical page of the code block
// plus "Index.bin" (the 32-byte code-block map), and the writing of such a folder back.
#include "zavuv/code_pages.h"

#include <array>
#include <cstdint>
#include <ctime>
#include <functional>
#include <span>
#include <string>
#include <vector>

inline constexpr int kCodeBlockPages = 128;
inline constexpr std::size_t kCodeBlockMapBytes = 32;
// Paths of the page files and the index are refused above this length.
inline constexpr std::size_t kRecoveryPathLimit = 250;

// "Recovery_CB_Page%02X.bin" of a physical page.
std::string RecoveryPageFileName(uint16_t physicalPage);
// True when every page file's path in the folder dir (ending in a separator) stays within
// kRecoveryPathLimit.
bool RecoveryFolderFits(const std::string& dir);
// "<base>/MMDD_hhmmss_PortNN/" of the local time and the 0-based port.
std::string BackupFolderName(const std::string& base, const std::tm& t, int port);

// Pages below 3 are read and written in ECC mode 0 with 16 sectors, the others in ECC mode 1
// with the page's sector count.
struct PageClass {
    uint8_t eccMode;
    uint32_t sectors;
};
PageClass PageClassOf(uint16_t physicalPage, uint32_t sectorsPerPage);

struct RecoveryHooks {
    std::function<void(int)> gauge; // 0..100
    std::function<void()> repaint;  // lets the window draw
    // Runs file work off the window's thread and returns when it has ended (none: here).
    std::function<void(const std::function<void()>&)> aside;
};

// The info page (physical page wPageMap[54]) of the first good code-block copy: IDENTIFY
// image, firmware information text and the code-block map (stored into the port's record).
struct RecoveryInfo {
    bool found = false;
    std::string serial, firmware, model, fwInfo;
};
RecoveryInfo ReadRecoveryInfo(uint8_t port);

struct RecoveryResult {
    bool ok = false;
    std::string message; // "Back Up Done" / "Download Done", else the failure and why
};

// Reads every logical page from its first good copy into dir (which must end in a
// separator); then "Index.bin". Stops at the first page without a good copy (no index then).
RecoveryResult BackupCodeBlock(uint8_t port, const std::string& dir, const RecoveryHooks& hooks);

// The station's files a firmware change builds its pages from, read whole: the LDPC tables,
// the firmware image files (CodeImageFiles' order), the dummy bin (empty when none is read).
struct FirmwareChangeFiles {
    std::vector<uint8_t> ldpc1, ldpc2;
    CodeImageBytes images;
    std::vector<uint8_t> dummy;
};

// Writes the folder of indexFile back: all 129 files must be there, each page file exactly one
// page long, and they are read once, before anything is written; the code blocks are erased,
// then each page as read is written into every copy of the map (with changeFw the firmware's
// own pages are rebuilt from the selected system firmware and the drive keeps its parameter
// block and IDENTIFY). The drive is then sent back to its system firmware. With changeFw the
// files the firmware's pages are built from are read whole before the erase (through
// hooks.aside), each LDPC table with the 4096 bytes its page takes, each image with the
// bytes of its code parts and the dummy bin (when its pages are written) neither empty nor
// longer than its pages from the dummy start page to the code block's end hold, and the pages
// are built from those bytes; one that cannot be used writes nothing, as a missing page file
// does ("Download Fail: <file> <why>; nothing was written"). Once written, "Download Done"
// only when the drive runs its system firmware (whatever its model) and the firmware's table
// check passes; otherwise "Download Fail: <what failed>; the backup in <folder> is kept" (with
// changeFw: ": write it back without Change SYS FW").
RecoveryResult DownloadCodeBlock(uint8_t port, const std::string& indexFile, bool changeFw, const RecoveryHooks& hooks);

// Writes the pages that a firmware change replaces for one physical page from files; false at
// the first failing builder.
bool ChangeFWtoCB(uint8_t port, std::span<uint8_t> buffer, uint16_t page, const FirmwareChangeFiles& files);

// Saves data whole as name (a new file that takes the name once written: a link in its place
// is replaced, a FIFO never opened); false when it could not be saved.
bool WriteRecoveryFile(const std::string& name, std::span<const uint8_t> data);
