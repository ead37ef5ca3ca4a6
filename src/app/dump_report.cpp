/*
 * Builds the diagnostics dump as text: fixed headings, the version lines and the caller's
 * collected lines, each ended by CR LF, plus helpers for the file time stamp, the tool line and a
 * port's bridge line.
 */
#include "app/dump_report.h"

#include "mprun/version_text.h"
#include "zavuv/str_printf.h"

#include <cstring>

namespace {

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
    // The next search starts after the inserted text, so a replacement that contains from is not
    // matched again: with from "a" and to "aa", "a" becomes "aa" and the loop ends.
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

} // namespace

std::string DumpStamp(const std::tm& t) {
    // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
    return StrPrintf("%04d%02d%02d_%02d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min,
                     t.tm_sec);
}

std::string DumpToolLine() {
    std::string line = std::string("ZQ ") + "574x" + " MP Tool " + kToolVersion;
    ReplaceAll(line, "ZQ", "QH");
    ReplaceAll(line, "574x", "DVA7702/DVA7701");
    return line;
}

std::string DumpBridgeLine(int port, const uint8_t (&inquiry)[40]) {
    const char* chip = reinterpret_cast<const char*>(inquiry + 36);
    // strnlen stops after four bytes, so a chip text without a NUL never reads past byte 39; port
    // 0 prints as "Port1 ".
    return StrPrintf("Port%d ", port + 1) + std::string(chip, strnlen(chip, 4));
}

std::string DumpReportText(const DumpReportInput& in) {
    std::vector<std::string> lines = {"--------- Dump Logs ---------",
                                      "Date: " + in.dateLine,
                                      "",
                                      "[OS]",
                                      in.osName,
                                      "",
                                      "[Version]",
                                      DumpToolLine(),
                                      "Flash INI: " + in.flashIniVersion,
                                      "GDP: " + GdpVersionText(in.gdpVersion),
                                      "SYS FW: " + SysFwVersionText(in.sysFwVersion),
                                      "",
                                      "[Test Items]"};
    // A ticked entry is listed once for each equal non-empty name, in the test list's order;
    // unticked entries and empty names never match.
    for (const auto& [text, ticked] : in.testList)
        for (const std::string& name : in.itemNames)
            if (ticked && !name.empty() && text == name)
                lines.push_back(name);
    lines.emplace_back("");
    lines.emplace_back("[Check Errors]");
    lines.insert(lines.end(), in.checkErrors.begin(), in.checkErrors.end());
    lines.emplace_back("");
    lines.emplace_back("[Bridge]");
    lines.insert(lines.end(), in.bridgeLines.begin(), in.bridgeLines.end());
    lines.emplace_back("");
    std::string text;
    for (const std::string& l : lines)
        text += l + "\r\n";
    return text;
}
