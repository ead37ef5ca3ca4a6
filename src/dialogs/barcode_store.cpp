/*
 * Holds the bar-code prompt's rules apart from the window. BarcodePromptFor builds caption, label
 * and length from a per-kind table. StoreBarcode checks a scan, builds its log line and copies it
 * through StoreField into the spans the caller passes in BarcodeFields. StoreField truncates each
 * copy so that a terminating zero is always left.
 */
#include "dialogs/barcode_store.h"

#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace {

struct KindText {
    const char* what;
    const char* label;
    int maxLength;
};
// Indexed by kind - 1; maxLength becomes the edit's maximum input length.
constexpr KindText kKinds[] = {
    {"SN", "Serial Number", 20}, {"WWN", "WWN", 20}, {"PPID", "Customer P/N(PPID)", 23}, {"PSID", "PSID", 32}};

// A PSID is a secret of the drive's owner: the log keeps its last four characters only.
std::string Masked(std::string_view text) {
    // Example: a 10-character PSID is logged as six stars followed by its last four characters; a
    // text of four or fewer characters is shown unmasked.
    const std::size_t shown = std::min<std::size_t>(4, text.size());
    return std::string(text.size() - shown, '*') + std::string(text.substr(text.size() - shown));
}

} // namespace

std::optional<BarcodePromptText> BarcodePromptFor(int kind, int mode, int port) {
    if (kind < 1 || kind > 4)
        return std::nullopt;
    const KindText& k = kKinds[kind - 1];
    BarcodePromptText t;
    t.caption = std::string("Please Input the ") + k.what;
    if (mode != 1 && mode != 2)
        t.caption += "(Port" + std::to_string(port) + ")";
    t.label = k.label;
    t.maxLength = k.maxLength;
    return t;
}

void StoreField(std::span<char> field, std::string_view text) {
    if (field.empty())
        return;
    std::fill(field.begin(), field.end(), '\0');
    // Example: a 20-byte field takes at most 19 characters, so its last byte always stays zero.
    const std::size_t n = std::min(text.size(), field.size() - 1);
    std::memcpy(field.data(), text.data(), n);
}

BarcodeStoreOutcome StoreBarcode(int kind, int mode, int port, std::string_view text, const BarcodeFields& fields,
                                 bool lookupOn) {
    BarcodeStoreOutcome out;
    if (kind < 1 || kind > 4)
        return out;
    if (kind == 2 && text.size() > kMaxWwnChars) {
        out.refusal = StrPrintf("A WWN holds at most %zu characters; %zu were scanned.", kMaxWwnChars, text.size());
        return out;
    }
    const std::string shown = kind == 4 ? Masked(text) : std::string(text);
    switch (kind) {
    case 1:
        out.logLine = StrPrintf("######### - Port %d SN is %s (BarCodeInputMode(0))\n", port, shown.c_str());
        break;
    case 2:
        out.logLine = StrPrintf("######### - Port %d WWN is %s (BarCodeInputMode(0))\n", port, shown.c_str());
        break;
    case 3:
        out.logLine = StrPrintf("######### - Port %d PPID is %s\n", port, shown.c_str());
        break;
    default:
        out.logLine = StrPrintf("######### - Port %d PSID is %s\n", port, shown.c_str());
        break;
    }
    out.stored = true;
    // In mode 1 a WWN is still stored per port below; the other kinds go to the common slot only
    // and never start the lookup.
    if (mode == 1 && kind != 2) {
        StoreField(fields.commonSlot, text);
        return out;
    }
    // Outside ports 1 to 128 nothing is stored per port, but the log line, stored and runLookup
    // are still set.
    if (port >= 1 && port <= 128) {
        StoreField(fields.portSlot, text);
        StoreField(fields.record, text);
    }
    out.runLookup = kind == 1 && lookupOn;
    return out;
}
