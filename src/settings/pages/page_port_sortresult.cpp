// The controls of the "Port SortResult" settings page.
#include "settings/pages/page_control_spec.h"

namespace settings::pages {

namespace {

using enum PageControlKind;

// Rows for page 6, "Port SortResult". The group boxes run from Main_SR_GB_01 to Main_SR_GB_16,
// while the shape, label and button exist only with suffix 01. Two of the three buttons carry a
// preset text: "Scan Sort Result" and "Result". No row lists items.
constexpr PageControlSpec kControls[] = {
    {"Get_EasySR_Btn", Button, 6, "Scan Sort Result", ""},
    {"Get_Info_Memo", Memo, 6, "", ""},
    {"Get_SaveAllSR_Btn", Button, 6, "", ""},
    {"SortResult_GB", GroupBox, 6, "", ""},
    {"Main_SR_GB_01", GroupBox, 6, "", ""},
    {"Main_SR_GB_02", GroupBox, 6, "", ""},
    {"Main_SR_GB_03", GroupBox, 6, "", ""},
    {"Main_SR_GB_04", GroupBox, 6, "", ""},
    {"Main_SR_GB_05", GroupBox, 6, "", ""},
    {"Main_SR_GB_06", GroupBox, 6, "", ""},
    {"Main_SR_GB_07", GroupBox, 6, "", ""},
    {"Main_SR_GB_08", GroupBox, 6, "", ""},
    {"Main_SR_GB_09", GroupBox, 6, "", ""},
    {"Main_SR_GB_10", GroupBox, 6, "", ""},
    {"Main_SR_GB_11", GroupBox, 6, "", ""},
    {"Main_SR_GB_12", GroupBox, 6, "", ""},
    {"Main_SR_GB_13", GroupBox, 6, "", ""},
    {"Main_SR_GB_14", GroupBox, 6, "", ""},
    {"Main_SR_GB_15", GroupBox, 6, "", ""},
    {"Main_SR_GB_16", GroupBox, 6, "", ""},
    {"Main_SR_Shape_01", Shape, 6, "", ""},
    {"Main_SR_Lab_01", Label, 6, "", ""},
    {"Main_SR_Btn_01", Button, 6, "Result", ""},
    {"Main_SR_PF", Label, 6, "", ""},
    {"Main_SR_TTB", Label, 6, "", ""},
    {"Main_SR_tPgoF", Label, 6, "", ""},
    {"Main_SR_LLF", Label, 6, "", ""},
    {"Main_SR_Memo", Memo, 6, "", ""},
};

} // namespace

// Returns a view of the constant table, valid for the whole run.
std::span<const PageControlSpec> PortSortResultPageControls() {
    return kControls;
}

} // namespace settings::pages
