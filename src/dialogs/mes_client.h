#pragma once
// The outside MES client: started with one argument (never through a shell), its standard
// output into "log.txt" of the working folder.
#include <filesystem>
#include <string>

// [Station] MesClientPath of the station file, else "Pennabox.exe" in the program folder.
std::filesystem::path MesClientPath();

inline constexpr int kMesClientTimeoutMs = 30000;

struct MesClientRun {
    bool finished = false; // the client ended by itself within the time
    std::string error;     // why it did not (not started, killed after the time)
};

// Removes logFile, runs program with argument, its standard output into logFile; waits at
// most timeoutMs, then kills the client and removes the partial logFile.
MesClientRun RunMesClient(const std::filesystem::path& program, const std::string& argument,
                          const std::filesystem::path& logFile, int timeoutMs = kMesClientTimeoutMs);
