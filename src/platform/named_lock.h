#pragma once
// A lock known by name to every thread of this process and to every process of the
// machine: a mutex inside the process plus an flock on a lock file of that name in the
// user's runtime folder ($XDG_RUNTIME_DIR, else /tmp). The lock file is opened on first use
// and kept open for the life of the object.
#include <mutex>
#include <string>

namespace platform {

class NamedLock {
public:
    // name becomes the lock file's name (made safe for a file name first).
    explicit NamedLock(std::string name);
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
    const std::string& Name() const { return name_; }
    // The file the lock is taken on.
    std::string FilePath() const;

private:
    bool OpenFile(); // with fileMutex_ held

    std::string name_;
    std::mutex threads_;
    std::mutex fileMutex_;
    int fd_ = -1;
    bool openTried_ = false;
};

// The folder that holds lock files: $XDG_RUNTIME_DIR when it names a folder, else /tmp.
std::string LockFileFolder();

} // namespace platform
