#pragma once
// Table-trace lines of the engine: to the debug output and the port's table log, silent
// while bit 0x01 of DisableDozLog is set. A macro so that every format stays a literal.
#include <string>

#include "tableformat/vector_info.h"
#include "zavuv/log.h"

#define PFT_LOG(vi, ...)                                                                                               \
    do {                                                                                                               \
        if (TableTraceOn(vi))                                                                                          \
            LogPrintPft((vi).fpPftLog, __VA_ARGS__);                                                                   \
    } while (0)

// Why the call's tables are refused: "[ERROR] <reason>" in the table log (and with it the debug
// output), and with debugLog also as a debug-log line of its own, which shows even while the
// table traces are off. The first reason of the call is kept for its error record.
inline void RefuseTables(_VectorInfo& vi, const TableRefusalNote& note, bool debugLog = true) {
    const std::string text = TableRefusalText(note);
    PFT_LOG(vi, "[ERROR] %s\n", text.c_str());
    if (debugLog)
        LogPrint("[ERROR] %s\n", text.c_str());
    if (vi.refusal.reason == TableRefusal::Unstated)
        vi.refusal = note;
}
