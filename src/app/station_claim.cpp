/*
 * Turns the owner table's answer to a claim into an optional. A granted claim is moved out to the
 * caller. A refusal is logged, shown in a message dialog with no title and no icon, and yields
 * nothing. Both claim functions share this path.
 */
#include "app/station_claim.h"

#include "settings/pages/prompts.h"
#include "zavuv/log.h"

namespace app {

void TellRefusal(QWidget* owner, const std::string& text) {
    LogPrint("######### - %s\n", text.c_str());
    settings::pages::MessageBox(owner, QString(), QString::fromStdString(text), settings::pages::PromptIcon::None);
}

namespace {

std::optional<platform::OwnerClaim> Granted(QWidget* owner, platform::ClaimResult r) {
    if (r)
        return std::move(r.claim);
    TellRefusal(owner, r.refusal);
    return std::nullopt;
}

} // namespace

std::optional<platform::OwnerClaim> ClaimStationOrTell(QWidget* owner, platform::Action a) {
    return Granted(owner, platform::Owners().ClaimStation(a));
}

std::optional<platform::OwnerClaim> ClaimPortsOrTell(QWidget* owner, platform::Action a, std::span<const int> ports) {
    return Granted(owner, platform::Owners().ClaimPorts(a, ports));
}

} // namespace app
