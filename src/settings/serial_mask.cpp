#include "settings/serial_mask.h"

#include "records/fixed_text.h"
#include "records/records.h"
#include "settings/notifier.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

uint8_t g_bSNMaskError = 0;

namespace {

using settings::FieldText;
using settings::StoreText;

std::string Counter(std::size_t n) {
    return StrPrintf("(%d)", static_cast<int>(n));
}

// Characters a text field holds (its last byte is the NUL).
template <std::size_t N> int FieldChars(const char (&)[N]) {
    return static_cast<int>(N) - 1;
}

template <std::size_t Rows, std::size_t Cols> void ClearEntries(char (&entries)[Rows][Cols]) {
    for (std::size_t i = 0; i < Rows; ++i) {
        entries[i][0] = '\0';
        LogPrint("%d, %s \n", static_cast<int>(i), entries[i]);
    }
}

// The text made n characters long: zeros in front, or its extra leading zeros dropped; a
// text whose extra characters are not all "0" is kept whole.
std::string ZeroPadOrTrim(std::string_view text, std::size_t n) {
    if (text.size() < n)
        return std::string(n - text.size(), '0') + std::string(text);
    const std::size_t extra = text.size() - n;
    if (text.substr(0, extra).find_first_not_of('0') != std::string_view::npos)
        return std::string(text);
    return std::string(text.substr(extra));
}

} // namespace

SerialMaskCounts CountSerialMask(std::string_view mask) {
    SerialMaskCounts c;
    for (const char ch : mask) {
        if (ch == '#') {
            ++c.hashes;
        } else if (ch == '%') {
            ++c.percents;
        } else {
            ++c.fixed;
        }
    }
    return c;
}

std::string SerialMaskPreview(std::string_view mask, std::string_view counter, std::string_view timeText) {
    std::string out;
    std::size_t k = 0;
    std::size_t t = 0;
    for (const char ch : mask) {
        if (ch == '#') {
            if (k >= counter.size()) {
                break;
            }
            out.push_back(counter[k++]);
        } else if (ch == '%') {
            if (t >= timeText.size()) {
                break;
            }
            out.push_back(timeText[t++]);
        } else {
            out.push_back(ch);
        }
    }
    return out;
}

std::string CounterPlacesFault(std::string_view mask, int snLength) {
    const SerialMaskCounts c = CountSerialMask(mask);
    if (c.hashes == 0)
        return "the mask " + std::string(mask) + " has no '#' for the counter: scan the drive's label";
    // Within SNLength every '#' reaches the drive and the counter, made SNLength less the other
    // characters long, fills them. Past it the cut drops places or leaves a '#' in the serial, and
    // masks that differ only past it give the same serials.
    if (static_cast<int>(mask.size()) > snLength)
        return StrPrintf("Mask length(%d) > %d: the counter cannot number a drive whole within SNLength %d; "
                         "correct the mask or scan the drive's label",
                         static_cast<int>(mask.size()), snLength, snLength);
    return {};
}

std::string NormaliseSerialCounter(std::string_view counter, std::string_view mask, int snLength,
                                   std::size_t maxLength) {
    const SerialMaskCounts c = CountSerialMask(mask);
    const int want = snLength - c.fixed - c.percents;
    if (want <= 0)
        return {};
    const std::size_t n = static_cast<std::size_t>(want) < maxLength ? static_cast<std::size_t>(want) : maxLength;
    return ZeroPadOrTrim(counter, n);
}

std::string NormaliseUID(std::string_view uid) {
    constexpr std::size_t kUidLength = 9;
    return ZeroPadOrTrim(uid, kUidLength);
}

std::string StartSerialCounter(std::string_view counter, std::string_view mask, int snLength) {
    const std::string whole = NormaliseSerialCounter(counter, mask, snLength, sizeof AP_INIState_T::SerialNum - 1);
    if (counter.empty() || (whole.size() < counter.size() && !CounterPlacesFault(mask, snLength).empty()))
        return std::string(counter);
    return whole;
}

bool PadShortCounters(AP_INIState_T& s) {
    const auto take = [](auto& field, const std::string& whole) {
        const std::string_view now = FieldText(field);
        if (now.empty() || now == whole)
            return false;
        LogPrint("######### - START: counter %s taken as %s\n", std::string(now).c_str(), whole.c_str());
        StoreText(field, whole);
        return true;
    };
    const bool serial =
        take(s.SerialNum, StartSerialCounter(FieldText(s.SerialNum), FieldText(s.SerialNum_String), s.iSNLength));
    const bool uid = take(s.UID, NormaliseUID(FieldText(s.UID)));
    return serial || uid;
}

