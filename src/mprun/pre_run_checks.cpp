/*
 * Checks run before a port's run, each turning settings or measured drive figures into a text: a
 * refusal or error text when a check fails, empty when all pass, and logged only when not empty.
 * Serial counter, End SN, UID and OUI are checked against their digit bases and the serial mask.
 * Ticked rows that no step carries out are found. Capacity and thermal figures are compared with
 * limits. Pre-execute errors are collected into a list, and elapsed seconds and Para.ini mismatch
 * flags are turned into display text.
 */
#include "mprun/pre_run_checks.h"

#include "mprun/copy_image_records.h"
#include "mprun/port_worker.h"
#include "mprun/serial_numbers.h"
#include "records/fixed_text.h"
#include "settings/serial_mask.h"
#include "zavuv/error_code_table.h"
#include "zavuv/log.h"
#include "zavuv/serial_number.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>

namespace {

constexpr std::size_t kIdentifySerialBytes = 20; // IDENTIFY words 10-19
constexpr std::size_t kWwnUidDigits = 9;         // the WWN's digits after N and the OUI
constexpr std::size_t kOuiDigits = 6;

// Each character goes through unsigned char, so bytes above 127 never reach toupper as negative
// values.
std::string UpperCase(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// The digit set a base allows, as the refusal texts name it.
const char* BaseText(bool decimal) {
    return decimal ? "0-9" : "0-9 and A-F";
}

} // namespace

// The first failing check wins: the else-if chain stops at its first refusal, and the later checks
// run only while the refusal is still empty. Row 10 being ticked marks a download run, which adds
// the WWN checks.
std::string RunCounterCheck(const AP_INIState_T& s) {
    using settings::FieldText;
    const bool download = s.enTestItemIndex[10] != 0;
    const std::string_view counter = FieldText(s.SerialNum);
    const std::string_view uid = FieldText(s.UID);
    const std::string_view endSerial = FieldText(s.EndSerialNum);
    std::string refusal;
    if (SerialCounterAdvances(s) && !SerialInBase(counter, s.bSNDecimal != 0))
        refusal = StrPrintf("SN counter(%s) holds a character outside %s!", std::string(counter).c_str(),
                            BaseText(s.bSNDecimal != 0));
    else if (SerialCounterAdvances(s) && s.bEndSN != 0 && !SerialInBase(endSerial, s.bSNDecimal != 0))
        // The End SN bounds the counter by a compare of bytes: it is in the counter's digits.
        refusal = StrPrintf("End SN(%s) holds a character outside %s!", std::string(endSerial).c_str(),
                            BaseText(s.bSNDecimal != 0));
    else if (UidCounterAdvances(s) && !SerialInBase(uid, s.bUIDDecimal != 0))
        refusal =
            StrPrintf("UID(%s) holds a character outside %s!", std::string(uid).c_str(), BaseText(s.bUIDDecimal != 0));
    else if (RunWritesSerial(s) && s.bSNInherit == 0) {
        // The finished serial number is the expanded mask, cut to iSNLength; each '#' takes one
        // character of the counter, so a longer counter would lose its last ones.
        const std::string_view mask = FieldText(s.SerialNum_String);
        // Example: mask "AB####" has 4 hashes, so a counter "12345" is refused as "SN length(5) >
        // 4". A mask without any '#' skips both counter-length checks.
        const int hashes = static_cast<int>(std::count(mask.begin(), mask.end(), '#'));
        // Only the part kept after the cut to iSNLength counts: a 24-character mask with iSNLength
        // 16 passes, while the message reports the whole mask's size.
        if (std::min<std::size_t>(mask.size(), s.iSNLength) > kIdentifySerialBytes)
            refusal = StrPrintf("Mask length(%d) > %d", static_cast<int>(mask.size()),
                                static_cast<int>(kIdentifySerialBytes));
        else if (static_cast<int>(counter.size()) > hashes && hashes > 0)
            refusal = StrPrintf("SN length(%d) > %d", static_cast<int>(counter.size()), hashes);
        else if (counter.empty() && hashes > 0 && SerialCounterInUse(s))
            // The mask's places would stay '#' in every drive's serial.
            refusal = "SN counter is empty!";
        else if (s.EnBarCode == 0 && SerialCounterInUse(s))
            // Every drive takes the counter, with auto increase or without: one that has no whole
            // place in the serial would give drives one serial. (With bar codes only the ports
            // left without a label take it.)
            refusal = CounterPlacesFault(mask, s.iSNLength);
    }
    if (refusal.empty() && RunWritesSerial(s) && uid.empty())
        refusal = "UID is empty!"; // every drive would get the same WWN
    // The UID may have at most nine digits and must be hexadecimal. The OUI is checked only when
    // bToolMode is 0, and it is upper-cased first so lower-case hex digits pass.
    if (refusal.empty() && download) {
        // The WWN is the UID's digits after the OUI's, written as hexadecimal nibbles.
        if (uid.size() > kWwnUidDigits)
            refusal = StrPrintf("UID length(%d) > %d", static_cast<int>(uid.size()), static_cast<int>(kWwnUidDigits));
        else if (!SerialInBase(uid, false))
            refusal = StrPrintf("UID(%s) holds a character outside %s!", std::string(uid).c_str(), BaseText(false));
        else if (const std::string_view oui = FieldText(s.OUI);
                 s.bToolMode == 0 && (oui.size() > kOuiDigits || !SerialInBase(UpperCase(oui), false)))
            refusal = StrPrintf("OUI(%s) does not fit the WWN's six hexadecimal digits!", std::string(oui).c_str());
    }
    if (!refusal.empty())
        LogPrint("%s\n", refusal.c_str());
    return refusal;
}

// First marks every row some step carries out: the Copy Image row and each item's row inside 1 to
// kItemRows-1. Then it walks the ticked rows from 1 that have no step. Row 0 is never examined.
UnrunRows UnrunTickedRows(const AP_INIState_T& s) {
    constexpr int kRebuildBadBlockRow = 2, kWritePpidRow = 17, kCheckTemperatureRow = 21;
    // The rows the run's steps carry out: the worker's items, and Copy Image after the run.
    std::array<bool, kItemRows> run{};
    run[static_cast<std::size_t>(kCopyImageRow)] = true;
    const TestItemInfo* items = TestItems();
    for (int i = 0; i < kTestItemCount; ++i)
        if (items[i].row > 0 && items[i].row < kItemRows)
            run[static_cast<std::size_t>(items[i].row)] = true;
    UnrunRows out;
    for (int row = 1; row < kItemRows; ++row) {
        if (s.enTestItemIndex[row] == 0 || run[static_cast<std::size_t>(row)])
            continue;
        // Write PPID only adds a note and never refuses. It is checked before the refusal test, so
        // its note is still gathered after an earlier row has refused.
        if (row == kWritePpidRow) {
            out.named.emplace_back("Write PPID is ticked (EnPPID), but no step of this program writes a PPID: the "
                                   "run goes on and its cell stays \"----\"");
            continue;
        }
        // Only the first unrun row sets the refusal; any later unrun rows are skipped.
        if (!out.refusal.empty())
            continue;
        if (row == kCheckTemperatureRow)
            out.refusal = "Check Temperature is ticked, but no step of this program reads a drive's temperature: "
                          "clear EnCheckTemperature to run";
        else if (row == kRebuildBadBlockRow)
            out.refusal = "Rebuild Bad Block is ticked, but no step of this program rebuilds bad blocks: untick it "
                          "to run";
        else
            out.refusal = std::string(settings::FieldText(ErrorCodeTable[static_cast<std::size_t>(row)].testItemName)) +
                          " is ticked, but no step of this program runs it: untick it to run";
    }
    if (!out.refusal.empty())
        LogPrint("%s\n", out.refusal.c_str());
    return out;
}

// The die capacity divided by (kind + 1), rounded up; the 1e-9 keeps an exact quotient from rising
// by one. Example: 512 with kind 3 gives 128 and with kind 2 gives 171. Kinds outside 1 to 3 give
// -1.
int CapacityThreshold(float dieCapacity, int flashKind) {
    if (flashKind < 1 || flashKind > 3)
        return -1;
    const double r = 1.0 / (flashKind + 1);
    return static_cast<uint16_t>(std::ceil(static_cast<double>(dieCapacity) * r - 1e-9));
}

// Checks are tried in order and only the first failure is written. Example: die 512, kind 2 gives
// threshold 171, so HSPD capacity 180 yields "HSPDCapacity(180) over Threshold(171)". The array
// returns as an empty string when nothing was written.
std::string CapacityCheck(int hspdCapacity, int dcoSys, float dieCapacity, int flashKind) {
    const int threshold = CapacityThreshold(dieCapacity, flashKind);
    char text[96] = {};
    if (threshold < 0)
        std::snprintf(text, sizeof text, "Flash kind(%d) is not supported!", flashKind);
    else if (hspdCapacity > threshold)
        std::snprintf(text, sizeof text, "HSPDCapacity(%d) over Threshold(%d)", hspdCapacity, threshold);
    else if (dcoSys > hspdCapacity)
        std::snprintf(text, sizeof text, "DCO_SYS(%d) over HSPDCapacity(%d)", dcoSys, hspdCapacity);
    if (text[0] != '\0')
        LogPrint("%s\n ", text);
    return text;
}

// Only download runs with SMART C2 enabled are checked. Maximum, current and minimum are tested in
// that order; a value of exactly 100 passes.
std::string ThermalCheck(bool download, bool disableSmartC2, int maxThermal, int curThermal, int minThermal) {
    if (!download || disableSmartC2)
        return {};
    if (maxThermal > 100)
        return "MaxThermal value Over Spec.";
    if (curThermal > 100)
        return "CurThermal value Over Spec.";
    if (minThermal > 100)
        return "MinThermal value Over Spec.";
    return {};
}

// Values 1 to 6 map to item v-1, so 4 gives {true, 4, 3}. Any other value gives a
// default-constructed result.
ForcedPreformat ForcePreformat(int v) {
    if (v < 1 || v > 6)
        return {};
    static constexpr int kItem[7] = {-1, 0, 1, 2, 3, 4, 5};
    return {true, v, kItem[v]};
}

// Zero parts are dropped. Example: 3661 gives "1 Hour 1 Min 1 Sec", 3600 gives "1 Hour " with its
// trailing blank, and 0 gives "0 Sec".
std::string ElapsedText(uint64_t seconds) {
    const uint64_t h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    std::string text;
    if (h != 0)
        text += std::to_string(h) + " Hour ";
    if (m != 0)
        text += std::to_string(m) + " Min ";
    if (s != 0)
        text += std::to_string(s) + " Sec";
    if (text.empty())
        text = "0 Sec";
    return text;
}

// A clear bit names a mismatch. Example: flags 5 has bits 0 and 2 set, so only the NAND type line
// is added; the head line shows the flags in hexadecimal.
std::string ParaMismatchText(unsigned flags) {
    char head[96];
    std::snprintf(head, sizeof head, "Please check Para.ini, your setting could be incorrect.(%X)\n", flags);
    std::string text = std::string(head) + "Do you use a correct Para?\n";
    if ((flags & 1) == 0)
        text += "- Vendor Mis-match\n";
    if ((flags & 2) == 0)
        text += "- Nand Type Mis-match\n";
    if ((flags & 4) == 0)
        text += "- Raid, Full setting Mis-match\n";
    return text;
}

// With show set, the first failing group returns at once with ok 0 and a message, leaving
// warningTouched false. Without show, the errors accumulate and ok follows whether the list is
// empty. A "[n]" prefix is the list's size before that entry is pushed.
BeforeExecuteResult CheckBeforeExecute(const BeforeExecuteInput& in, bool show) {
    BeforeExecuteResult r;
    LogPrint("=== Check BeforeExecute Show(%d) \n", show ? 1 : 0);
    const auto add = [&r](const std::string& entry) { r.errorList.push_back(entry); };
    if (in.download) {
        LogPrint("Check BeforeExecute             %s \n", in.binPath.c_str());
        if (!in.binPresent) {
            add("[" + std::to_string(r.errorList.size()) + "] Can't open: " + in.binPath);
            if (show) {
                r.ok = 0;
                r.message = "Can't open: " + in.binPath;
                return r;
            }
        }
    }
    // All three defect checks run before the group returns, so one bad ratio can add up to three
    // entries.
    if (in.download && in.toolMode == 0) {
        bool failed = false;
        if (in.defPercentage > 1000) {
            add("wDefectRation(" + std::to_string(in.defPercentage) + ") > 1000 ,Please check IDEMA or other setting");
            failed = true;
        }
        if (in.defPercentage > in.limitDefRatioRate) {
            LogPrint("DefRatio %d, LimitDefRatioRate %d \n", in.defPercentage, in.limitDefRatioRate);
            add("Please Check Defect Block Ratio!!!");
            failed = true;
        }
        if (in.defPercentage > in.resPercentage) {
            LogPrint("ResRatio %d, DefRatio %d, DiffRatioRange %d  \n", in.resPercentage, in.defPercentage,
                     in.diffRatioRange);
            add("[" + std::to_string(r.errorList.size()) +
                "] Please adjust the ResPercentage and DefPercentage values!");
            failed = true;
        }
        if (failed && show) {
            r.ok = 0;
            r.message = "Please adjust the ResPercentage and DefPercentage values!";
            return r;
        }
    }
    r.warningTouched = true;
    r.warningVisible = !r.errorList.empty();
    r.ok = r.errorList.empty() ? 1 : 0;
    return r;
}
