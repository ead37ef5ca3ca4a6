/*
 * Chooses the 2048-byte read-retry table of the RDT pattern page and works out the TLC and SLC
 * shift read counts that go with it. SelectRetryTable branches on the flash vendor, the BIN type
 * (the leading characters of FlashUniName) and the [RDT] Retrytype, RetryTableIndex and
 * FRetryindERetry settings. Each branch copies a built-in table through Builtin, loads a record
 * file through LoadRetryFile7 or LoadRetryFile15 (both end in LoadRecords), or only sets counts.
 * The loaders write the index they find into the same RetryShiftCounts the selection returns, and
 * they keep the resolved path in AP_Param.ExRetrytable.
 */
#include "zavuv/retry_tables.h"

#include "platform/operator_message.h"
#include "platform/paths.h"
#include "records/records.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

namespace {

using Table = std::span<uint8_t, kRetryTableBytes>;

// The BIN type is at most the first four characters of FlashUniName, and fewer when its text ends
// sooner.
std::string BinType() {
    const AP_INIState_T& s = RunINIState();
    return {s.FlashUniName, strnlen(s.FlashUniName, 4)};
}
// These are the up to three characters after the BIN type, so a name beginning "BIC3256" gives
// "256"; a name of four characters or fewer gives an empty string.
std::string FlashSizeText() {
    const AP_INIState_T& s = RunINIState();
    const std::size_t n = strnlen(s.FlashUniName, sizeof s.FlashUniName);
    return n > 4 ? std::string(s.FlashUniName + 4, std::min<std::size_t>(3, n - 4)) : std::string();
}

// Copies built-in table t. A table whose values the build does not hold is handled as a
// missing retry file: the operator's "Error" box and a log line, the table left as it is, and
// false, so the count that goes with the table stays as it was.
bool Builtin(uint8_t port, Table table, int t) {
    const auto rows = BuiltinRetryTable(t);
    if (rows.empty()) {
        static constexpr const char* kNames[kBuiltinRetryTables] = {"2-row", "3-row",        "10-row",
                                                                    "5-row", "second 2-row", "107-row"};
        const std::string text = StrPrintf("The built-in %s retry table for %s is not in this build!\n",
                                           kNames[static_cast<std::size_t>(t)], BinType().c_str());
        LogPrint("######### - %s", text.c_str());
        platform::AskOperator({port, "Error", text});
        return false;
    }
    // The largest table has 107 rows of 15 bytes (1605), so the copy stays inside the 2048 bytes;
    // the bytes past the table keep what they held.
    std::copy(rows.begin(), rows.end(), table.begin());
    return true;
}

// The flash list names the part "BOKB"; loader texts write "B0KB". Both are one BIN type.
bool Is(const std::string& t, std::initializer_list<const char*> names) {
    for (const char* n : names)
        if (t == n || (std::strcmp(n, "BOKB") == 0 && t == "B0KB"))
            return true;
    return false;
}

// Loads a record file: zero header of recordBytes, then the file; TLC := the index of the first
// record that begins with the BIN type and command set as "%s%03d".
bool LoadRecords(uint8_t port, Table table, const std::string& rel, std::size_t recordBytes, RetryShiftCounts& counts) {
    const std::filesystem::path path = platform::ResolvePath(rel);
    // The path is recorded even when the file turns out to be missing, and snprintf cuts it to the
    // field's size.
    std::snprintf(AP_Param.ExRetrytable, sizeof AP_Param.ExRetrytable, "%s", path.string().c_str());
    if (!std::filesystem::exists(path)) {
        // The operator's "Error" box; the worker waits until it is closed.
        platform::AskOperator({port, "Error", StrPrintf("The \"%s\" file cann't be found!\n", rel.c_str())});
        return false;
    }
    LogPrint("######### - AP_Param.ExRetrytable is %s\n", AP_Param.ExRetrytable);
    // The buffer is a zero header of one record, then room for 2048 file bytes. A shorter file
    // leaves the rest as 0xAA, and a file that cannot be opened leaves all of that room 0xAA.
    std::vector<uint8_t> buf(kRetryTableBytes + recordBytes, 0xAA);
    std::fill_n(buf.begin(), recordBytes, uint8_t{0});
    if (std::FILE* f = std::fopen(path.string().c_str(), "rb")) {
        const std::size_t got = std::fread(buf.data() + recordBytes, 1, kRetryTableBytes, f);
        (void)got;
        std::fclose(f);
    } else {
        LogPrint("Read AP_Param.ExRetrytable fail \n");
    }
    // BIN type "B27B" with command set 5 gives "B27B005"; substr caps the key at seven characters
    // whatever the record size.
    const std::string key = StrPrintf("%s%03d", BinType().c_str(), AP_Flash.bOPCmdType).substr(0, 7);
    uint8_t count = 0;
    // Index 0 is the zero header, which the key never matches, so the file's first record counts
    // as 1. With 7-byte records, a key at file offset 14 is found at at = 21, count 3. The bound
    // keeps each compare inside the first 2047 bytes.
    for (std::size_t at = 0; at + key.size() <= kRetryTableBytes - 1; at += recordBytes, ++count)
        if (std::memcmp(buf.data() + at, key.data(), key.size()) == 0)
            break;
    counts.tlc = count;
    // The table receives the header followed by the file's first 2048 - recordBytes bytes.
    std::copy_n(buf.begin(), kRetryTableBytes, table.begin());
    return true;
}

} // namespace

