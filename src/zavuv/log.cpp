#include "zavuv/log.h"

#include "platform/debug_output.h"
#include "platform/whole_file.h"
#include "records/ap_inistate.h"
#include "records/switches.h"

#include <cstdarg>
#include <cstring>
#include <ctime>

namespace {

constexpr std::size_t kTextSize = 1024;
constexpr char kTag[] = "\n[DOZ]";

void Emit(const char* line, std::size_t length) {
    platform::DebuggerOutput(line, length);
    AppendDebugViewLog(line, length);
}

// Expands the caller's format into text (cut at kTextSize - 1 characters) and returns its
// length. A failed expansion leaves an empty text rather than an unterminated buffer.
std::size_t FormatText(char (&text)[kTextSize], const char* format, va_list args) VORLANE_PRINTF(2, 0);
std::size_t FormatText(char (&text)[kTextSize], const char* format, va_list args) {
    if (std::strchr(format, '%') == nullptr) { // a plain line: nothing to expand
        const std::size_t n = strnlen(format, kTextSize - 1);
        std::memcpy(text, format, n);
        text[n] = '\0';
        return n;
    }
    text[0] = '\0';
    if (std::vsnprintf(text, sizeof text, format, args) < 0)
        text[0] = '\0';
    return std::strlen(text);
}

// The time stamp of the current second; formatted once a second on each thread, as a burst
// of lines (a table build's refused replacements) would otherwise spend most of its time on it.
std::size_t CurrentStamp(char (&stamp)[kLogStampSize]) {
    thread_local std::time_t second = -1;
    thread_local char text[kLogStampSize];
    thread_local std::size_t length = 0;
    const std::time_t now = std::time(nullptr);
    if (now != second) {
        std::tm local{};
        localtime_r(&now, &local);
        length = FormatLogStamp(local, text);
        second = now;
    }
    std::memcpy(stamp, text, length + 1);
    return length;
}

} // namespace

std::size_t FormatLogStamp(const std::tm& local, char (&stamp)[kLogStampSize]) {
    std::memset(stamp, 0, sizeof stamp);
    std::snprintf(stamp, sizeof stamp, "[%02d%02d-%02d:%02d:%02d] ", local.tm_mon + 1, local.tm_mday, local.tm_hour,
                  local.tm_min, local.tm_sec);
    return std::strlen(stamp);
}

void LogPrint(const char* format, ...) {
    char stamp[kLogStampSize];
    const std::size_t stampLen = CurrentStamp(stamp);

    char text[kTextSize];
    va_list args;
    va_start(args, format);
    const std::size_t textLen = FormatText(text, format, args);
    va_end(args);

    char line[sizeof kTag + sizeof stamp + kTextSize];
    const std::size_t tagLen = sizeof kTag - 1;
    std::memcpy(line, kTag, tagLen);
    std::memcpy(line + tagLen, stamp, stampLen);
    std::memcpy(line + tagLen + stampLen, text, textLen);
    const std::size_t length = tagLen + stampLen + textLen;
    line[length] = '\0';
    Emit(line, length);
}

void LogPrintRaw(const char* format, ...) {
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    const std::size_t length = FormatText(text, format, args);
    va_end(args);
    Emit(text, length);
}

void LogPrintPft(std::FILE* pftFile, const char* format, ...) {
    char text[kTextSize];
    va_list args;
    va_start(args, format);
    const std::size_t length = FormatText(text, format, args);
    va_end(args);
    Emit(text, length);
    if (DumpPftFile.load(std::memory_order_relaxed) && pftFile)
        std::fwrite(text, 1, length, pftFile); // written unchanged: a '%' stays a '%'
}

void AppendDebugViewLog(const char* text, std::size_t length) {
    if (!DumpDBG.load(std::memory_order_relaxed))
        return;
    std::FILE* f = std::fopen("DebugViewLog.txt", "a");
    if (!f)
        return; // the line is lost, as a failed open of the debug file is not reported
    std::fwrite(text, 1, length, f);
    std::fclose(f);
}

void WriteDumpFile(const char* fileName, const void* buffer, std::size_t length) {
    if (DumpDebugFile.load(std::memory_order_relaxed) && fileName)
        WriteDumpFileLogged(fileName, buffer, length);
}

// The bytes go to a new file that then takes the name, as the station saves its other files.
bool WriteDumpFileChecked(const char* fileName, const void* buffer, std::size_t length, std::string& why) {
    const std::string_view bytes(static_cast<const char*>(buffer), buffer != nullptr ? length : 0);
    platform::WholeFileWrite write(fileName, bytes);
    if (!write.Ready()) {
        why = std::string("cannot be written: ") + std::strerror(write.Error());
        return false;
    }
    if (!write.Commit()) {
        why = std::string("cannot be created: ") + std::strerror(write.Error());
        return false;
    }
    return true;
}

bool WriteDumpFileLogged(const char* fileName, const void* buffer, std::size_t length) {
    std::string why;
    if (WriteDumpFileChecked(fileName, buffer, length, why))
        return true;
    LogPrint("######### - Raw dump %s %s\n", fileName, why.c_str());
    return false;
}

bool DozLogOn(unsigned bit) {
    // Only the low byte of the mask is tested.
    return (AP_INIState.wDisableDozLog & bit & 0xFFu) == 0;
}
