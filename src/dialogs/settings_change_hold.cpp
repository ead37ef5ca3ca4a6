/*
 * Decides whether a settings change may go ahead by asking the station owners.
 */
#include "dialogs/settings_change_hold.h"

#include "settings/pages/prompts.h"
#include "zavuv/log.h"

#include <QString>
#include <algorithm>

std::optional<platform::OwnerClaim> HoldStationForChange(QWidget* owner, platform::Action dialog) {
    const std::vector<platform::Holder> holders = platform::Owners().Holders();
    // The dialog's own holder already covers the change, so an empty claim is returned and nothing
    // more is held.
    if (std::any_of(holders.begin(), holders.end(),
                    [dialog](const platform::Holder& h) { return h.station && h.action == dialog; }))
        return platform::OwnerClaim();
    platform::ClaimResult r = platform::Owners().ClaimStation(dialog);
    if (r)
        return std::move(r.claim);
    // Nullopt tells the caller to write nothing.
    LogPrint("######### - %s\n", r.refusal.c_str());
    settings::pages::MessageBox(owner, QString(), QString::fromStdString(r.refusal), settings::pages::PromptIcon::None);
    return std::nullopt;
}
