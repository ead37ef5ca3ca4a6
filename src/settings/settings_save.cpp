/*
 * Writes the settings files: the MP-tool INI from the records, the engine's text as it stands, and
 * edits made through ProfileIni. Background saves go to one lazily started writer thread, which
 * takes them from a queue in order and writes each whole. Every save made on the caller's thread
 * first waits for that queue to drain, so an older queued text never lands after a newer one.
 * ParaIniNameUnderRoot turns a chosen parameter INI path into the name kept in ExtParaFile.
 */
#include "settings/settings_save.h"

#include "platform/paths.h"
#include "platform/whole_file.h"
#include "records/records.h"
#include "settings/mptool_ini.h"
#include "settings/notifier.h"
#include "settings/profile_file_write.h"
#include "zavuv/ini_engine.h"
#include "zavuv/log.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

namespace settings {

std::filesystem::path ResolveSettingsPath(std::string_view path) {
    return platform::ResolvePath(path);
}

namespace {

// The one writer of settings files off the UI thread: the saves in the order they were
// handed over, each written whole. It ends with the program, after the last save.
class SettingsWriter {
public:
    struct Save {
        std::string path;
        std::string text;
        std::function<void(bool)> done;
    };
    // Setting ending_ under the lock and then waking the writer lets Run finish every queued save
    // before it returns, so the join waits for those writes.
    ~SettingsWriter() {
        {
            const std::lock_guard lock(mutex_);
            ending_ = true;
        }
        wake_.notify_all();
        if (thread_.joinable())
            thread_.join();
    }
    void Add(Save save) {
        {
            const std::lock_guard lock(mutex_);
            queue_.push_back(std::move(save));
            // The thread starts on the first Add, inside the lock, so at most one writer thread is
            // ever created.
            if (!thread_.joinable())
                thread_ = std::thread([this] { Run(); });
        }
        wake_.notify_all();
    }
    void Wait() {
        std::unique_lock lock(mutex_);
        // busy_ covers the save already taken from the queue but still being written, so an empty
        // queue alone does not end the wait.
        idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    }

private:
    void Run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return ending_ || !queue_.empty(); });
            if (queue_.empty())
                return;
            Save save = std::move(queue_.front());
            queue_.pop_front();
            busy_ = true;
            // The lock is released for the disk write and the callback, so Add can queue more
            // saves meanwhile.
            lock.unlock();
            const bool written = platform::WriteFileWhole(save.path, save.text, platform::LinkRule::Follow);
            if (!written)
                LogPrint("######### - Save Ini fail: %s\n", save.path.c_str());
            if (save.done)
                save.done(written);
            lock.lock();
            busy_ = false;
            if (queue_.empty())
                idle_.notify_all();
        }
    }
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    std::deque<Save> queue_;
    bool busy_ = false;
    bool ending_ = false;
    std::thread thread_;
};

SettingsWriter& Writer() {
    static SettingsWriter writer;
    return writer;
}

} // namespace

bool SaveSettingsToIni(std::string_view path) {
    WaitForBackgroundSaves();
    const std::string resolved = ResolveSettingsPath(path).string();
    return SaveMPToolIni(resolved.c_str());
}

void SaveSettingsToIniInBackground(std::string_view path, std::function<void(bool written)> done) {
    const std::string resolved = ResolveSettingsPath(path).string();
    // The text is built here from the records as they are now; later record changes do not reach
    // this save.
    Writer().Add({resolved, MPToolIniText(resolved.c_str()), std::move(done)});
}

void WaitForBackgroundSaves() {
    Writer().Wait();
}

bool EditSettingsFile(const std::filesystem::path& file, const std::function<bool(ProfileIni&)>& write) {
    // A save still queued carries the file's text from before this edit: it lands first.
    WaitForBackgroundSaves();
    return WriteProfileFileWhole(file, write, platform::LinkRule::Follow);
}

bool SaveIniTextToPath(std::string_view path) {
    WaitForBackgroundSaves();
    const std::string resolved = ResolveSettingsPath(path).string();
    if (IniSaveMain(resolved.c_str()) == 1)
        return true;
    LogPrint("######### - Save Ini fail: %s\n", resolved.c_str());
    NotifyError("The file " + resolved + " could not be saved; the file on disk was left as it was!\n");
    return false;
}

bool WriteBackEngineText(std::string_view path) {
    const std::string text = IniGetRewriteText();
    // An empty text, or one whose first byte is NUL, means nothing to write back: the file stays
    // and the result is true.
    if (text.empty() || text.front() == '\0')
        return true;
    return SaveIniTextToPath(path);
}

std::optional<std::string> ParaIniNameUnderRoot(const std::filesystem::path& root,
                                                const std::filesystem::path& chosen) {
    const std::filesystem::path rel = chosen.lexically_normal().lexically_relative(root.lexically_normal());
    if (rel.empty() || rel.is_absolute() || *rel.begin() == ".." || rel == ".")
        return std::nullopt;
    std::string name;
    for (const auto& part : rel) {
        if (!name.empty())
            name += '\\';
        name += part.string();
    }
    // The name must leave room for the terminating NUL in ExtParaFile, hence the >= test.
    if (name.empty() || name.size() >= sizeof AP_INIState.ExtParaFile)
        return std::nullopt;
    return name;
}

} // namespace settings
