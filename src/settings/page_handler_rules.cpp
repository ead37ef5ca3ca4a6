#include "settings/page_handler_rules.h"

namespace settings {

namespace {

// These act even while the settings-ready flag is clear, so a load runs them too.
constexpr ProgrammaticHandler kHandlers[] = {
    {"SNLengthSpinEdit", "SNLengthSpinEditChange"},
    {"SN_BarCode_CB", "SN_BarCode_CBClick"},
    {"WWN_BarCode_CB", "WWN_BarCode_CBClick"},
    // The thermal controls follow the record (the handler acts always).
    {"DisableC2_CheckBox", "DisableC2_CheckBoxClick"},
};

} // namespace

std::span<const ProgrammaticHandler> ProgrammaticHandlers() {
    return kHandlers;
}

std::string_view ProgrammaticHandlerOf(std::string_view objectName) {
    for (const auto& h : kHandlers)
        if (h.objectName == objectName)
            return h.handler;
    return {};
}

} // namespace settings