// The flags are checked in a fixed order: eTLC, then pure MLC, then iTLC, then the size suffix,
// else the plain name. For example, BIN type B27B, command set 5, NPU 2 and retry type 1 give
// BIN\B27B\005_2\B27B_005_mem_1.bin.
bool LoadRetryFile7(uint8_t port, Table table, uint8_t retryType, bool sizeSuffix, RetryShiftCounts& counts) {
    const AP_INIState_T& s = RunINIState();
    const std::string t = BinType();
    const int cmd = AP_Flash.bOPCmdType;
    const int npu = AP_FwSet.timing_setting_after_setfeature[0].NPU;
    LogPrint("FlashVendor = %d  FlashBINType = %s FlashSize = %s  Retrytype = %d\n", AP_FlashSet.ucFlashMaker,
             t.c_str(), FlashSizeText().c_str(), retryType);
    std::string rel;
    if (s.bIseTLC) {
        rel = StrPrintf(R"(BIN\%s\%03d_%d\%s_%03d_mem_%d_eTLC.bin)", t.c_str(), cmd, npu, t.c_str(), cmd, retryType);
    } else if (s.bEnPureMLC) {
        rel = StrPrintf(R"(BIN\%s\%03d_%d\%s_%03d_mem_%d_pMLC.bin)", t.c_str(), cmd, npu, t.c_str(), cmd, retryType);
        // The SLC count is zeroed before the load, so it stays zero even when the file is missing.
        counts.slc = 0;
    } else if (s.bIsiTLC) {
        rel = StrPrintf(R"(BIN\%s\%03d_%d\%s_%03d_mem_%d_iTLC.bin)", t.c_str(), cmd, npu, t.c_str(), cmd, retryType);
    } else if (sizeSuffix) {
        rel = StrPrintf(R"(BIN\%s\%03d_%d\%s_%03d_mem_%d_%s.bin)", t.c_str(), cmd, npu, t.c_str(), cmd, retryType,
                        FlashSizeText().c_str());
    } else {
        rel = StrPrintf(R"(BIN\%s\%03d_%d\%s_%03d_mem_%d.bin)", t.c_str(), cmd, npu, t.c_str(), cmd, retryType);
    }
    return LoadRecords(port, table, rel, 7, counts);
}

// This loader always uses the plain file name and reads it as 15-byte records.
bool LoadRetryFile15(uint8_t port, Table table, uint8_t retryType, RetryShiftCounts& counts) {
    const std::string t = BinType();
    const int cmd = AP_Flash.bOPCmdType;
    LogPrint("FlashVendor = %d  FlashBINType = %s  Retrytype = %d\n", AP_FlashSet.ucFlashMaker, t.c_str(), retryType);
    return LoadRecords(port, table,
                       StrPrintf(R"(BIN\%s\%03d_%d\%s_%03d_mem_%d.bin)", t.c_str(), cmd,
                                 AP_FwSet.timing_setting_after_setfeature[0].NPU, t.c_str(), cmd, retryType),
                       15, counts);
}

