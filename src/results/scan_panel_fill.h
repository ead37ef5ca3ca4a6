#pragma once
// What the Sort Result panel shows after a scan: one box per connected port whose stored
// verdict is 0-4, in port order, into the first 16 boxes. The window only paints it.
#include "zavuv/ap_instance.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

inline constexpr int kScanPanelBoxes = 16;

enum class ScanBoxColour : uint8_t { Green, Red, Silver, Yellow };
// The memo's text colour: the window's background colour, its text colour, or as it was.
enum class ScanMemoText : uint8_t { Window, WindowText, Unchanged };

struct ScanBox {
    int port = 0; // 0-based; every control of the box carries it as its tag
    std::string caption;
    ScanBoxColour colour = ScanBoxColour::Silver;
    ScanMemoText memoText = ScanMemoText::Unchanged;
    bool detailEnabled = false;
    bool enablesSaveAll = false;
    std::vector<std::string> memo; // lines as added to the memo ("\n" at the end: an empty line after)
};

// The eight summary lines of a graded drive; lineFeeds: the first seven end in "\n".
std::vector<std::string> ScanMemoLines(const AP_Instance_T& inst, bool lineFeeds);

// The boxes of one scan. verdicts holds each port's stored byte (its low four bits count),
// connected each port's chip connection; ports past totalPorts are not looked at.
std::vector<ScanBox> FillScanPanel(std::span<const uint8_t> verdicts, std::span<const bool> connected, int totalPorts);
