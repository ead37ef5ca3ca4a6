// The daily result log's header and lines (tab-ended cells, CR LF line ends).
#include "mprun/result_files.h"

#include "zavuv/error_code_table.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace mprun {

namespace {

// Only rows 1 to 43 are searched for test-item names, so rows outside that range never become
// columns.
constexpr int kFirstItemRow = 1;
constexpr int kLastItemRow = 43;

// The table's char fields may lack a terminator: strnlen stops at size, so a full field yields all
// its bytes.
std::string Field(const char* text, std::size_t size) {
    return {text, strnlen(text, size)};
}

// The ErrorCodeTable rows of the test-item list's columns, in the list's order.
std::vector<int> ItemColumnRows(const std::vector<std::string>& items) {
    // An item that matches several rows gives a column for each; one that matches none gives no
    // column. Header and lines both use this list, so they keep the same width.
    std::vector<int> rows;
    for (const std::string& item : items)
        for (int row = kFirstItemRow; row <= kLastItemRow; ++row) {
            const ErrorCodeEntry& e = ErrorCodeTable[static_cast<std::size_t>(row)];
            if (Field(e.testItemName, sizeof e.testItemName) == item)
                rows.push_back(row);
        }
    return rows;
}

// A row outside the table gives an empty code, which leaves its cell empty.
std::string CodeOfRow(int row) {
    if (row < 0 || row >= kErrorCodeCount)
        return {};
    const ErrorCodeEntry& e = ErrorCodeTable[static_cast<std::size_t>(row)];
    return Field(e.code, sizeof e.code);
}

} // namespace

// Statuses 5 to 7 read as Fail like -1; 0, 2 and any other value read as ----.
const char* StatusWord(int status) {
    switch (status) {
    case 1:
        return "Pass";
    case -1:
    case 5:
    case 6:
    case 7:
        return "Fail";
    default:
        return "----";
    }
}

// tm counts years from 1900 and months from 0, hence the two additions.
std::string RunTimeText(const std::tm& t) {
    return StrPrintf("%04d/%02d/%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                     t.tm_sec);
}

std::string DailyLogHeader(const RunResultSettings& settings) {
    std::string h = "  No.\t Port.\t     StartTime \t     EndTime \t SerialNumber\t";
    if (settings.enPPID)
        h += " PPID\t";
    h += " WWN\t";
    if (settings.enFlashPNnID)
        h += " NANDFlashPartNumber\t ID\t";
    for (const int row : ItemColumnRows(settings.itemColumns)) {
        const ErrorCodeEntry& e = ErrorCodeTable[static_cast<std::size_t>(row)];
        const std::string column = Field(e.logColumn, sizeof e.logColumn);
        // A row without a heading still gets its cell, so the columns stay aligned.
        h += column.empty() ? std::string("\t") : column;
    }
    h += "Result\tFree\t\r\n";
    return h;
}

std::string LoggedSerial(const PortResult& port) {
    return port.serialWritten ? port.serial : port.driveSerial;
}

std::string LoggedWwn(const PortResult& port) {
    return port.wwnWritten ? port.wwn : std::string();
}

std::string DailyLogLine(const RunResultSettings& settings, const PortResult& port, int k, const std::string& startTime,
                         const std::tm& end) {
    const long long base = std::max(0LL, static_cast<long long>(settings.totalCount) - settings.connectedCount);
    // The run's stamp carries its own tab; one without (none taken) still closes its cell.
    const char* startEnd = !startTime.empty() && startTime.back() == '\t' ? "" : "\t";
    // Ports are shown from 1, so port index 0 prints as 000001.
    std::string line = StrPrintf("%06lld\t%06d\t%s%s%s\t", base + k, port.port + 1, startTime.c_str(), startEnd,
                                 RunTimeText(end).c_str());
    line += LoggedSerial(port) + "\t";
    if (settings.enPPID)
        line += port.ppid + "\t";
    line += LoggedWwn(port) + "\t";
    if (settings.enFlashPNnID) {
        // The part name is cut to 20 characters.
        line += settings.flashFullName.substr(0, 20) + "\t";
        const auto& id = settings.flashId;
        line +=
            StrPrintf(" 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X 0x%2.2X\t", id[0], id[1], id[2], id[3], id[4], id[5]);
    }
    for (const int row : ItemColumnRows(settings.itemColumns)) {
        // A row past the status array reads as 0, shown as ----.
        const int status = row < kPortItemStatusCount ? port.itemStatus[static_cast<std::size_t>(row)] : 0;
        line += StrPrintf("%s\t", StatusWord(status));
    }
    // A failed port gets two cells, -1 and the failed row's code; every other status gets one
    // word.
    if (port.executeStatus == -1)
        line += StrPrintf("-1\t%s\t", CodeOfRow(port.failItem).c_str());
    else
        line += StrPrintf("%s\t", StatusWord(port.executeStatus));
    if (settings.enFreeBlockCells && port.attributeBlock) {
        const auto& block = *port.attributeBlock;
        // Thirty 12-byte entries start at byte 2. Each entry whose first byte is 0xEB adds a cell
        // built from bytes 7 and 8, high byte first, so 0x01 and 0x2C give 000300.
        for (std::size_t entry = 0; entry < 30; ++entry) {
            const std::size_t at = 2 + 12 * entry;
            if (block[at] == 0xEB)
                line += StrPrintf("\t%06d", block[at + 7] * 256 + block[at + 8]);
        }
    }
    line += "\r\n";
    return line;
}

} // namespace mprun
