/*
 * Builds the texts that name dies left out of the reports, and keeps the folder's file of them in
 * step with those reports. PageAt formats where a page lies for each reason string. The Note and
 * Clear steps bracket the writing of the reports, and the message sums the outcome up for the
 * operator.
 */
#include "results/dies_not_read.h"

#include "platform/whole_file.h"
#include "records/ap_flash.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <system_error>

namespace {

std::string PageAt(const char* page, uint16_t block, uint16_t logical) {
    // A logical page inside the page map is shown by its physical number; one past the map is
    // shown as given.
    const uint16_t physical = logical < kPageMapEntries ? wPageMap[logical] : logical;
    return StrPrintf("its %s (block %u page %u)", page, block, physical);
}

} // namespace

std::string PageNotReadWhy(const char* page, PageReadOutcome r, uint16_t block, uint16_t logical) {
    const std::string at = PageAt(page, block, logical);
    switch (r) {
    case PageReadOutcome::ReadCommandFail:
        return "the read of " + at + " was refused";
    case PageReadOutcome::StatusCommandFail:
        return "the status query after the read of " + at + " failed";
    case PageReadOutcome::StatusFail:
        return at + " read with a failed status";
    case PageReadOutcome::Ok:
        break;
    }
    // An Ok outcome, or any value outside the enum, gets the same text as a page that would not
    // decode.
    return at + " could not be decoded";
}

std::string PageWithoutMarkWhy(const char* page, const char* mark, uint16_t block, uint16_t logical) {
    return PageAt(page, block, logical) + " does not begin with \"" + mark + "\"";
}

std::string DiesNotReadText(std::span<const DieNotRead> dies) {
    std::string text;
    for (const DieNotRead& d : dies)
        text += d.die + (d.verdictRead ? " has no report row: " : " verdict not read: ") + d.why + "\r\n";
    return text;
}

bool NoteDiesNotRead(const std::filesystem::path& folder, std::span<const DieNotRead> dies) {
    // When no die was left out, nothing is logged or written.
    if (dies.empty())
        return true;
    const std::filesystem::path file = folder / kDiesNotReadName;
    for (const DieNotRead& d : dies)
        LogPrint("######### - %s left out of the reports: %s\n", d.die.c_str(), d.why.c_str());
    // Each die is logged before the write, so the log names them even when the file cannot be
    // written.
    if (platform::WriteFileWhole(file, DiesNotReadText(dies)))
        return true;
    LogPrint("######### - Can't write %s\n", file.c_str());
    return false;
}

bool ClearDiesNotRead(const std::filesystem::path& folder, std::span<const DieNotRead> dies) {
    // Removal is only for a reading that left no die out; otherwise the file written by
    // NoteDiesNotRead must stay.
    if (!dies.empty())
        return true;
    const std::filesystem::path file = folder / kDiesNotReadName;
    std::error_code ec;
    // remove returns false without an error when no file existed, so a missing file counts as
    // success and logs no line.
    if (std::filesystem::remove(file, ec))
        LogPrint("Removed %s: every die with a result block is in the reports\n", file.c_str());
    if (!ec)
        return true;
    LogPrint("######### - Can't remove %s (%s)\n", file.c_str(), ec.message().c_str());
    return false;
}

std::string DiesNotReadMessage(int port, std::span<const DieNotRead> dies, const std::filesystem::path& folder,
                               bool folderWritten, bool fileWritten) {
    if (dies.empty())
        return {};
    std::string which;
    if (dies.size() == 1) {
        // Ports are shown 1-based.
        which = StrPrintf("Port %d: the verdict of %s was not read (%s)", port + 1, dies.front().die.c_str(),
                          dies.front().why.c_str());
    } else {
        std::string names;
        for (const DieNotRead& d : dies)
            names += (names.empty() ? "" : ", ") + d.die;
        which = StrPrintf("Port %d: the verdicts of %zu dies were not read (%s)", port + 1, dies.size(), names.c_str());
    }
    // Without a folder, no file location is mentioned.
    if (!folderWritten)
        return which + ": no result folder was made.";
    if (!fileWritten)
        return which + "; " + kDiesNotReadName + " could not be written in its result folder " +
               (folder / "").string() + ".";
    return which + "; " + kDiesNotReadName + " in its result folder " + (folder / "").string() +
           (dies.size() == 1 ? " names it." : " names each and why.");
}
