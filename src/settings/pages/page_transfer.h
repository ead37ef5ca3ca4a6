#pragma once
// The two transfers on a window's settings pages: its named controls into the records
// (stopping at the first text that does not convert, after its error box) and the records
// back into the controls with every refresh step.
#include <QWidget>
#include <string>

#include "settings/pages/page_bindings.h"

namespace settings::pages {

// True when every control was taken; false after the conversion error's message.
bool TransferPagesToRecords(QWidget* root, const QtPageControls::HandlerRunner& runHandler);

void TransferRecordsToPages(QWidget* root, const QtPageControls::HandlerRunner& runHandler,
                            const std::string& sortFirmwareVersion);

// Only the firmware controls of the "RD Setting" and "SYS FW Setting" pages.
void TransferFirmwareRecordsToPages(QWidget* root);

} // namespace settings::pages
