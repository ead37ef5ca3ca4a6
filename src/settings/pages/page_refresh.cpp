/*
 * Builds a QtPageControls view over the window under root and hands it to the settings model,
 * either to refill the flash part list or to select the plane count in force.
 */
#include "settings/pages/page_refresh.h"

#include "records/records.h"
#include "settings/flash_list.h"
#include "settings/page_transfer_model.h"

namespace settings::pages {

void RefreshFlashTypeList(QWidget* root, const QtPageControls::HandlerRunner& runHandler, bool selectFirst,
                          int pendingIndex, bool fromVendorCombo) {
    QtPageControls c(root, runHandler);
    settings::UpdateFlashList(c, selectFirst, pendingIndex, fromVendorCombo);
}

void SelectPlaneInForce(QWidget* root) {
    static constexpr int kPlanes[] = {1, 2, 3, 4};
    QtPageControls c(root, {});
    c.SetIndex("PlaneComboBox", FindIndexOfInt(kPlanes, 4, AP_FlashSet.ucPlanes));
}

} // namespace settings::pages
