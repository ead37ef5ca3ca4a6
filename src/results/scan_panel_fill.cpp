/*
 * Builds the Sort Result panel's boxes from each port's stored verdict byte. FillScanPanel walks
 * the ports in order and skips ports that are not connected or whose byte VerdictOf rejects. For
 * each remaining port it picks a caption, box colour, memo colour and button states from the
 * verdict. ScanMemoLines turns the port's AP_Instance summary into memo lines: without line feeds
 * for Pass, with them for Fail, ResultLess and Warning.
 */
#include "results/scan_panel_fill.h"

#include "results/easy_sort.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>

std::vector<std::string> ScanMemoLines(const AP_Instance_T& inst, bool lineFeeds) {
    const char* nl = lineFeeds ? "\n" : "";
    // d reads one summary counter by its index and casts it to int to match the %d format.
    const auto d = [&inst](RdtSummaryIndex i) { return static_cast<int>(inst.dwRdtSummary[i]); };
    return {
        StrPrintf("TBB: %d, FBB: %d%s", d(kRdtTBB), d(kRdtFBB), nl),
        StrPrintf("PF: %d%s", d(kRdtPF), nl),
        StrPrintf("EF: %d%s", d(kRdtEF), nl),
        StrPrintf("ECC: %d%s", d(kRdtECC), nl),
        StrPrintf("MaxTemp: %d 'C%s", inst.wRdtMaxTemp, nl),
        StrPrintf("==SLC / N-SLC==%s", nl),
        StrPrintf("Test Loop: %d / %d%s", inst.wRdtSlcLoops, inst.wRdtNonSlcLoops, nl),
        StrPrintf("ErrBit Th.: %d / %d", inst.ucRdtSlcErrBitTh, inst.ucRdtErrBitTh),
    };
}

std::vector<ScanBox> FillScanPanel(std::span<const uint8_t> verdicts, std::span<const bool> connected, int totalPorts) {
    std::vector<ScanBox> boxes;
    // The bound is totalPorts clamped to the shorter span, so neither span is read past its end.
    // For example, totalPorts 20 with 16 verdicts and 12 connected flags looks at ports 0-11, and
    // a negative totalPorts looks at none.
    const int ports = std::clamp<int>(totalPorts, 0, static_cast<int>(std::min(verdicts.size(), connected.size())));
    for (int p = 0; p < ports; ++p) {
        if (!connected[static_cast<std::size_t>(p)])
            continue;
        const uint8_t stored = verdicts[static_cast<std::size_t>(p)];
        // Every connected port's byte is logged, even one that then gets no box.
        LogPrint("GetResult =%d \n", stored);
        SortVerdict v{};
        // A value that is no verdict (a worker that did not finish) leaves the box free.
        if (boxes.size() >= kScanPanelBoxes || !VerdictOf(stored, v))
            continue;
        ScanBox b;
        b.port = p;
        // Only NoResult leaves the detail button off, and only Pass, Fail and Warning enable Save
        // All, so a ResultLess box has detail but no save.
        b.detailEnabled = v != SortVerdict::NoResult;
        b.enablesSaveAll = v == SortVerdict::Pass || v == SortVerdict::Fail || v == SortVerdict::Warning;
        // AP_Instance is indexed by the 0-based port, while captions show port + 1.
        const AP_Instance_T& inst = AP_Instance[p];
        switch (v) {
        case SortVerdict::Pass:
            b.caption = StrPrintf("Port:%d - Pass!", p + 1);
            b.colour = ScanBoxColour::Green;
            b.memoText = ScanMemoText::Window;
            b.memo = ScanMemoLines(inst, false);
            break;
        case SortVerdict::Fail:
        case SortVerdict::ResultLess:
            b.caption =
                v == SortVerdict::Fail ? StrPrintf("Port:%d - Fail!", p + 1) : StrPrintf("Port:%d-ResultLess", p + 1);
            b.colour = ScanBoxColour::Red;
            b.memoText = ScanMemoText::Window;
            b.memo = ScanMemoLines(inst, true);
            break;
        case SortVerdict::NoResult:
            // NoResult keeps memoText Unchanged and an empty memo.
            b.caption = StrPrintf("Port:%d-NoResult", p + 1);
            b.colour = ScanBoxColour::Silver;
            break;
        case SortVerdict::Warning:
            b.caption = StrPrintf("Port:%d - Warning!", p + 1);
            b.colour = ScanBoxColour::Yellow;
            b.memoText = ScanMemoText::WindowText;
            b.memo = ScanMemoLines(inst, true);
            break;
        }
        boxes.push_back(std::move(b));
    }
    return boxes;
}
