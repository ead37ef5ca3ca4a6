#pragma once
// The outside MES client: started with one argument (never through a shell), its standard
// output into "log.txt" of the working folder, in a process group of its own so that what it
// starts ends with it when it runs too long.
#include <filesystem>
#include <string>

struct MesClientSetting {
    std::filesystem::path path;
    std::string problem; // the station file cannot be read: no client is run
};
// [Station] MesClientPath of the station file, else "Pennabox.exe" in the program folder; no
// path (a problem instead) when the station file is there but cannot be read.
MesClientSetting MesClientPath();

inline constexpr int kMesClientTimeoutMs = 30000;

struct MesClientRun {
    bool started = false;  // the program could be run
    bool finished = false; // the client ended by itself within the time
    std::string error;     // why it did not (not started, killed after the time)
};

// Removes logFile, runs program with argument, its standard output into logFile; waits at
// most timeoutMs, then kills the client's whole process group (the client and whatever it
// started) and removes the partial logFile.
MesClientRun RunMesClient(const std::filesystem::path& program, const std::string& argument,
                          const std::filesystem::path& logFile, int timeoutMs = kMesClientTimeoutMs);