int CompareCounters(std::string_view a, std::string_view b) {
    const auto significant = [](std::string_view t) {
        const std::size_t first = t.find_first_not_of('0');
        return first == std::string_view::npos ? std::string_view{} : t.substr(first);
    };
    a = significant(a);
    b = significant(b);
    if (a.size() != b.size())
        return a.size() < b.size() ? -1 : 1;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const int x = std::toupper(static_cast<unsigned char>(a[i]));
        const int y = std::toupper(static_cast<unsigned char>(b[i]));
        if (x != y)
            return x < y ? -1 : 1;
    }
    return 0;
}

SerialMaskView CheckSerialNumMask(std::string_view serialNumIn, std::string_view maskIn,
                                  std::string_view endSerialNumIn, int snLength) {
    // Own copies first: the texts may be views of the very fields stored below.
    const std::string serialText(serialNumIn);
    const std::string maskText(maskIn);
    const std::string endText(endSerialNumIn);
    const std::string_view serialNum = serialText;
    const std::string_view mask = maskText;
    const std::string_view endSerialNum = endText;

    g_bSNMaskError = 0;
    StoreText(AP_INIState.SerialNum, serialNum);
    StoreText(AP_INIState.SerialNum_String, mask);
    StoreText(AP_INIState.EndSerialNum, endSerialNum);
    AP_INIState.iSNLength = static_cast<uint8_t>(snLength);
    const int length = AP_INIState.iSNLength;

    // A text longer than its field would be stored cut, and a cut mask or counter gives other
    // serial numbers than the ones shown (a cut mask may give every drive the same one): each
    // check also holds its text to its field.
    SerialMaskView view;
    LogPrint("######### - SerialNum Mask = %s \n", maskText.c_str());
    view.maskCount = Counter(mask.size());
    // The message of a check that also keeps the counter from numbering a drive says so: the
    // same reason START gives a bar-code port that would take the counter.
    const std::string places = CounterPlacesFault(mask, length);
    const bool noPlace = mask.find('#') == std::string_view::npos; // else places names a cut
    const int maskLimit = std::min({length, FieldChars(AP_INIState.SerialNum_String), kMaxSerialChars});
    if (static_cast<int>(mask.size()) > maskLimit) {
        const std::string text = StrPrintf("Mask length(%d) > %d", static_cast<int>(mask.size()), maskLimit);
        // Longer than SNLength: the counter's check gives this message with its reason.
        settings::ShowMessage(!noPlace && !places.empty() && maskLimit == length ? places : text);
        g_bSNMaskError = 1;
    }

    const SerialMaskCounts c = CountSerialMask(mask);
    LogPrint("######### - SN_temp = %s \n", maskText.c_str());
    if (c.percents > kMaxMaskTimeChars) {
        settings::ShowMessage(StrPrintf("Timestamp(%d) > 7", c.percents));
        g_bSNMaskError = 1;
    }

    LogPrint("######### - SerialNum = %s \n", serialText.c_str());
    view.startCount = Counter(serialNum.size());
    const int serialLimit = std::min(c.hashes, FieldChars(AP_INIState.SerialNum));
    if (static_cast<int>(serialNum.size()) > serialLimit) {
        const std::string text = StrPrintf("SN length(%d) > %d", static_cast<int>(serialNum.size()), serialLimit);
        settings::ShowMessage(noPlace ? text + "\n" + places : text);
        g_bSNMaskError = 1;
    }

    LogPrint("######### - EndSerialNum = %s \n", endText.c_str());
    view.endCount = Counter(endSerialNum.size());
    const int endLimit = std::min(c.hashes, FieldChars(AP_INIState.EndSerialNum));
    if (static_cast<int>(endSerialNum.size()) > endLimit) {
        settings::ShowMessage(StrPrintf("End SN length(%d) > %d", static_cast<int>(endSerialNum.size()), endLimit));
        g_bSNMaskError = 1;
    }

    view.preview = SerialMaskPreview(mask, serialNum, FieldText(AP_INIState.sMPTimebitmap));
    LogPrint("######### - SN_temp = %s \n", view.preview.c_str());
    return view;
}

void SetSerialNumSource(bool pattern) {
    AP_INIState.SnCheckMode = pattern ? 1 : 0;
    if (!pattern) {
        AP_INIState.EnBarCode = 1;
        settings::ShowMessage("Please reboot DUT to reload SN!");
        return;
    }
    AP_INIState.EnBarCode = 0;
    ClearEntries(AP_INIState.sDeviceSerialNum);
}

void SetWWNSource(bool pattern) {
    AP_INIState.WWNCheckMode = pattern ? 1 : 0;
    if (!pattern) {
        AP_INIState.EnBarCodeWWN = 1;
        settings::ShowMessage("Please reboot DUT to reload WWN!");
        return;
    }
    AP_INIState.EnBarCodeWWN = 0;
    ClearEntries(AP_INIState.sDeviceWWN);
}

void ClearDeviceSNAndWWN() {
    for (auto& entry : AP_INIState.sDeviceSerialNum) {
        entry[0] = '\0';
    }
    for (auto& entry : AP_INIState.sDeviceWWN) {
        entry[0] = '\0';
    }
}
