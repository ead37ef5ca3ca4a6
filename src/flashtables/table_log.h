#pragma once
// Table-trace lines of the engine: to the debug output and the port's table log, silent
// while bit 0x01 of DisableDozLog is set. A macro so that every format stays a literal.
#include "tableformat/vector_info.h"
#include "zavuv/log.h"

#define PFT_LOG(vi, ...)                                                                                               \
    do {                                                                                                               \
        if (TableTraceOn(vi))                                                                                          \
            LogPrintPft((vi).fpPftLog, __VA_ARGS__);                                                                   \
    } while (0)
