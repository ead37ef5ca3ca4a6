#pragma once
// Clear Log Files without widgets: which folder may be cleared and which of its entries go.
// The folder is resolved first (links followed); the file-system root and the user's home
// folder are never cleared. Only regular files directly in it whose names end in ".txt" (any
// case), that are not hidden (no leading dot) and that their owner may write are deleted;
// links, folders and everything else stay.
#include <filesystem>
#include <string>
#include <vector>

struct LogCleanupResult {
    bool refused = false; // the folder is the root or the home folder: nothing deleted
    std::string message;  // the refusal for the operator
    std::vector<std::filesystem::path> deleted;
};

// Whether one directory entry is a log file that Clear Log Files deletes.
bool IsClearableLogFile(const std::filesystem::path& entry);
// Deletes the log files of logPath; home is the user's home folder (may be empty). A
// missing folder or one that is a file deletes nothing (not a refusal).
LogCleanupResult ClearLogFolder(const std::string& logPath, const std::string& home);
