/*
 * Keeps the DRAM pattern choice as plain strings and moves it into and out of the settings
 * record's fixed-size fields. The twenty slot fields are reached by offset from the first. The
 * form reports ticked and cleared files to DramSelection, which fills labels and counts the filled
 * ones. On Done it passes those labels to DramTestDone, which runs every check before its first
 * write and then empties and refills the slots and the mode.
 */
#include "dialogs/dram_selection.h"

#include "records/fixed_text.h"
#include "zavuv/convert.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

constexpr std::size_t kSlotBytes = sizeof AP_INIState_T::ucDRAMPatin00;
// DramPatternSlot steps kSlotBytes from ucDRAMPatin00, so reordered or padded fields would put
// slot 19 elsewhere; the build stops here instead.
static_assert(offsetof(AP_INIState_T, ucDRAMPatin19) == offsetof(AP_INIState_T, ucDRAMPatin00) + 19 * kSlotBytes,
              "the twenty slots lie one after the other");

} // namespace

char* DramPatternSlot(AP_INIState_T& s, int slot) {
    return s.ucDRAMPatin00 + static_cast<std::ptrdiff_t>(slot) * static_cast<std::ptrdiff_t>(kSlotBytes);
}

const char* DramPatternSlot(const AP_INIState_T& s, int slot) {
    return s.ucDRAMPatin00 + static_cast<std::ptrdiff_t>(slot) * static_cast<std::ptrdiff_t>(kSlotBytes);
}

int DramPatternSlotsInUse(const AP_INIState_T& s) {
    // A limit above twenty still gives twenty: 25 gives 20, 8 gives 8.
    return std::min<int>(s.ucMaxDRAMPatinFiles, kDramPatternSlots);
}

bool DramSlotNames(const AP_INIState_T& s, const std::string& file) {
    if (file.empty())
        return false; // an empty slot names no file
    for (int j = 0; j < DramPatternSlotsInUse(s); ++j) {
        const char* slot = DramPatternSlot(s, j);
        // A slot filled to its full width has no terminator, so strnlen stops at the field size
        // rather than reading into the next slot.
        if (std::string_view(slot, strnlen(slot, kSlotBytes)) == file)
            return true;
    }
    return false;
}

bool DramSelection::Tick(const std::string& name, int limit) {
    // The labels searched are limit clamped to zero and to the labels made: limit 12 with 10
    // labels searches 10, and a negative limit searches none and fails.
    const std::size_t n = std::min(labels_.size(), static_cast<std::size_t>(std::max(limit, 0)));
    for (std::size_t j = 0; j < n; ++j) {
        if (labels_[j].empty()) {
            labels_[j] = name;
            ++count_;
            return true;
        }
    }
    return false;
}

void DramSelection::Untick(const std::string& name) {
    const auto it = std::find(labels_.begin(), labels_.end(), name);
    // Without the empty check, an empty name would match an empty label and lower the count
    // although no label was filled.
    if (it == labels_.end() || name.empty())
        return;
    it->clear();
    --count_;
}

void DramSelection::ClearLabels(int limit) {
    const std::size_t n = std::min(labels_.size(), static_cast<std::size_t>(std::max(limit, 0)));
    for (std::size_t j = 0; j < n; ++j)
        labels_[j].clear();
    // The count is taken over all labels, because those past limit keep their names: with limit 8
    // and names in labels 3 and 15, only label 15 stays filled and the count is 1.
    count_ = static_cast<int>(std::count_if(labels_.begin(), labels_.end(), [](const auto& l) { return !l.empty(); }));
}

std::string DramSelection::Heading() const {
    return StrPrintf("Selected File:(%d)", count_);
}

bool DramModeOf(const char* stored, DramMode& mode) {
    // No more than six bytes are read, so "Minute" and any longer text starting with it both
    // choose Minute.
    const std::string_view head(stored, strnlen(stored, 6));
    if (head == "Normal")
        mode = DramMode::Normal;
    else if (head == "Circle")
        mode = DramMode::Circle;
    else if (head == "Minute")
        mode = DramMode::Minute;
    else
        return false;
    return true;
}

void ClearDramParam(AP_INIState_T& s) {
    for (int j = 0; j < kDramPatternSlots; ++j)
        std::memset(DramPatternSlot(s, j), 0, kSlotBytes);
    std::memset(s.ucDRAMTestMode, 0, sizeof s.ucDRAMTestMode);
}

DramDoneResult DramTestDone(AP_INIState_T& s, const std::string& folder, const std::vector<std::string>& labels,
                            DramMode mode, const std::string& minuteText, const std::string& circleText) {
    DramDoneResult r;
    if (folder.size() > kDramPatternRootMax) {
        r.error = StrPrintf("The pattern folder name is longer than %zu characters:\n%s", kDramPatternRootMax,
                            folder.c_str());
        return r;
    }
    const int used = DramPatternSlotsInUse(s);
    // Labels past the slots in use are neither checked nor stored: with 20 labels and 8 slots in
    // use, only labels 0 to 7 count.
    const std::size_t named = std::min(labels.size(), static_cast<std::size_t>(used));
    bool any = false;
    for (std::size_t j = 0; j < named; ++j) {
        if (labels[j].size() > kDramPatternNameMax) {
            r.error = StrPrintf("The pattern file name is longer than %zu characters:\n%s", kDramPatternNameMax,
                                labels[j].c_str());
            return r;
        }
        any = any || !labels[j].empty();
    }
    // Normal needs no file, but Minute or Circle with every counted label empty is refused.
    if (mode != DramMode::Normal && !any) {
        r.error = "Please Select .pat File(s)";
        return r;
    }
    // The minute edit shows the stored value unsigned (4294967295 after "-1"): that text is
    // taken back as it stands.
    const Converted<int64_t> minute = StrToInt64(minuteText);
    // The range covers both the signed and the unsigned reading of 32 bits. "-1" and "4294967295"
    // both store 4294967295, while "4294967296" is refused.
    if (!minute.ok || minute.value < INT32_MIN || minute.value > UINT32_MAX) {
        r.error = minute.ok ? "'" + minuteText + "' is not a valid integer value" : minute.error;
        return r;
    }
    const Converted<int32_t> circle = StrToInt(circleText);
    if (!circle.ok) {
        r.error = circle.error;
        return r;
    }

    settings::StoreText(s.ucDRAMPatinRoot, folder);
    // All twenty slots and the mode are emptied before refilling, so slots past `named` cannot
    // keep names from an earlier choice.
    ClearDramParam(s);
    for (std::size_t j = 0; j < named; ++j)
        settings::StoreText(DramPatternSlot(s, static_cast<int>(j)), kSlotBytes, labels[j]);
    const char* modeText = mode == DramMode::Minute ? "Minute" : mode == DramMode::Circle ? "Circle" : "Normal";
    settings::StoreText(s.ucDRAMTestMode, modeText);
    s.ulDRAMMinuteVal = static_cast<uint32_t>(minute.value);
    // Only the low byte of the circle value is kept: "300" stores 44, and "-1" stores 255.
    s.ucDRAMCircleVal = static_cast<uint8_t>(static_cast<uint32_t>(circle.value) & 0xFFu);
    r.ok = true;
    return r;
}
