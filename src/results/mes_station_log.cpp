#include "results/mes_station_log.h"

#include "platform/paths.h"
#include "platform/whole_file.h"
#include "zavuv/error_code_table.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <cstring>
#include <ctime>
#include <system_error>

namespace {

// Longest serial number the file name takes.
constexpr std::size_t kNewSNMax = 49;
// Names tried after the first one is taken: more than a station's ports ending in one second.
constexpr int kClashNames = 1000;

// The code of an ErrorCodeTable row; empty for row 0 and rows past the table.
std::string ErrorDesc(uint8_t row) {
    if (row == 0 || row >= ErrorCodeTable.size())
        return {};
    const char* code = ErrorCodeTable[row].code;
    return std::string(code, strnlen(code, sizeof ErrorCodeTable[row].code));
}

} // namespace

MesLocalTime MesNow() {
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
}

std::string MesLogFileName(const MesLogFields& f, int clash) {
    const MesLocalTime& t = f.time;
    // An empty serial keeps the bare underscore before the extension.
    const std::string sn = f.newSN.empty() ? std::string() : platform::SafeFileNameComponent(f.newSN, kNewSNMax);
    const std::string taken = clash >= 0 ? StrPrintf("(%d)", clash) : std::string();
    return StrPrintf("%04d%02d%02d_%02d%02d%02d_", t.year, t.month, t.day, t.hour, t.minute, t.second) + sn + taken +
           ".slog";
}

std::string MesLogText(const MesLogFields& f) {
    const MesLocalTime& t = f.time;
    std::string text = "[LogData]\r\nBusType=SATA\r\n";
    text += "OldSN=" + f.oldSN + "\r\n";
    text += "NewSN=" + f.newSN + "\r\n";
    text += StrPrintf("Time=%04d-%02d-%02d %02d:%02d:%02d\r\n", t.year, t.month, t.day, t.hour, t.minute, t.second);
    text += f.runFail ? "Result=Fail\r\n" : "Result=Pass\r\n";
    text += "ErrorDesc=" + ErrorDesc(f.errorRow) + "\r\n";
    text += f.rdtResultFail ? "RDT Result=Fail\r\n" : "RDT Result=Pass\r\n";
    static const char* const kStations[] = {"Station=RDTLomsi\r\n", "Station=BurnInLomsi\r\n",
                                            "Station=AssemblyLomsi\r\n"};
    if (f.station < std::size(kStations))
        text += kStations[f.station];
    return text;
}

bool SaveNurbLog(uint8_t port, const MesLogFields& f) {
    LogPrint("Save Nurb Log \n");
    if (!f.refused.empty()) {
        LogPrint("Port(%d) MES log not written: %s\n", port + 1, f.refused.c_str());
        return false;
    }
    const std::filesystem::path folder = f.root / "MES_Log";
    std::error_code ec;
    if (!std::filesystem::is_directory(folder, ec) && !std::filesystem::create_directory(folder, ec))
        LogPrint("create dir Fail(03) !!\n");
    // A record never replaces another: a name already there (two ports with one serial ending
    // in the same second) takes the next "(i)" name.
    const std::string text = MesLogText(f);
    const std::filesystem::path first = folder / MesLogFileName(f);
    std::filesystem::path file;
    const platform::NewFileResult result = platform::WriteNewFileWhole(
        [&](int i) { return i == 0 ? first : folder / MesLogFileName(f, i - 1); }, kClashNames + 1, text, file);
    if (result != platform::NewFileResult::Written) {
        LogPrint("Port(%d) MES log %s not written\n", port + 1, first.string().c_str());
        return false;
    }
    if (file != first)
        LogPrint("Port(%d) MES log %s is there already: written as %s\n", port + 1, first.string().c_str(),
                 file.filename().string().c_str());
    return true;
}
