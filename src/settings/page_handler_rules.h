#pragma once
// Handlers that belong to a control's programmatic write as well (setting a check box's
// Checked or an edit's Text runs them), so the settings pages run them at that row of a
// record-to-page transfer: Qt's user signals (clicked,
// textEdited, activated) never fire on a programmatic write, and the transfers write under
// a signal blocker. One row per control and handler; add rows here as handlers appear.
#include <span>
#include <string_view>

namespace settings {

struct ProgrammaticHandler {
    std::string_view objectName; // the control written
    std::string_view handler;    // the window handler run after the write
};

std::span<const ProgrammaticHandler> ProgrammaticHandlers();
// The handler for a control, empty when none.
std::string_view ProgrammaticHandlerOf(std::string_view objectName);

} // namespace settings