// The counts start from the settings; each branch overwrites them, clears them to none, or leaves
// them. A loader's found index replaces c.tlc through the lambda's reference capture. A failed
// loader or Builtin keeps the settings' TLC but not an SLC the branch already set.
RetryShiftCounts SelectRetryTable(uint8_t port, Table table) {
    const uint8_t v = AP_FlashSet.ucFlashMaker;
    const std::string t = BinType();
    const AP_RDT_Param_T& r = AP_RDT_Param;
    const uint8_t R = r.Retrytype, X = r.RetryTableIndex;
    const bool E = r.FRetryindERetry != 0;
    // The settings' counts, where the choice leaves them.
    RetryShiftCounts c{r.TLCShiftReadCnt, r.SLCShiftReadCnt};
    const RetryShiftCounts none{};
    const auto file7 = [&](bool sizeSuffix) { return LoadRetryFile7(port, table, R, sizeSuffix, c); };
    switch (v) {
    case 0:
    case 4: {
        // B27B joins this group only for vendor 0; under vendor 4 it reaches the branch that
        // clears the counts.
        const bool b27b = v == 0 && t == "B27B";
        if (R == 1) {
            if (Is(t, {"B16A", "B17A", "B27A", "BOKB"}) || b27b) {
                c.slc = 0;
                file7(false);
            } else if (t == "N28A") {
                c.slc = 0;
                if (Builtin(port, table, 0))
                    c.tlc = 2;
            } else if (t == "N18A") {
                // Index X picks table X+1, and each TLC count is that table's row count, so X = 4
                // gives the 107-row table and TLC 107.
                static constexpr uint8_t kTlc[] = {3, 10, 5, 2, 107};
                static constexpr int kTable[] = {1, 2, 3, 4, 5};
                // A RetryTableIndex above 5 writes no table and keeps the settings' counts.
                if (X < 5) {
                    c.slc = 0;
                    if (Builtin(port, table, kTable[X]))
                        c.tlc = kTlc[X];
                } else if (X == 5) {
                    c.slc = 0;
                    LoadRetryFile15(port, table, R, c);
                }
            } else {
                c = none;
            }
        } else if (R == 2) {
            // This is set before the BIN type checks, and the branch ending in none clears it
            // again.
            c.slc = 6;
            if (Is(t, {"B16A", "B27A", "BOKB", "L06B"}) || b27b) {
                // These types write no table; only the counts change.
                c.tlc = 16;
            } else if (t == "B17A") {
                file7(false);
            } else if (t == "N28A") {
                c.tlc = 17;
            } else if (t == "N18A") {
                // With FRetryindERetry, each count is the row count plus 15 (X = 1: the 10-row
                // table and TLC 25); without it, TLC is 16. A table the build lacks keeps the
                // settings' TLC.
                static constexpr uint8_t kTlcE[] = {18, 25, 20, 17, 122};
                static constexpr int kTable[] = {1, 2, 3, 4, 5};
                if (X < 5) {
                    if (Builtin(port, table, kTable[X]))
                        c.tlc = E ? kTlcE[X] : 16;
                } else if (X == 5) {
                    // The extra 15 goes onto the count the file gave; without the file the count
                    // stays as it was.
                    const bool found = LoadRetryFile15(port, table, R, c);
                    if (!E)
                        c.tlc = 16;
                    else if (found)
                        c.tlc = static_cast<uint8_t>(c.tlc + 15);
                }
            } else {
                c = none;
            }
        } else {
            c = none;
        }
        break;
    }
    case 2:
        if (t == "BIC2" || t == "BIC3") {
            if (R == 1 || R == 2) {
                // Retrytype 2 gives SLC 8 and Retrytype 1 gives 0; both read the 7-byte file.
                c.slc = R == 2 ? 8 : 0;
                file7(false);
            } else {
                c = none;
            }
        } else if (t == "BIC4" && R == 2) {
            c.slc = 0;
            file7(false);
        } else {
            c = none;
        }
        break;
    case 5:
        if (t == "BIC3" && R == 2) {
            c.slc = 22;
            // Only this branch reads the file name with the flash-size suffix.
            file7(true);
        } else if ((t == "BIC4" || t == "15NM" || t == "19NM") && R == 2) {
            c.slc = 0;
            file7(false);
        } else {
            c = none;
        }
        break;
    case 3:
        if (t == "SKV4" && R == 1) {
            c.slc = 0;
            file7(false);
        } else if (R == 2) {
            // Every BIN type under Retrytype 2, SKV4 included, gets counts of 50 and no table.
            c = {50, 50};
        } else {
            c = none;
        }
        break;
    case 1:
        if (R == 2) {
            c.slc = 0;
            file7(false);
        } else {
            c = none;
        }
        break;
    case 6:
        // A Retrytype of 3 or above keeps the settings' counts.
        if (R <= 2)
            c = none;
        break;
    // Other vendors write no table and keep the settings' counts.
    default:
        break;
    }
    LogPrint("bTLCShiftReadCnt = %d \n", c.tlc);
    LogPrint("bSLCShiftReadCnt = %d \n", c.slc);
    return c;
}
