/*
 * Turns the per-port device records and the settings into a PanelModel the window draws: a
 * caption, colour, place and edit texts per port, sixteen summary boxes, the tool-bar counts and
 * the yield text. UpdateDrawPanelModel walks every record once; for each chip-connected port it
 * counts a newly posted result, places the panel, then picks a caption by nExecuteStatus through
 * PassedPort, FailedPort or IdlePort. It writes back to the records and settings it is given: it
 * resets the posted result, may store a probed capacity or a new nExecuteStatus, copies device-box
 * texts, and can claim a free DevicePortNum slot.
 */
#include "app/panel_model.h"

#include "records/fixed_text.h"
#include "zavuv/error_code_table.h"
#include "zavuv/log.h"
#include "zavuv/str_printf.h"

#include <algorithm>
#include <cstring>

namespace {

// Reads a fixed-width field that may lack a terminating zero, stopping at the field's size.
std::string Text(const char* field, std::size_t size) {
    return {field, strnlen(field, size)};
}

// With bit 0x40 of wDisableDozLog set, the status log lines below are left out.
bool Masked(const AP_INIState_T& ini) {
    return (ini.wDisableDozLog & 0x40) != 0;
}

// A finished port's edits: the serial and WWN its records name (what the run sent to the
// drive, else the drive's own serial), never a number only planned for the port.
void FinishedIdentifiers(PortView& v, const PortDevInfo& rec, const AP_INIState_T& ini, const std::string& drive) {
    v.snText = NamedSerial(rec, drive);
    // The WWN text is "5", then the OUI field, then the record's WWN; with enWWN off or no WWN
    // named, wwnText is not set.
    if (const std::string wwn = NamedWwn(rec); ini.enWWN != 0 && !wwn.empty())
        v.wwnText = "5" + Text(ini.OUI, sizeof ini.OUI) + wwn;
}

// The starred or plain line of one count and whether it marks red.
std::string CountLine(const char* name, uint32_t value, bool star) {
    // For example CountLine("ECC", 12, true) gives "*** [ECC:12]", and with false "ECC:12".
    return star ? StrPrintf("*** [%s:%u]", name, value) : StrPrintf("%s:%u", name, value);
}

// Appends the seven RDT lines to a box; any starred count turns the box's font red.
void RdtLines(SummaryBox& box, const PortRdtSummary& s, bool eccStar, bool pfStar, bool efStar) {
    box.lines.push_back("[RDT]");
    box.lines.push_back(StrPrintf("TBB:%u", s.TBB));
    box.lines.push_back(StrPrintf("FBB:%u", s.FBB));
    box.lines.push_back(CountLine("ECC", s.ECC, eccStar));
    box.lines.push_back(CountLine("PF", s.PF, pfStar));
    box.lines.push_back(CountLine("EF", s.EF, efStar));
    box.lines.push_back(StrPrintf("HT:%u'C", static_cast<unsigned>(s.HT)));
    if (eccStar || pfStar || efStar)
        box.fontRed = true;
}

// The caption tail when no RDT figures are shown, with the same leading spaces as the figured
// tail.
constexpr const char* kRdtNA = "     [RDT]TBB:N/A FBB:N/A ECC:N/A PF:N/A EF:N/A HT:N/A'C";

// The summary of a passed MP port (customer variant).
void PassedSummary(PortView& v, SummaryBox* box, std::string& s, const AP_INIState_T& ini, const PortRdtSummary& r,
                   int slot, int port) {
    // Without a summary box only the caption, the panel colour and the edits change.
    if (box != nullptr) {
        box->colour = PanelColour::Lime;
        box->button = StrPrintf("Device%d,Port%d", slot + 1, port + 1);
    }
    // With test item 9 off the caption takes the N/A tail and the edits are hidden.
    if (ini.enTestItemIndex[9] == 0) {
        s += kRdtNA;
        v.editsShown = false;
        if (box != nullptr)
            box->lines.emplace_back("[RDT] N/A");
        return;
    }
    // A threshold of 0 means no limit, and a value equal to its threshold counts as over, so ECC 5
    // with KT_ECCTh 5 is over.
    const auto over = [](uint32_t value, uint16_t th) { return th != 0 && value >= th; };
    const bool anyTh =
        ini.KT_LBBTh != 0 || ini.KT_PFTh != 0 || ini.KT_EFTh != 0 || ini.KT_ECCTh != 0 || ini.KT_FBBTh != 0;
    // Any threshold met reddens the panel and the box font, but only ECC, PF and EF get a star in
    // the box lines.
    if (anyTh && (over(r.LBB, ini.KT_LBBTh) || over(r.PF, ini.KT_PFTh) || over(r.EF, ini.KT_EFTh) ||
                  over(r.ECC, ini.KT_ECCTh) || over(r.FBB, ini.KT_FBBTh))) {
        v.colour = PanelColour::Red;
        if (box != nullptr)
            box->fontRed = true;
    }
    const bool eccStar = over(r.ECC, ini.KT_ECCTh), pfStar = over(r.PF, ini.KT_PFTh), efStar = over(r.EF, ini.KT_EFTh);
    if (eccStar || pfStar || efStar)
        v.colour = PanelColour::Red;
    // With inherited set to 1 the firmware LBB figure is left out of the caption and the box.
    if (r.inherited == 1) {
        s += StrPrintf("     [RDT]TBB:%u FBB:%u ECC:%u PF:%u EF:%u HT:%u'C", r.TBB, r.FBB, r.ECC, r.PF, r.EF,
                       static_cast<unsigned>(r.HT));
    } else {
        s += StrPrintf("     [FW]LBB:%u / [RDT]TBB:%u FBB:%u ECC:%u PF:%u EF:%u HT:%u'C", r.LBB, r.TBB, r.FBB, r.ECC,
                       r.PF, r.EF, static_cast<unsigned>(r.HT));
        // A nonzero LBB reddens the panel whatever KT_LBBTh holds.
        if (r.LBB != 0) {
            v.colour = PanelColour::Red;
            if (box != nullptr) {
                box->fontRed = true;
                box->lines.push_back(StrPrintf("*** [[FW]LBB:%u]", r.LBB));
            }
        } else if (box != nullptr) {
            box->lines.push_back(StrPrintf("[FW]LBB:%u", r.LBB));
        }
    }
    if (box != nullptr)
        RdtLines(*box, r, eccStar, pfStar, efStar);
    v.editsShown = false;
}

void PassedPort(PortView& v, SummaryBox* box, std::string& s, PortDevInfo& rec, AP_INIState_T& ini,
                const PanelInputs& in, const PortProbeResult& probe, const PortRdtSummary& rdt, int slot, int p,
                const std::string& drive) {
    // The caption is rebuilt from "Pass", and the edits are set before the tool mode splits the
    // handling.
    s = "Pass";
    FinishedIdentifiers(v, rec, ini, drive);
    // The MP mode (bToolMode 0): green, the optional free-block figure, then the capacity.
    if (ini.bToolMode == 0) {
        v.colour = PanelColour::Lime;
        if (ini.bShowFreeBlkInfo != 0)
            s += StrPrintf("(%d)", static_cast<int>(in.u16Criteria) - static_cast<int>(ini.DefectBBCount[p]));
        if (probe.capacityMB != 0) // the probe's answer; until it comes, the capacity found at binding
            rec.dwCapacityMB = probe.capacityMB;
        s += StrPrintf(" (%u MB)", rec.dwCapacityMB);
        if (ini.bUIKestri != 0)
            PassedSummary(v, box, s, ini, rdt, slot, p);
        return;
    }
    // In tool mode, sorting mode 1 or 3 without RDTStop shows whether RDT runs and writes status 3
    // or 4 into the record, so the next redraw takes the case 3 or case 4 branch.
    if ((in.RunSortingMode == 1 || in.RunSortingMode == 3) && in.RDTStop == 0) {
        if (rec.nRDTState == 3) {
            v.colour = PanelColour::Yellow;
            s = "RDT-Running...";
            rec.nExecuteStatus = 3;
        } else {
            v.colour = PanelColour::Red;
            s = "RDT Link Mode Fail! Not Running ! ";
            rec.nExecuteStatus = 4;
        }
        return;
    }
    // Any other tool-mode pass keeps the plain "Pass" caption in green.
    v.colour = PanelColour::Lime;
}

void FailedPort(PortView& v, SummaryBox* box, std::string& s, const PortDevInfo& rec, const AP_INIState_T& ini,
                const PortRdtSummary& r, int slot, int p, const std::string& drive) {
    v.colour = PanelColour::Red;
    FinishedIdentifiers(v, rec, ini, drive);
    // The caption's code and test name come from the table row of the port's failing item.
    int item = PortFailItem(rec);
    if (item < 0 || item >= kErrorCodeCount)
        item = 0; // a row outside the table is shown as row 0
    const ErrorCodeEntry& row = ErrorCodeTable[static_cast<std::size_t>(item)];
    const std::string code = Text(row.code, sizeof row.code);
    const uint8_t part = PortPartitionByte(rec);
    // Items 21 and 43 get their own caption only when the record marks that item -1 and the row is
    // that item: 21 shows the temperature, 43 the partition byte.
    if (rec.nItemStatus[21] == -1 && row.index == 21) {
        s = StrPrintf("Fail (%s), Temperature:%d", code.c_str(), static_cast<int>(PortTemperature(rec)));
    } else if (rec.nItemStatus[43] == -1 && row.index == 43) {
        // The partition byte's high nibble picks the kind and the low nibble is the count, so 0x23
        // gives "Fail (GPT), partition count:3".
        const int kind = part >> 4, count = part & 0x0F;
        s = kind == 1   ? StrPrintf("Fail (MBR), partition count:%d", count)
            : kind == 2 ? StrPrintf("Fail (GPT), partition count:%d", count)
                        : StrPrintf("Fail (Unknow), partition count:%d", count);
    } else {
        s = StrPrintf("(%s) %s Fail", code.c_str(), Text(row.testItemName, sizeof row.testItemName).c_str());
    }
    // Only the customer variant outside tool mode adds the RDT tail and fills the box.
    if (ini.bUIKestri == 0 || ini.bToolMode != 0)
        return;
    if (box != nullptr) {
        box->colour = PanelColour::Red;
        box->button = StrPrintf("Device%d,Port%d", slot + 1, p + 1);
    }
    v.editsShown = false;
    // RDT figures show only when RDT is enabled and it is the failed item; here any nonzero ECC,
    // PF or EF is starred, with no threshold.
    if (ini.enTestItemIndex[9] != 0 && rec.nItemStatus[9] == -1 && row.index == 9) {
        s += StrPrintf("     [RDT]TBB:%u FBB:%u ECC:%u PF:%u EF:%u HT:%u'C", r.TBB, r.FBB, r.ECC, r.PF, r.EF,
                       static_cast<unsigned>(r.HT));
        if (box != nullptr)
            RdtLines(*box, r, r.ECC != 0, r.PF != 0, r.EF != 0);
    } else {
        s += kRdtNA;
        if (box != nullptr)
            box->lines.emplace_back("[RDT] N/A");
    }
}

void IdlePort(PortView& v, SummaryBox* box, std::string& s, const PortDevInfo& rec, const AP_INIState_T& ini,
              const PortProbeResult& probe, int slot, int p) {
    if (!Masked(ini))
        LogPrint("Check SSD mode :STATUS_NONE\n");
    if (box != nullptr) {
        box->colour = PanelColour::Yellow;
        box->button = StrPrintf("Device%d,Port%d", slot + 1, p + 1);
    }
    // Loader mode appends to the capacity caption, while GDP and SORT replace it.
    s = StrPrintf("%u MB", rec.dwCapacityMB);
    if (probe.loaderMode != 0)
        s += "(Loader)";
    else if (probe.gdpMode != 0)
        s = "(GDP)";
    else if (probe.rdtMode != 0)
        s = "(SORT)";
    // An idle port's edits show the record's own serial and WWN.
    v.snText = Text(rec.sSerialNumber, sizeof rec.sSerialNumber);
    v.wwnText = Text(rec.sWWN, sizeof rec.sWWN);
    // An NTFS finding or an initialized disk replaces any caption above and greys the panel; NTFS
    // is checked first.
    if (probe.ntfsFound == 1) {
        v.colour = PanelColour::Silver;
        s = "Find NTFS partition!";
    } else if (probe.diskInitialized == 1) {
        v.colour = PanelColour::Silver;
        s = "Disk Initialized!";
    }
}

// Copies at most size - 1 bytes and zero-fills the rest, so dst ends with a zero; size must be
// nonzero.
void CopyBounded(char* dst, std::size_t size, const char* src, std::size_t srcSize) {
    const std::size_t n = std::min(size - 1, strnlen(src, srcSize));
    std::memcpy(dst, src, n);
    std::memset(dst + n, 0, size - n);
}

// Places a connected port's panel by the mode in force; n is the grid's placement counter.
void PlacePanel(PortView& v, PortDevInfo& rec, AP_INIState_T& ini, const PanelInputs& in, const PanelPlace& place,
                int p, int& n) {
    // The panel's present place: its height sets the row pitch and its width the grid cell.
    const app::Rect before = place.rect;
    // The order edit is enabled only while power-on sequencing is off.
    const bool orderEnabled = ini.bEnPowerOnSeq == 0;
    if (ini.EnAutoAlignmentByPortMapping != 0) {
        LogPrint("####################    Update DrawPanel = EnAutoAlignmentByPortMapping\n");
        // Slot k is a full-width row 26 high at k times the panel height, labelled k + 1: slot 2
        // with height 30 sits at y 60 labelled "3".
        const auto putAt = [&](int k) {
            v.placed = true;
            v.rect = {0, k * before.height, in.backgroundWidth, 26};
            v.orderSet = true;
            v.orderTextSet = true;
            v.orderText = std::to_string(k + 1);
            v.orderShown = true;
            v.orderEnabled = orderEnabled;
        };
        // Each slot naming this port is applied in turn, so with duplicates the last one sets the
        // place and the tag.
        for (int k = 0; k < 16; ++k) {
            if (ini.DevicePortNum[k] != p + 1)
                continue;
            putAt(k);
            v.tagSet = true;
            v.tag = k;
            // In device-box mode the record's serial and WWN take the slot's typed texts, cut to
            // the record's field sizes.
            if (ini.BarCodeInputMode == 2) {
                LogPrint("UI ##################### Device %d =  Port %d \n", k, ini.DevicePortNum[k]);
                CopyBounded(rec.sSerialNumber, sizeof rec.sSerialNumber, ini.sDeviceSerialNum[k],
                            sizeof ini.sDeviceSerialNum[k]);
                CopyBounded(rec.sWWN, sizeof rec.sWWN, ini.sDeviceWWN[k], sizeof ini.sDeviceWWN[k]);
                LogPrint("%s,%s \n", Text(rec.sSerialNumber, sizeof rec.sSerialNumber).c_str(),
                         Text(rec.sWWN, sizeof rec.sWWN).c_str());
                for (int j = 0; j < 16; ++j)
                    LogPrint("%d, %s \n", j, Text(ini.sDeviceSerialNum[j], sizeof ini.sDeviceSerialNum[j]).c_str());
                for (int j = 0; j < 16; ++j)
                    LogPrint("%d, %s \n", j, Text(ini.sDeviceWWN[j], sizeof ini.sDeviceWWN[j]).c_str());
            }
        }
        // A port without a typed slot takes the lowest free one; with all taken it stays put.
        if (!v.orderTextSet && place.orderEmpty) {
            for (int m = 0; m < 16; ++m) {
                if (ini.DevicePortNum[m] != 0)
                    continue;
                putAt(m);
                // The claim is written into the settings, so the slot stays taken for later ports
                // and later redraws.
                ini.DevicePortNum[m] = static_cast<uint8_t>(p + 1);
                break;
            }
        }
        // Mapping mode skips the grid placement below.
        return;
    }
    if (ini.EnAutoAlignment != 0) {
        LogPrint("####################    Update DrawPanel = EnAutoAlignment\n");
        // Columns are the window width over the style panel width: window 1000 and panel 300 give
        // 3, so placement 4 lands in column 1, row 1.
        int columns = static_cast<uint8_t>(in.stylePanelWidth > 0 ? in.windowWidth / in.stylePanelWidth : 0);
        // List style, or a panel wider than the window, puts every panel in one column.
        if (columns == 0 || ini.EnListStylePanel != 0)
            columns = 1;
        v.placed = true;
        v.rect = {(n % columns) * before.width, (n / columns) * before.height, before.width, before.height};
        v.tagSet = true;
        v.tag = n;
        // The counter grows only for grid-placed panels, so their tags run 0, 1, 2 in port order.
        ++n;
        v.orderSet = true;
        v.orderShown = false;
        v.orderEnabled = true;
    }
}

} // namespace

