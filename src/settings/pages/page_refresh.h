#pragma once
// Refresh helpers of the settings pages outside the full transfer: the part list of the
// chosen flash vendor and the plane selector after a parameter INI is chosen.
#include <QWidget>

#include "settings/pages/page_bindings.h"

namespace settings::pages {

// Refills FlashTypeComboBox for the vendor chosen in FlashVendorComboBox (see
// settings::UpdateFlashList).
void RefreshFlashTypeList(QWidget* root, const QtPageControls::HandlerRunner& runHandler, bool selectFirst,
                          int pendingIndex, bool fromVendorCombo);

// PlaneComboBox on the entry equal to the plane count in force (the first when none is).
void SelectPlaneInForce(QWidget* root);

} // namespace settings::pages
