#pragma once
// The combined bindings of the settings pages (several controls into one field, one control
// into several fields, look-up lists, shown-only rows), each in both directions.
#include <string>

#include "settings/page_binding_table.h"
#include "settings/page_controls.h"

namespace settings {

// Pages to records; false with error set when a text does not convert.
bool TellingToRecord(TellingRow row, PageControls& c, std::string& error);
// Records to pages.
void TellingToPage(TellingRow row, PageControls& c);

} // namespace settings
