#pragma once
// Saving a file whole or not at all: the bytes go to a new file in the same folder, are
// flushed to the disk, and only then take the file's name; the old file stays whole until that
// moment. A crash or a failed write never leaves a half-written file.
// The new file has no name while it is written (where the file system allows): a file that is
// not there yet gets it linked in under its name, so a killed save leaves nothing. A file that
// is there is replaced by a rename from a work name "<name>.<host tag>.<pid>.<n>.tmp" (HostTag),
// taken in the program folder when that is on the same file system, else beside the file, for
// the moment of the rename; where the file system has no unnamed files the work file is named
// beside the file from the start. One that a killed process left is removed at the next start
// on the same machine (RemoveDeadWorkFiles).
#include <filesystem>
#include <functional>
#include <optional>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace platform {

// The account a new file is given to (root writing into another account's folder); without
// one the file belongs to the process, as the system makes it.
struct FileOwner {
    uid_t uid = 0;
    gid_t gid = 0;
};

enum class LinkRule {
    Replace, // a link at the path is replaced by the new file (files the program owns)
    Follow,  // a link is followed and the file it names replaced (files the operator placed)
};

enum class ModeRule {
    KeepExisting, // an existing file keeps its access bits; a new one gets the mode
    Set,          // the file gets the mode, whatever the old one had
};

// True when the whole file was written and renamed into place. On failure the work file is
// removed. With an owner the new file is that account's before it takes the name.
bool WriteFileWhole(const std::filesystem::path& path, std::string_view bytes, LinkRule links = LinkRule::Replace,
                    unsigned mode = 0644, ModeRule modes = ModeRule::KeepExisting,
                    std::optional<FileOwner> owner = std::nullopt);

// A whole-file save in two steps: the constructor writes and flushes the new file, Commit
// renames it into place. Between the two the caller does what must land together with the
// file (one write), so that a kill leaves both or neither as far as the system allows. An
// uncommitted new file is removed when the object goes.
class WholeFileWrite {
public:
    WholeFileWrite(const std::filesystem::path& path, std::string_view bytes, LinkRule links = LinkRule::Replace,
                   unsigned mode = 0644, ModeRule modes = ModeRule::KeepExisting,
                   std::optional<FileOwner> owner = std::nullopt);
    ~WholeFileWrite();
    WholeFileWrite(const WholeFileWrite&) = delete;
    WholeFileWrite& operator=(const WholeFileWrite&) = delete;

    // The new file is written and flushed.
    bool Ready() const { return fd_ >= 0 || !temp_.empty(); }
    // Puts it in place; false (and gone) when it was not ready or could not take the name.
    bool Commit();
    // The system's error number of the step that failed (0 while none did).
    int Error() const { return error_; }

private:
    std::filesystem::path target_;
    int error_ = 0;
    int fd_ = -1;                // the unnamed new file
    std::filesystem::path temp_; // or the named one
};

enum class NewFileResult { Written, Exists, Failed };
// Writes a file that must not replace another: whole (new file, flush) and put in place only
// when no file of the name exists. Exists: nothing was written; the caller picks another name.
NewFileResult WriteNewFileWhole(const std::filesystem::path& path, std::string_view bytes, unsigned mode = 0644);
// The same under the first free name of nameOf(0) .. nameOf(names - 1), names of one folder: the
// file is written and flushed once, whichever name it takes (written). Exists: every name was
// taken, and nothing was written.
NewFileResult WriteNewFileWhole(const std::function<std::filesystem::path(int)>& nameOf, int names,
                                std::string_view bytes, std::filesystem::path& written, unsigned mode = 0644);

// Removes the work files of whole-file saves ("<name>.<host tag>.<pid>.<n>.tmp", a regular file
// or a link) that processes of this machine no longer running left in folder; the paths
// removed. Files of running processes, of other machines (a shared folder) and every other
// file (a user's "notes.2026.12.tmp") stay.
std::vector<std::filesystem::path> RemoveDeadWorkFiles(const std::filesystem::path& folder);

// The moments of a save at which a test stops the process.
enum class WholeFileStep {
    Written, // the bytes are flushed, not yet under the file's name
    Named,   // they are under a work name; the rename over the old file comes next
};
// Tests only: called at every step of every save from now on (empty: no call).
void SetWholeFileStepHookForTest(std::function<void(WholeFileStep, const std::filesystem::path& target)> hook);

// Flushes a folder's entries (a new, renamed or removed name) to the disk.
void SyncFolder(const std::filesystem::path& folder);

// Writes every byte to fd, going on after short writes and interruptions; false on an error.
bool WriteEvery(int fd, std::string_view bytes);

} // namespace platform
