#pragma once
// The DRAM test set-up without its window: which pattern files the selection labels hold,
// how a ticked or cleared file box changes them, and what "Done" checks and stores in the
// settings record. No Qt.
#include "records/ap_inistate.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr int kDramPatternSlots = 20;
inline constexpr int kDramPatternBoxes = 1000; // files past this are listed without a box
inline constexpr std::size_t kDramPatternNameMax = 29;
inline constexpr std::size_t kDramPatternRootMax = 199;

// The slot fields ucDRAMPatin00 ... ucDRAMPatin19 of the record.
char* DramPatternSlot(AP_INIState_T& s, int slot);
const char* DramPatternSlot(const AP_INIState_T& s, int slot);
// Slots in use: ucMaxDRAMPatinFiles, at most 20.
int DramPatternSlotsInUse(const AP_INIState_T& s);
// True when one of the slots in use names the file exactly (letter case counts).
bool DramSlotNames(const AP_INIState_T& s, const std::string& file);

// The selection labels: one per slot that existed when the window was made.
class DramSelection {
public:
    explicit DramSelection(int labels) : labels_(static_cast<std::size_t>(labels < 0 ? 0 : labels)) {}

    // A box was ticked: its name goes into the first empty label among the first `limit`.
    // False when none is empty (the caller says so and clears the box again).
    bool Tick(const std::string& name, int limit);
    // A box was cleared: the first label holding its name is emptied; else nothing.
    void Untick(const std::string& name);
    // Empties the first `limit` labels and recounts.
    void ClearLabels(int limit);

    int Count() const { return count_; }
    const std::vector<std::string>& Labels() const { return labels_; }
    // "Selected File:(n)"
    std::string Heading() const;

private:
    std::vector<std::string> labels_;
    int count_ = 0;
};

enum class DramMode { Normal, Minute, Circle };

// The mode a stored text chooses by its first six characters; false for any other text.
bool DramModeOf(const char* stored, DramMode& mode);

struct DramDoneResult {
    bool ok = false;
    std::string error; // shown to the operator; nothing was stored
};
// Checks the whole choice first (folder and names fit their fields, a file for Minute and
// Circle, both values integers), then stores it: folder, the label names in their slots
// (labels past the slots in use, or missing, count as empty), the mode and the two values.
// A refused choice leaves the record as it was.
DramDoneResult DramTestDone(AP_INIState_T& s, const std::string& folder, const std::vector<std::string>& labels,
                            DramMode mode, const std::string& minuteText, const std::string& circleText);
// Empties the twenty slots and the mode; folder, values and the limit stay.
void ClearDramParam(AP_INIState_T& s);
