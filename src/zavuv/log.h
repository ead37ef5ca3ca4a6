#pragma once
// Debug logging and raw dumps. Every layer reports through these calls; any thread may
// call them at any time. The format must be a literal: device or file text is always
// passed as an argument ("%s"), never as the format.
#include <cstddef>
#include <cstdio>
#include <ctime>
#include <string>

#define VORLANE_PRINTF(fmtIndex, firstArg) __attribute__((format(printf, fmtIndex, firstArg)))

// "\n[DOZ]" + "[MMDD-hh:mm:ss] " + text (cut at 1023 characters), to the debugger output
// and, with DumpDBG set, appended to DebugViewLog.txt.
void LogPrint(const char* format, ...) VORLANE_PRINTF(1, 2);
// The stamp of a LogPrint line, "[MMDD-hh:mm:ss] " (16 characters), from a local time;
// returns its length.
inline constexpr std::size_t kLogStampSize = 150;
std::size_t FormatLogStamp(const std::tm& local, char (&stamp)[kLogStampSize]);
// The expanded text alone, no tag or stamp, to the same sinks.
void LogPrintRaw(const char* format, ...) VORLANE_PRINTF(1, 2);
// As LogPrintRaw; with DumpPftFile set the text also goes into the open table log pftFile.
void LogPrintPft(std::FILE* pftFile, const char* format, ...) VORLANE_PRINTF(2, 3);
// Appends length bytes to DebugViewLog.txt in the working directory when DumpDBG is set.
void AppendDebugViewLog(const char* text, std::size_t length);
// With DumpDebugFile set, saves the buffer whole as the named file (created or replaced); a
// dump that cannot be saved is logged with the file and the reason.
void WriteDumpFile(const char* fileName, const void* buffer, std::size_t length);
// Saves the buffer whole as the named file, whatever the dump switch: a new file that takes
// the name once written, so a link in its place is replaced (never followed), a FIFO or a
// device is never opened, and a failed save leaves whatever was there. False when it could
// not be saved: why says which step and the system's reason ("cannot be written: No space
// left on device", "cannot be created: Is a directory").
bool WriteDumpFileChecked(const char* fileName, const void* buffer, std::size_t length, std::string& why);
// WriteDumpFileChecked whose failure is logged ("Raw dump <file> <why>"), for dumps that a
// setting of their own asks for.
bool WriteDumpFileLogged(const char* fileName, const void* buffer, std::size_t length);

// Bits of wDisableDozLog; a set bit silences the group at its call sites (DozLogOn).
enum DozLogMask : unsigned {
    kDozLogTableTrace = 0x01,
    kDozLogBlockStateMap = 0x02,
    kDozLogEntryDumps = 0x04,
    kDozLogThermal = 0x10,
    kDozLogExecCmd = 0x20,
    kDozLogDetail = 0x40,
};

// True when the lines of a wDisableDozLog group are to be logged (its bit is clear).
bool DozLogOn(unsigned bit);
