#pragma once
// A lock known by name to every thread of this process and to every process of the
// machine: a mutex inside the process plus an flock on a lock file of that name in the
// user's runtime folder ($XDG_RUNTIME_DIR, else /tmp), or in a folder of the caller's. The
// lock file is opened on first use and kept open for the life of the object; no program
// started from this one inherits it.
#include <filesystem>
#include <mutex>
#include <string>

namespace platform {

class NamedLock {
public:
    // name becomes the lock file's name (made safe for a file name first).
    explicit NamedLock(std::string name);
    // The lock file in folder instead (a folder that several users may share: a file this
    // user made is made readable to all, unless another name links to it; a lock file this
    // user cannot write is locked through a read-only open). A folder that cannot be written
    // and holds no lock file yet gives OpenError() EACCES (or EROFS): no lock.
    NamedLock(std::string name, std::filesystem::path folder);
    ~NamedLock();
    NamedLock(const NamedLock&) = delete;
    NamedLock& operator=(const NamedLock&) = delete;

    // Waits without a time-out. When the lock file cannot be opened the lock still
    // serialises the threads of this process; CrossProcess() then reports false.
    void lock();
    // Takes the lock only when nobody holds it, in this process or another one.
    bool try_lock();
    void unlock();

    bool CrossProcess();
    // Why the lock file could not be opened (an errno value: ELOOP for a link, EISDIR for a
    // folder; kNotARegularFile for a FIFO, a socket or a device), 0 when it was; its text.
    static constexpr int kNotARegularFile = -1;
    int OpenError();
    std::string OpenErrorText();
    const std::string& Name() const { return name_; }
    // The file the lock is taken on.
    std::string FilePath() const;

private:
    bool OpenFile(); // with fileMutex_ held

    std::string name_;
    std::filesystem::path folder_; // empty: LockFileFolder()
    std::mutex threads_;
    std::mutex fileMutex_;
    int fd_ = -1;
    int openError_ = 0;
    bool openTried_ = false;
};

// The folder that holds lock files: $XDG_RUNTIME_DIR when it names a folder, else /tmp.
std::string LockFileFolder();

} // namespace platform
