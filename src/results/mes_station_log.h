#pragma once
// The MES station log: one small text file per port run, written by the port's worker at the
// end of every run, passed or failed, into the folder MES_Log under the station's log root.
#include <cstdint>
#include <filesystem>
#include <string>

struct MesLocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};
// The local time now.
MesLocalTime MesNow();

struct MesLogFields {
    std::string oldSN;          // the drive's serial number before the run
    std::string newSN;          // the serial number the run burned (names the file)
    bool runFail = false;       // the run failed
    uint8_t errorRow = 0;       // ErrorCodeTable row of the port's error code
    bool rdtResultFail = false; // the drive's RDT/sorting result failed
    uint8_t station = 0;        // 0 RDT, 1 burn-in, 2 assembly; others write no Station line
    std::filesystem::path root; // the folder that holds MES_Log
    std::string refused;        // why no log may be written (the station file cannot be read)
    MesLocalTime time;
};

// The file's name ("YYYYMMDD_hhmmss_<NewSN>.slog", the serial as a safe name component; with
// clash i >= 0 "YYYYMMDD_hhmmss_<NewSN>(i).slog") and its text, each line ended by CR LF.
std::string MesLogFileName(const MesLogFields& f, int clash = -1);
std::string MesLogText(const MesLogFields& f);

// Writes the port's log file whole, never over another: when the name is taken, the first free
// "(i)" name (i from 0) is used and logged. A folder that cannot be created or a file that
// cannot be written is only logged: the run's end goes on. With refused set nothing is
// written (logged with the reason). True when the file was written.
bool SaveNurbLog(uint8_t port, const MesLogFields& f);