// For example passCount 7 and totalCount 9 give "7 / 9".
std::string YieldText(const AP_INIState_T& ini) {
    return StrPrintf("%d / %d", static_cast<int>(ini.passCount), static_cast<int>(ini.totalCount));
}

PanelModel UpdateDrawPanelModel(std::span<PortDevInfo, kPortDevInfoCount> recs, AP_INIState_T& ini,
                                const PanelInputs& in) {
    if (!Masked(ini))
        LogPrint("####################    Update DrawPanel\n");
    PanelModel m;
    // Each box starts with a generic label; a port placed on its slot relabels that box with the
    // device and port.
    for (int n = 1; n <= 16; ++n)
        m.boxes[static_cast<std::size_t>(n - 1)].button = StrPrintf("Device%d,Port#", n);
    const PortProbeResult noProbe{};
    const PortRdtSummary noSummary{};
    const std::string noSerial;
    m.seqButtonsShown = ini.EnAutoAlignmentByPortMapping != 0;
    int placed = 0; // the grid's placement counter
    for (int p = 0; p < kPortDevInfoCount; ++p) {
        PortDevInfo& rec = recs[static_cast<std::size_t>(p)];
        PortView& v = m.ports[static_cast<std::size_t>(p)];
        // The recovery dialog opens from every panel's sort button.
        v.sortShown = ini.bEnRecovery != 0;
        // A port without a chip connection is not shown; it is captioned "Not QH" only when
        // nPortConnect is set.
        if (rec.nPortChipConnect == 0) {
            if (rec.nPortConnect != 0) {
                v.captionSet = true;
                v.caption = "Not QH";
            }
            continue;
        }
        ++m.connected;
        // A posted result is counted once because it is reset to 0 here; 1 adds to totalCount and
        // passCount, -1 to totalCount only.
        if (const int32_t r = PortResult(rec); r == 1 || r == -1) {
            SetPortResult(rec, 0);
            ++ini.totalCount;
            if (r == 1)
                ++ini.passCount;
        }
        v.shown = true;
        const auto idx = static_cast<std::size_t>(p);
        // A port with no place entry is not placed, and missing probe, summary or serial inputs
        // fall back to empty values.
        if (idx < in.places.size())
            PlacePanel(v, rec, ini, in, in.places[idx], p, placed);
        const PortProbeResult& probe = idx < in.probes.size() ? in.probes[idx] : noProbe;
        const PortRdtSummary& rdt = idx < in.summaries.size() ? in.summaries[idx] : noSummary;
        const std::string& drive = idx < in.driveSerials.size() ? in.driveSerials[idx] : noSerial;
        // The box slot is the tag placement set this pass, else the window's tag for the port,
        // else the port index.
        const int slot = v.tagSet ? v.tag : idx < in.tags.size() ? in.tags[idx] : p;
        // A panel placed past the sixteen summary boxes has none.
        SummaryBox* box = slot >= 0 && slot < 16 ? &m.boxes[static_cast<std::size_t>(slot)] : nullptr;
        std::string s;
        // Statuses 1 and -1 count as passed and failed and 5 to 7 as failed; 3, 4, 0 and any other
        // status count as neither.
        switch (rec.nExecuteStatus) {
        case 1:
            PassedPort(v, box, s, rec, ini, in, probe, rdt, slot, p, drive);
            ++m.passed;
            v.counted = 1;
            break;
        case -1:
            FailedPort(v, box, s, rec, ini, rdt, slot, p, drive);
            ++m.failed;
            v.counted = 2;
            break;
        case 5:
        case 6:
        case 7:
            v.colour = PanelColour::Red;
            s = rec.nExecuteStatus == 5 ? "GPIO Fail!" : rec.nExecuteStatus == 6 ? "SATA Command TO Fail!" : "SN Fail!";
            ++m.failed;
            v.counted = 2;
            break;
        case 3:
            s = "RDT-Running...";
            break;
        case 4:
            // Any other RDT result leaves the caption empty, so the panel caption stays as it was.
            if (rec.nRDTResult == 4 || rec.nRDTResult == 5 || rec.nRDTResult == 6 || rec.nRDTResult == 8) {
                v.colour = PanelColour::Lime;
                s = "(RDT-Done-Pass)";
            } else if (rec.nRDTResult == 2 || rec.nRDTResult == 7) {
                v.colour = PanelColour::Red;
                s = "(RDT-Done-Fail)";
            }
            break;
        case 0:
            // During a run an idle status shows "Init Value" instead of the probe's findings.
            if (in.runInProgress)
                s = "Init Value";
            else
                IdlePort(v, box, s, rec, ini, probe, slot, p);
            break;
        default:
            break;
        }
        // An empty caption leaves the panel's caption and extra controls as they were.
        if (!s.empty()) {
            v.captionSet = true;
            v.caption = " " + s;
            v.pgTimeShown = ini.TProgramTimeThreshold != 0;
            // With En_FWUI on the CFT control shows; otherwise the sort button shows even when
            // recovery is off.
            if (ini.En_FWUI != 0)
                v.cftShown = true;
            else
                v.sortShown = true;
        }
    }
    // The tool bar is set in MP mode, and in tool mode only with sorting mode 0: 3 passed and 1
    // failed of 5 connected give "MP  Pass(3/5),Fail(1/5) ".
    if (ini.bToolMode == 0 || (ini.bToolMode == 1 && in.RunSortingMode == 0)) {
        m.toolBarSet = true;
        m.toolBar = StrPrintf("%s  Pass(%d/%d),Fail(%d/%d) ", ini.bToolMode == 0 ? "MP" : "SORT", m.passed, m.connected,
                              m.failed, m.connected);
    }
    // The yield is built after this pass's counting, so it includes results posted since the last
    // redraw.
    m.yield = YieldText(ini);
    return m;
}
