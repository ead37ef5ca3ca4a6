/*
 * Writes the port's block-state maps into its table log when table tracing is on. Each map is a
 * header naming channels and banks, then one line per super block unit from vi.SBUInfo or
 * vi.ExtSBUInfo. PrintRows lays out one character per plane for every present die in channel-major
 * order, and a passed-in function turns each state code into that character. PrintStateDetail
 * instead lists every unit once per present die, showing the replacement unit that the remap
 * lookups give for remapped cells.
 */
#include "flashtables/state_maps.h"

#include <cstdarg>
#include <cstdio>
#include <string>
#include <vector>

#include "flashtables/sbu_info.h"
#include "flashtables/table_log.h"

namespace {

// Appends printf-style text to a line (each map row goes out as one log line).
void Append(std::string& line, const char* format, ...) VORLANE_PRINTF(2, 3);
// vsnprintf returns the length the whole text would have had, so a result of 64 or more means the
// text was cut. Only the 63 characters that fit before the terminating nul are then appended: n =
// 70 appends 63. A zero or negative result appends nothing.
void Append(std::string& line, const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    if (n > 0)
        line.append(text, std::size_t(n) < sizeof text ? std::size_t(n) : sizeof text - 1);
}

// A zero code prints x and every non-zero code prints a dash, so the defect maps show only good
// against bad.
char DefectChar(uint8_t code) {
    return code ? '-' : 'x';
}

char BlockChar(uint8_t code) {
    switch (code) {
    case kPlaneGood:
        return '-';
    case kPlaneRemapped:
        return 'm';
    case kPlaneExtRemapped:
        return 'e';
    case kPlaneVirtRemapped:
        return 'v';
    case kPlaneDonor:
        return 'M';
    case kPlaneVirtDonor:
        return 'V';
    case kPlaneHashReject:
        return 'c';
    case kPlaneDonorVirtRemapped:
        return 't';
    case kPlaneReserve:
        return 'F';
    default:
        return 'x';
    }
}

// A row starts with the unit number in hex and its bad count, or two counts (L0, L1) on super-die
// geometry. Each present die then adds a space and one character per plane, so a die column is
// ucPlanes + 1 characters wide. The row is built whole before logging so it goes out as one log
// line.
void PrintRows(_VectorInfo& vi, const std::vector<SuperBlockBadInfo>& entries, char (*cell)(uint8_t)) {
    const TableGeometry& geo = vi.geo;
    std::string line;
    for (const SuperBlockBadInfo& e : entries) {
        line.clear();
        if (geo.bSuperDie)
            Append(line, "U#%04X (%3d,%3d)| ", e.wBlockUnit, e.wBadCountL0, e.wBadCountL1);
        else
            Append(line, "U#%04X (%3d)| ", e.wBlockUnit, e.wBadCount);
        for (int c = 0; c < geo.ucChannel; ++c)
            for (int s = 0; s < geo.Banks(); ++s) {
                if (!geo.Present(c, s))
                    continue;
                line += ' ';
                for (int p = 0; p < geo.ucPlanes; ++p)
                    line += cell(e.bState[c][s][p]);
            }
        line += '\n';
        PFT_LOG(vi, "%s", line.c_str());
    }
}

} // namespace

// The channel line gives each channel its digit, then ucPlanes spaces per present bank plus one
// more for each bank after bank 0. With banks 0 and 1 present and 2 planes that is 1 + 2 + 3 = 6
// characters, the width of two die columns in the rows. The bank line gives each present die
// ucPlanes spaces and then its bank as one hex digit.
void PrintStateMapHeader(_VectorInfo& vi) {
    if (!TableTraceOn(vi))
        return;
    const TableGeometry& geo = vi.geo;
    std::string line = "Channel        ";
    for (int c = 0; c < geo.ucChannel; ++c) {
        Append(line, "%d", c);
        for (int s = 0; s < geo.Banks(); ++s)
            if (geo.Present(c, s))
                line.append(std::size_t(geo.ucPlanes) + (s > 0 ? 1 : 0), ' ');
    }
    line += "\nBank       ";
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int s = 0; s < geo.Banks(); ++s)
            if (geo.Present(c, s)) {
                line.append(geo.ucPlanes, ' ');
                Append(line, "%X", s);
            }
    line += '\n';
    PFT_LOG(vi, "%s", line.c_str());
}

void PrintDefectStateMap(_VectorInfo& vi) {
    if (!TableTraceOn(vi))
        return;
    PrintStateMapHeader(vi);
    PrintRows(vi, vi.SBUInfo, DefectChar);
}

void PrintExtendStateMap(_VectorInfo& vi) {
    if (!TableTraceOn(vi))
        return;
    PFT_LOG(vi, "Extend Block State\n");
    PrintStateMapHeader(vi);
    PrintRows(vi, vi.ExtSBUInfo, DefectChar);
}

void PrintBlockStateMap(_VectorInfo& vi) {
    if (!TableTraceOn(vi))
        return;
    PrintStateMapHeader(vi);
    PrintRows(vi, vi.SBUInfo, BlockChar);
}

// Each cell takes nine characters: marks for bad, good, donor, virtual-donor and hash-reject
// cells, and the replacement unit for remapped ones.
void PrintStateDetail(_VectorInfo& vi) {
    if (!TableTraceOn(vi))
        return;
    const TableGeometry& geo = vi.geo;
    const int planes = geo.ucPlanes;
    PFT_LOG(vi, "\n================Detail===============\n");
    std::string line;
    for (int c = 0; c < geo.ucChannel; ++c)
        for (int s = 0; s < geo.Banks(); ++s) {
            if (!geo.Present(c, s))
                continue;
            PFT_LOG(vi, "\nC:%d B:%d\n", c, s);
            for (const SuperBlockBadInfo& e : vi.SBUInfo) {
                line.clear();
                Append(line, "U#%04X | ", e.wBlockUnit);
                for (int p = 0; p < planes; ++p) {
                    const uint8_t code = e.bState[c][s][p];
                    switch (code) {
                    case kPlaneBad:
                        line += "xxxx     ";
                        break;
                    case kPlaneGood:
                        line += "----     ";
                        break;
                    case kPlaneRemapped:
                    case kPlaneExtRemapped:
                        Append(line, "%04X     ", FindRemapGB(c, s, p, e.wBlockUnit, vi));
                        break;
                    case kPlaneVirtRemapped:
                    case kPlaneDonorVirtRemapped: {
                        // Virtual remap lookups use plane-level block numbers, unit × planes + p,
                        // and the returned number is split back into unit and plane. With 4
                        // planes, unit 0x10 and plane 2 ask for 66, and a result of 69 prints
                        // 0011(1).
                        const uint16_t gb = FindVirtRemapGB(c, s, static_cast<uint16_t>(e.wBlockUnit * planes + p), vi);
                        Append(line, "%04X(%d)  ", gb / planes, gb % planes);
                        break;
                    }
                    case kPlaneDonor:
                        line += "mmmm     ";
                        break;
                    case kPlaneVirtDonor:
                        line += "vvvv     ";
                        break;
                    case kPlaneHashReject:
                        line += "cccc     ";
                        break;
                    default:
                        break; // codes above 8 print nothing
                    }
                }
                line += '\n';
                PFT_LOG(vi, "%s", line.c_str());
            }
        }
}
