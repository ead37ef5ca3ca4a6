/*
 * Wraps the window under root in a QtPageControls view and delegates each transfer to the settings
 * model; the firmware-only refresh passes an empty handler runner.
 */
#include "settings/pages/page_transfer.h"

#include "settings/page_transfer_model.h"

namespace settings::pages {

bool TransferPagesToRecords(QWidget* root, const QtPageControls::HandlerRunner& runHandler) {
    QtPageControls c(root, runHandler);
    // Only the ok flag of the model's result is passed back to the caller.
    return settings::PagesToRecords(c).ok;
}

void TransferRecordsToPages(QWidget* root, const QtPageControls::HandlerRunner& runHandler,
                            const std::string& sortFirmwareVersion) {
    QtPageControls c(root, runHandler);
    settings::RecordsToPages(c, {sortFirmwareVersion});
}

void TransferFirmwareRecordsToPages(QWidget* root) {
    QtPageControls c(root, {});
    settings::FirmwareRecordsToPages(c);
}

} // namespace settings::pages
