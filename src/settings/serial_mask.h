#pragma once
// Serial-number and WWN sources: the mask rules, their checks and preview, the counter
// and UID normalisation, and the model side of the source switches. In a mask each '#'
// stands for one character of the counter (SerialNum), each '%' for one character of
// the time text (sMPTimebitmap); anything else stands for itself.
#include "records/ap_inistate.h"

#include <cstdint>
#include <string>
#include <string_view>

// 1 when the last mask check found a problem; the start of a run refuses while it is set.
extern uint8_t g_bSNMaskError;

inline constexpr int kMaxMaskTimeChars = 7;
// A finished serial number fits the 20 bytes of the drive's IDENTIFY serial field.
inline constexpr int kMaxSerialChars = 20;

struct SerialMaskCounts {
    int fixed = 0;    // characters that are neither '#' nor '%'
    int hashes = 0;   // '#'
    int percents = 0; // '%'
};
SerialMaskCounts CountSerialMask(std::string_view mask);

// The finished serial number the mask gives: the k-th '#' takes character k of counter,
// the k-th '%' character k of timeText. The walk stops at the first placeholder whose
// text has run out.
std::string SerialMaskPreview(std::string_view mask, std::string_view counter, std::string_view timeText);

// Why the counter cannot number a drive under the mask and the serial length: a mask without a
// '#' gives every drive the mask's own text, and a mask longer than snLength loses places to the
// cut (counters that differ only there give one serial) or keeps a '#' in the serial, the counter
// being made snLength less the mask's other characters long. Empty when it can.
std::string CounterPlacesFault(std::string_view mask, int snLength);

// The counter made exactly snLength - fixed - percents characters long (at most
// maxLength): zeros in front when shorter, leading zeros dropped when longer; empty when
// that length is 0 or less. A longer counter whose extra leading characters are not all
// "0" stays as it is: cut, it would count from another number (START's mask check then
// refuses it).
std::string NormaliseSerialCounter(std::string_view counter, std::string_view mask, int snLength,
                                   std::size_t maxLength = 21);

// The UID made 9 characters long: zeros in front, or its leading zeros dropped. A longer UID
// whose extra leading characters are not all "0" stays as it is (START refuses it).
std::string NormaliseUID(std::string_view uid);

// The SerialNum START takes, as a read of settings takes a file's: NormaliseSerialCounter's
// (zeros in front of a short one, the extra leading zeros of a long one dropped). An empty one
// stays empty (START refuses it), one with significant characters past its places as it is
// (START's checks refuse it), and a long one too under a mask whose places do not lie within
// snLength (START refuses the mask, the counter left as typed).
std::string StartSerialCounter(std::string_view counter, std::string_view mask, int snLength);
// START takes the counters of the settings: the SerialNum as StartSerialCounter makes it, the UID
// as NormaliseUID makes it (an empty one stays). True when one of them changed.
bool PadShortCounters(AP_INIState_T& s);

// The two counters as numbers: leading zeros do not count, a longer number is larger, and
// digits compare in the order 0-9, A-F (either case). <0, 0, >0.
int CompareCounters(std::string_view a, std::string_view b);

// What the page shows after a check: the three "(%d)" counters and the preview.
struct SerialMaskView {
    std::string maskCount;
    std::string startCount;
    std::string endCount;
    std::string preview;
};

// The model side of the mask edit's change handler: stores the texts and the length in
// AP_INIState, runs every check (each failing one shows its message and sets
// g_bSNMaskError) and builds the preview. A mask, counter or end serial number longer than
// its field (21 characters) fails its check, with that length as the limit in the message;
// the field holds it cut, and the set error flag keeps every run from starting with it. A
// mask longer than the 20 characters a drive's serial holds fails as one longer than
// snLength.
SerialMaskView CheckSerialNumMask(std::string_view serialNum, std::string_view mask, std::string_view endSerialNum,
                                  int snLength);

// The model side of the source radio buttons. pattern true is "Pattern": bar-code input
// off and all 16 scanned entries cleared; false is "Barcode"/"Barcode + Pattern": bar-code
// input on and the reboot message. Clearing the ports' own values is the window's part.
void SetSerialNumSource(bool pattern);
void SetWWNSource(bool pattern);

// "Clr SN/WWN": the first byte of every sDeviceSerialNum and sDeviceWWN entry becomes 0.
void ClearDeviceSNAndWWN();
