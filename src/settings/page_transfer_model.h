#pragma once
// The two transfers between the settings pages and the records, and the refresh that
// rebuilds what follows from the records, over the PageControls view of the pages.
#include <string>
#include <string_view>

#include "settings/page_controls.h"

namespace settings {

struct PageTransferResult {
    bool ok = true;
    std::string error; // the conversion error that stopped the transfer
};

// Pages into AP_INIState, AP_RDT_Param, AP_FwSet and AP_FlashSet in the fixed order. The
// first text that does not convert (or a flash name too long for its field) stops it: the
// message goes to the notifier, fields before keep their new values, the rest their old.
PageTransferResult PagesToRecords(PageControls& c);

// What the refresh needs beyond the records.
struct PageRefreshContext {
    std::string sortFirmwareVersion; // summary panel of the customer UI variant
};

// The records into the pages and every refresh step in order. Three record fields may
// change (test items 5 and 6, the flash interface code), as may DrvCurrent and
// wSpecialTestCase.
void RecordsToPages(PageControls& c, const PageRefreshContext& ctx);

// Only the firmware controls of the "RD Setting" and "SYS FW Setting" pages; no record
// changes.
void FirmwareRecordsToPages(PageControls& c);

// Refills FlashTypeComboBox with the parts of the vendor chosen in FlashVendorComboBox.
// selectFirst: item 0 (a sender was given), else pendingIndex. fromVendorCombo: the vendor
// combo's own change, which then applies the part (handler "FlashInfoChange").
void UpdateFlashList(PageControls& c, bool selectFirst, int pendingIndex, bool fromVendorCombo);

// The serial-number preview of the summary panel: the k-th '#' takes character k of
// serialNum, the k-th '%' character k of timeText; a placeholder whose text has run out
// stays as it is.
std::string SummarySerialPreview(std::string_view mask, std::string_view serialNum, std::string_view timeText);

// The name of flash maker code 0..5; other codes show their number.
std::string FlashMakerName(unsigned code);

} // namespace settings
