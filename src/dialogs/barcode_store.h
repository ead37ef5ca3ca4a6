#pragma once
// The bar-code prompt's rules without the window: what it asks for each kind and mode, and
// where OK stores the scanned text.
#include <optional>
#include <span>
#include <string>
#include <string_view>

struct BarcodePromptText {
    std::string caption;
    std::string label;
    int maxLength = 0;
};

// The prompt of a kind (1 SN, 2 WWN, 3 PPID, 4 PSID): modes 1 and 2 ask without a port, any
// other mode names port (1-based). Empty for a kind outside 1 to 4.
std::optional<BarcodePromptText> BarcodePromptFor(int kind, int mode, int port);

// Where one kind goes: the port's device-record field, its table slot and the common slot
// (each empty when there is none: no port, or a WWN's common slot).
struct BarcodeFields {
    std::span<char> record;
    std::span<char> portSlot;
    std::span<char> commonSlot;
};

// A WWN field holds at most 17 characters; a longer scan is refused.
inline constexpr std::size_t kMaxWwnChars = 17;

struct BarcodeStoreOutcome {
    bool stored = false;    // false: refused (refusal says why), nothing changed
    bool runLookup = false; // an SN stored per port with the MES lookup on
    std::string logLine;    // the line for the log (a PSID masked)
    std::string refusal;
};

// OK with text: in mode 1 an SN, PPID or PSID goes to the common slot only; otherwise into
// the port's record and table slot (skipped for port 0). Each slot is zeroed whole first.
BarcodeStoreOutcome StoreBarcode(int kind, int mode, int port, std::string_view text, const BarcodeFields& fields,
                                 bool lookupOn);

// A text into a fixed field: the whole field zeroed, then at most its size - 1 characters.
void StoreField(std::span<char> field, std::string_view text);
