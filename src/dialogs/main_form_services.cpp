/*
 * Holds the installed MainFormServices and falls back to a built-in default when null is
 * installed.
 */
#include "dialogs/main_form_services.h"

namespace {
MainFormServices defaultServices;
MainFormServices* installed = &defaultServices;
} // namespace

MainFormServices& Services() {
    return *installed;
}

void InstallServices(MainFormServices* services) {
    installed = services != nullptr ? services : &defaultServices;
}
