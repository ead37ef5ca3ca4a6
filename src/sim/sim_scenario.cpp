/*
 * Builds a simulated fixture from a scenario text made of [KIND NAME] section lines followed by
 * KEY = VALUE lines. LoadScenario checks and splits the lines and collects each section's entries.
 * It hands a section to ScenarioBuilder::Apply only when the next header or the end of the text
 * arrives, so sections are built strictly in file order, and a section can name only hubs and
 * flash geometries defined above it. The builder carries state across sections: used names, taken
 * hub ports, known hubs and flashes, and per-kind counts. The first failure ends the build, and
 * LoadScenario reports it as "line N: message" with a null result.
 */
#include "sim/sim_scenario.h"

#include "sim/sim_scenario_drive_data.h"
#include "sim/sim_scenario_fault.h"
#include "sim/sim_scenario_text.h"

#include <algorithm>
#include <array>
#include <fstream>
#include <iterator>
#include <optional>
#include <set>
#include <tuple>
#include <utility>

namespace sim {

using namespace scenario;

// Gives null when no drive section had this name.
std::shared_ptr<SimDrive> SimScenario::Drive(const std::string& name) const {
    auto it = drives_.find(name);
    return it == drives_.end() ? nullptr : it->second;
}

std::shared_ptr<SimCurrentBoard> SimScenario::Board(const std::string& name) const {
    auto it = boards_.find(name);
    return it == boards_.end() ? nullptr : it->second;
}

// Gives -1 when no root or hub section had this name.
SimFixture::HubId SimScenario::Hub(const std::string& name) const {
    auto it = hubs_.find(name);
    return it == hubs_.end() ? -1 : it->second;
}

namespace {

// The keys of one section, each at most once ("fault" and "page" may repeat).
class Keys {
public:
    // A key outside allowed fails at its own line. "fault" and "page" entries are gathered in file
    // order. Any other key given twice fails at its second line.
    Keys(const Section& s, std::initializer_list<std::string_view> allowed) : section_(s) {
        for (const Entry& e : s.entries) {
            if (std::find(allowed.begin(), allowed.end(), e.key) == allowed.end())
                Fail(e.line, "unknown key '" + e.key + "' in [" + s.kind + " " + s.name + "]");
            if (e.key == "fault" || e.key == "page") {
                repeated_[e.key].push_back(&e);
                continue;
            }
            if (!byKey_.emplace(e.key, &e).second)
                Fail(e.line, "key '" + e.key + "' given twice in [" + s.kind + " " + s.name + "]");
        }
    }
    const Entry* Find(const std::string& key) const {
        auto it = byKey_.find(key);
        return it == byKey_.end() ? nullptr : it->second;
    }
    // A missing required key fails at the section header's line.
    const Entry& Need(const std::string& key) const {
        const Entry* e = Find(key);
        if (e == nullptr)
            Fail(section_.line, "[" + section_.kind + " " + section_.name + "] needs '" + key + "'");
        return *e;
    }
    // An absent key returns def without a range check; a present one must parse as a number within
    // [min, max].
    uint64_t Num(const std::string& key, uint64_t min, uint64_t max, uint64_t def) const {
        const Entry* e = Find(key);
        return e ? NumberIn(e->value, min, max, e->line, key) : def;
    }
    // Every entry of a key that may repeat, in file order.
    const std::vector<const Entry*>& All(const std::string& key) const {
        // The shared empty vector lets the returned reference stay valid for a key that was never
        // given.
        static const std::vector<const Entry*> kNone;
        auto it = repeated_.find(key);
        return it == repeated_.end() ? kNone : it->second;
    }

private:
    const Section& section_;
    std::map<std::string, const Entry*> byKey_;
    std::map<std::string, std::vector<const Entry*>> repeated_;
};

// An unknown word gives nullopt, and the caller reports it with the key's own line.
std::optional<ControllerMode> ModeNamed(std::string_view word) {
    static constexpr std::pair<std::string_view, ControllerMode> kModes[] = {
        {"loader", ControllerMode::Loader},   {"secured-loader", ControllerMode::SecuredLoader},
        {"gdp", ControllerMode::Gdp},         {"rdt", ControllerMode::RdtSort},
        {"system", ControllerMode::SystemFw},
    };
    for (const auto& [name, mode] : kModes) {
        if (name == word)
            return mode;
    }
    return std::nullopt;
}

} // namespace

// Turns sections into fixture parts, one section at a time, in file order.
class ScenarioBuilder {
public:
    explicit ScenarioBuilder(SimScenario& s) : s_(s) {}

    // Names are unique across all kinds, so a hub and a drive cannot share one. Any kind not
    // tested here is built as a drive; LoadScenario lets only seven kinds through, so that kind is
    // "drive".
    void Apply(const Section& sec) {
        if (!names_.insert(sec.name).second)
            Fail(sec.line, "the name '" + sec.name + "' is already used");
        if (sec.kind == "root")
            Root(sec);
        else if (sec.kind == "hub")
            Hub(sec);
        else if (sec.kind == "device")
            Device(sec);
        else if (sec.kind == "board")
            Board(sec);
        else if (sec.kind == "flash")
            Flash(sec);
        else if (sec.kind == "host")
            Host(sec);
        else
            Drive(sec);
    }

private:
    // depth is 0 for a root hub and grows by one for each hub below it; ports bounds the port
    // numbers On accepts.
    struct HubInfo {
        SimFixture::HubId id;
        int ports;
        int depth;
    };
    struct Place {
        const HubInfo* hub = nullptr; // null: a host SATA port, or the cart
        int port = 0;
        bool shelf = false; // on the cart, on no port
    };

    // The count includes the hub being added, so the failure comes at the first hub past
    // kScenarioMaxHubs.
    void CountHub(int line) {
        if (++hubCount_ > kScenarioMaxHubs)
            Fail(line, "more than " + std::to_string(kScenarioMaxHubs) + " hubs");
    }
    // Devices and boards share one count and one limit.
    void CountDevice(int line) {
        if (++deviceCount_ > kScenarioMaxDevices)
            Fail(line, "more than " + std::to_string(kScenarioMaxDevices) + " devices and boards");
    }

    // "HUB:PORT" (or, for a drive, "sata" or "shelf"); the port must be free.
    Place On(const Section& sec, const Entry& e, bool drive) {
        // "sata" gives the default Place, with no hub and no shelf, and claims no port.
        if (drive && e.value == "sata")
            return {};
        if (drive && e.value == "shelf")
            return {nullptr, 0, true};
        // The port is what follows the last colon. For example, "r1:3" is port 3 of hub r1, and
        // the port must be 1 to that hub's port count.
        const auto colon = e.value.rfind(':');
        if (colon == std::string::npos)
            Fail(e.line, std::string("on must be HUB:PORT") + (drive ? ", sata or shelf" : ""));
        const std::string hubName = e.value.substr(0, colon);
        auto it = hubInfo_.find(hubName);
        if (it == hubInfo_.end())
            Fail(e.line, "no hub named '" + hubName + "' above this line");
        const HubInfo& hub = it->second;
        const int port =
            static_cast<int>(NumberIn(std::string_view(e.value).substr(colon + 1), 1, static_cast<uint64_t>(hub.ports),
                                      e.line, "the port of hub '" + hubName + "'"));
        // The holder's section name is kept so that a second claim on the same hub port can name
        // the first holder.
        auto [taken, fresh] = taken_.emplace(std::make_pair(hub.id, port), sec.name);
        if (!fresh)
            Fail(e.line,
                 "port " + std::to_string(port) + " of hub '" + hubName + "' is taken by '" + taken->second + "'");
        return {&hub, port};
    }

    // A root hub needs ports, and kind defaults to usb2. It gets depth 0, so hubs below it count
    // from there.
    void Root(const Section& sec) {
        const Keys k(sec, {"ports", "kind"});
        CountHub(sec.line);
        const Entry& portsEntry = k.Need("ports");
        const int ports =
            static_cast<int>(NumberIn(portsEntry.value, 1, kScenarioMaxHubPorts, portsEntry.line, "ports"));
        RootHubKind kind = RootHubKind::Usb2;
        if (const Entry* e = k.Find("kind")) {
            if (e->value == "usb3")
                kind = RootHubKind::Usb3;
            else if (e->value == "usb1.1")
                kind = RootHubKind::Usb11;
            else if (e->value != "usb2")
                Fail(e->line, "kind must be usb2, usb3 or usb1.1");
        }
        const SimFixture::HubId id = s_.fixture_.AddRootHub(ports, kind);
        hubInfo_[sec.name] = HubInfo{id, ports, 0};
        s_.hubs_[sec.name] = id;
    }

    void Hub(const Section& sec) {
        const Keys k(sec, {"on", "ports"});
        CountHub(sec.line);
        const Place at = On(sec, k.Need("on"), false);
        const Entry& portsEntry = k.Need("ports");
        const int ports =
            static_cast<int>(NumberIn(portsEntry.value, 1, kScenarioMaxHubPorts, portsEntry.line, "ports"));
        // A hub on a root hub has depth 1. Each further level adds one, up to
        // kScenarioMaxHubDepth.
        if (at.hub->depth + 1 > kScenarioMaxHubDepth)
            Fail(sec.line, "hubs may be at most " + std::to_string(kScenarioMaxHubDepth) + " deep");
        const SimFixture::HubId id = s_.fixture_.AddHub(at.hub->id, at.port, ports);
        // The fixture signals a refused placement with a negative id.
        if (id < 0)
            Fail(sec.line, "the hub cannot be placed there");
        hubInfo_[sec.name] = HubInfo{id, ports, at.hub->depth + 1};
        s_.hubs_[sec.name] = id;
    }

    // How the host names the drives and hears of their changes; at most once.
    void Host(const Section& sec) {
        const Keys k(sec, {"paths", "reenumerate", "late-removal"});
        // exchange returns the previous flag, so only a second [host] section fails.
        if (std::exchange(hostSeen_, true))
            Fail(sec.line, "a second [host] section");
        SimFixture::HostEvents host;
        if (const Entry* e = k.Find("paths")) {
            if (e->value != "drive" && e->value != "number")
                Fail(e->line, "paths must be drive or number");
            host.numberedPaths = e->value == "number";
        }
        // "no" leaves reenumerateMs at its default; any other value must be a number from 0 to
        // 60000.
        if (const Entry* e = k.Find("reenumerate"); e != nullptr && e->value != "no")
            host.reenumerateMs = static_cast<uint32_t>(NumberIn(e->value, 0, 60000, e->line, "reenumerate"));
        if (const Entry* e = k.Find("late-removal"))
            host.lateRemoval = YesNo(*e);
        s_.fixture_.SetHostEvents(host);
    }

    void Device(const Section& sec) {
        const Keys k(sec, {"on", "usb11"});
        CountDevice(sec.line);
        // With drive false, On accepts only HUB:PORT, so at.hub is set here and for boards.
        const Place at = On(sec, k.Need("on"), false);
        const Entry* usb11 = k.Find("usb11");
        if (!s_.fixture_.AddDevice(at.hub->id, at.port, usb11 != nullptr && YesNo(*usb11)))
            Fail(sec.line, "the device cannot be placed there");
    }

    void Board(const Section& sec) {
        const Keys k(sec, {"on", "vendor", "readings"});
        CountDevice(sec.line);
        const Place at = On(sec, k.Need("on"), false);
        const Entry* vendor = k.Find("vendor");
        auto board =
            s_.fixture_.PlaceCurrentBoard(at.hub->id, at.port, sec.name, vendor ? Text(*vendor, 8) : "ALIENTEK");
        if (!board)
            Fail(sec.line, "the board cannot be placed there");
        // readings takes exactly three words, each 0 to 0xFFFF; without the key the board keeps
        // its own readings.
        if (const Entry* e = k.Find("readings")) {
            const std::vector<std::string_view> w = Words(e->value);
            if (w.size() != 3)
                Fail(e->line, "readings must be three numbers A B C");
            std::array<uint16_t, 3> v{};
            for (std::size_t i = 0; i < 3; ++i)
                v[i] = static_cast<uint16_t>(NumberIn(w[i], 0, 0xFFFF, e->line, "a reading"));
            board->SetReadings(v[0], v[1], v[2]);
        }
        s_.boards_[sec.name] = board;
    }

    // A flash section builds nothing itself; it stores a geometry under its name for later drive
    // sections. An absent key keeps the SimGeometry default, and the optional fields are changed
    // only when their key is present.
    void Flash(const Section& sec) {
        const Keys k(sec, {"channels", "ce", "luns", "planes", "blocks", "pages", "page-kb", "endurance", "id",
                           "vendor-code", "flash-kind", "ecc-layout", "ce-per-package", "sdml"});
        if (flashes_.size() >= static_cast<std::size_t>(kScenarioMaxFlashes))
            Fail(sec.line, "more than " + std::to_string(kScenarioMaxFlashes) + " flash sections");
        SimGeometry g;
        g.channels = static_cast<uint8_t>(k.Num("channels", 1, 8, g.channels));
        g.cePerChannel = static_cast<uint8_t>(k.Num("ce", 1, 8, g.cePerChannel));
        g.lunPerCe = static_cast<uint8_t>(k.Num("luns", 1, 4, g.lunPerCe));
        g.planes = static_cast<uint8_t>(k.Num("planes", 1, 4, g.planes));
        g.blocks = static_cast<uint16_t>(k.Num("blocks", 1, 0xFFFF, g.blocks));
        g.pages = static_cast<uint16_t>(k.Num("pages", 1, 0xFFFF, g.pages));
        g.pageSizeKB = static_cast<uint16_t>(k.Num("page-kb", 1, 32, g.pageSizeKB));
        g.endurance = static_cast<uint32_t>(k.Num("endurance", 0, 1000000, g.endurance));
        if (k.Find("vendor-code"))
            g.flashMaker = static_cast<uint8_t>(k.Num("vendor-code", 0, 0xFF, 0));
        if (k.Find("flash-kind"))
            g.cellType = static_cast<uint8_t>(k.Num("flash-kind", 0, 3, 0));
        if (k.Find("ecc-layout"))
            g.eccLayout = static_cast<uint8_t>(k.Num("ecc-layout", 0, 3, 0));
        if (k.Find("ce-per-package"))
            g.cePerPackage = static_cast<uint8_t>(k.Num("ce-per-package", 1, 0xFF, 1));
        if (const Entry* e = k.Find("sdml"))
            g.sdml = YesNo(*e);
        if (const Entry* e = k.Find("id")) {
            const std::vector<std::string_view> w = Words(e->value);
            // id needs exactly as many words as flashId has bytes.
            if (w.size() != g.flashId.size())
                Fail(e->line, "id must be six bytes");
            for (std::size_t i = 0; i < w.size(); ++i)
                g.flashId[i] = static_cast<uint8_t>(NumberIn(w[i], 0, 0xFF, e->line, "an id byte"));
        }
        flashes_[sec.name] = g;
    }

    // "CH:CE CH:CE ...": chip enables whose die does not answer.
    static std::vector<SimCe> DeadCes(const Entry& e) {
        // Channel and CE must each be 0 to 7; a value with no pairs at all fails.
        std::vector<SimCe> out;
        for (std::string_view w : Words(e.value)) {
            const auto colon = w.find(':');
            if (colon == std::string_view::npos)
                Fail(e.line, "dead-ce takes CHANNEL:CE pairs");
            out.emplace_back(static_cast<uint8_t>(NumberIn(w.substr(0, colon), 0, 7, e.line, "the channel")),
                             static_cast<uint8_t>(NumberIn(w.substr(colon + 1), 0, 7, e.line, "the CE")));
        }
        if (out.empty())
            Fail(e.line, "dead-ce takes CHANNEL:CE pairs");
        return out;
    }

    // Controller inputs and what the controller answers: straps, thermal sensor, chip id, fuse,
    // status list, device-information block.
    static void ControllerData(const Keys& k, SimDriveConfig& cfg) {
        // Absent keys keep the config defaults. straps and thermal are range-checked, and the
        // other values are parsed by their own helpers.
        cfg.gpioStraps = static_cast<uint32_t>(k.Num("straps", 0, 0xFFFFFFFF, cfg.gpioStraps));
        cfg.thermalTsad = static_cast<uint16_t>(k.Num("thermal", 0, 0xFFFF, cfg.thermalTsad));
        if (const Entry* e = k.Find("chip-id"))
            cfg.chipId = ParseChipId(*e);
        if (const Entry* e = k.Find("efuse"))
            cfg.efuse = static_cast<uint8_t>(NumberIn(e->value, 0, 0xFF, e->line, "efuse"));
        if (const Entry* e = k.Find("sort-status"))
            cfg.sortStatus = ParseSortStatus(*e);
        if (const Entry* e = k.Find("device-info")) {
            if (e->value != "keep" && e->value != "drop")
                Fail(e->line, "device-info must be keep or drop, not '" + e->value + "'");
            cfg.keepDeviceInfo = e->value == "keep";
        }
    }

    // The pages laid down before the run, each address at most once.
    static std::vector<PagePlan> Pages(const Keys& k, const SimGeometry& g) {
        // Past the limit, the failure points at the first surplus page line.
        const std::vector<const Entry*>& entries = k.All("page");
        if (entries.size() > static_cast<std::size_t>(kScenarioMaxPages))
            Fail(entries[kScenarioMaxPages]->line, "more than " + std::to_string(kScenarioMaxPages) + " pages");
        std::vector<PagePlan> plans;
        std::set<std::tuple<uint8_t, uint8_t, uint16_t, uint16_t>> seen;
        for (const Entry* e : entries) {
            PagePlan plan = ParsePage(*e, g);
            // Two page entries with the same channel, bank, block and page fail at the second.
            if (!seen.emplace(plan.addr.channel, plan.addr.bank, plan.addr.block, plan.addr.page).second)
                Fail(e->line, "page: this page is given twice");
            plans.push_back(plan);
        }
        return plans;
    }

    void Drive(const Section& sec) {
        const Keys k(sec, {"on",
                           "front",
                           "bridge",
                           "mode",
                           "flash-firmware",
                           "secured-loader",
                           "flash",
                           "model",
                           "serial",
                           "firmware",
                           "sectors",
                           "seed",
                           "bad-per-mille",
                           "host-disk",
                           "no-answer",
                           "vanish-after",
                           "fault",
                           "dead-ce",
                           "straps",
                           "thermal",
                           "chip-id",
                           "efuse",
                           "sort-status",
                           "device-info",
                           "wwn",
                           "page",
                           "dco",
                           "sealed-code",
                           "result-run"});
        if (++driveCount_ > kScenarioMaxDrives)
            Fail(sec.line, "more than " + std::to_string(kScenarioMaxDrives) + " drives");
        const Place at = On(sec, k.Need("on"), true);

        SimDriveConfig cfg;
        // The default front follows the place: a hub port or the shelf gives sata-bridge, and a
        // host SATA port gives sata-port. An explicit front must agree: a SATA port allows only
        // sata-port, the shelf refuses it, and a hub port takes any of the three.
        cfg.front = at.hub || at.shelf ? FrontEnd::SataBridge : FrontEnd::SataPort;
        if (const Entry* e = k.Find("front")) {
            if (e->value == "sata-bridge")
                cfg.front = FrontEnd::SataBridge;
            else if (e->value == "vendor-bridge")
                cfg.front = FrontEnd::VendorBridge;
            else if (e->value == "sata-port")
                cfg.front = FrontEnd::SataPort;
            else
                Fail(e->line, "front must be sata-bridge, vendor-bridge or sata-port");
            if (!at.hub && !at.shelf && cfg.front != FrontEnd::SataPort)
                Fail(e->line, "a drive on a host SATA port has front sata-port");
            if (at.shelf && cfg.front == FrontEnd::SataPort)
                Fail(e->line, "a drive on the shelf goes into a USB port: front sata-bridge or vendor-bridge");
        }
        // The default bridge type depends on the front. The bridge key is refused for sata-port
        // drives.
        cfg.bridgeType = cfg.front == FrontEnd::VendorBridge ? 10 : 7;
        if (const Entry* e = k.Find("bridge")) {
            if (cfg.front == FrontEnd::SataPort)
                Fail(e->line, "bridge applies to sata-bridge and vendor-bridge drives");
            cfg.bridgeType = static_cast<int>(NumberIn(e->value, 0, 0xFF, e->line, "bridge"));
        }
        cfg.mode = ControllerMode::Loader;
        // mode and flash-firmware accept the same words; mode sets the running mode, which
        // defaults to the loader, and flash-firmware sets cfg.flashFirmware.
        for (const char* key : {"mode", "flash-firmware"}) {
            if (const Entry* e = k.Find(key)) {
                const std::optional<ControllerMode> m = ModeNamed(e->value);
                if (!m)
                    Fail(e->line, e->key + " must be loader, secured-loader, gdp, rdt or system");
                (e->key == "mode" ? cfg.mode : cfg.flashFirmware) = *m;
            }
        }
        if (const Entry* e = k.Find("secured-loader"))
            cfg.securedLoader = YesNo(*e);
        // Without a flash key the drive keeps the default geometry. The page and result-run checks
        // below use cfg.geometry, so they follow whichever geometry is chosen here.
        if (const Entry* e = k.Find("flash")) {
            auto it = flashes_.find(e->value);
            if (it == flashes_.end())
                Fail(e->line, "no flash named '" + e->value + "' above this line");
            cfg.geometry = it->second;
        }
        if (const Entry* e = k.Find("model"))
            cfg.systemModel = Text(*e, 40);
        if (const Entry* e = k.Find("serial"))
            cfg.serial = Text(*e, 20);
        if (const Entry* e = k.Find("firmware"))
            cfg.firmwareRev = Text(*e, 8);
        // The sector count may be 1 to 2^48 − 1.
        cfg.userSectors = k.Num("sectors", 1, (uint64_t{1} << 48) - 1, cfg.userSectors);
        cfg.seed = static_cast<uint32_t>(k.Num("seed", 0, 0xFFFFFFFF, cfg.seed));
        cfg.factoryBadPerMille = static_cast<uint16_t>(k.Num("bad-per-mille", 0, 1000, cfg.factoryBadPerMille));
        if (k.Find("dco"))
            cfg.dco = static_cast<uint16_t>(k.Num("dco", 0, 0xFFFF, 0));
        if (const Entry* e = k.Find("sealed-code"))
            cfg.sealedCode = YesNo(*e);
        if (const Entry* e = k.Find("dead-ce"))
            cfg.diagnostics.deadCe = DeadCes(*e);
        ControllerData(k, cfg);
        const std::vector<const Entry*>& faultEntries = k.All("fault");
        if (faultEntries.size() > static_cast<std::size_t>(kScenarioMaxFaults))
            Fail(faultEntries[kScenarioMaxFaults]->line, "more than " + std::to_string(kScenarioMaxFaults) + " faults");
        std::vector<FaultRule> faults;
        for (const Entry* e : faultEntries)
            faults.push_back(ParseFaultRule(*e));
        // Pages are parsed and checked against the geometry before the drive exists, so a bad page
        // entry fails before anything is placed.
        const std::vector<PagePlan> pages = Pages(k, cfg.geometry);
        const Entry* wwnEntry = k.Find("wwn");
        const std::array<uint8_t, 8> wwn = wwnEntry ? ParseWwn(*wwnEntry) : std::array<uint8_t, 8>{};
        const Entry* vanish = k.Find("vanish-after");
        // vanish-after is refused for a shelved drive.
        if (vanish && at.shelf)
            Fail(vanish->line, "vanish-after applies to a drive on a port (a drive put in powers up afresh)");
        const uint32_t vanishAfter =
            vanish ? static_cast<uint32_t>(NumberIn(vanish->value, 0, 1000000000, vanish->line, "vanish-after")) : 0;
        const Entry* noAnswer = k.Find("no-answer");
        const Entry* hostDisk = k.Find("host-disk");
        const bool silent = noAnswer && YesNo(*noAnswer);
        const bool host = hostDisk && YesNo(*hostDisk);

        // A hub port places the drive on that hub, the shelf keeps it unplugged, and otherwise it
        // becomes a host SATA disk.
        std::shared_ptr<SimDrive> drive = at.hub     ? s_.fixture_.PlaceDrive(at.hub->id, at.port, sec.name, cfg)
                                          : at.shelf ? s_.fixture_.ShelveDrive(sec.name, cfg)
                                                     : s_.fixture_.AddSataDisk(sec.name, cfg);
        if (!drive)
            Fail(sec.line, "the drive cannot be placed there");
        // The planned pages are written first, then the result run, and only then are the fault
        // rules added.
        for (const PagePlan& plan : pages) {
            // A refused page write is reported as a factory bad block at the page entry's own
            // line.
            if (!drive->WritePage(plan.addr, BuildPage(plan, cfg, wwn)))
                Fail(plan.line, "page: the block is a factory bad block (choose another seed or block)");
        }
        if (const Entry* e = k.Find("result-run"))
            ResultRun(*e, *drive, cfg);
        for (const FaultRule& rule : faults)
            drive->AddFault(rule);
        if (silent)
            drive->SetNoAnswer(true);
        if (vanish)
            drive->VanishAfter(vanishAfter);
        if (host)
            s_.fixture_.SetHostDisk(sec.name);
        // driveOrder_ keeps the drives in file order, alongside the name lookup.
        s_.drives_[sec.name] = drive;
        s_.driveOrder_.push_back(sec.name);
    }

    // "result-run = BLOCK [map P0 .. P19]": the fixture's earlier burn-in run with every die's
    // result block at BLOCK, the logical result pages 0..19 at the physical pages given
    // (identity without a map).
    void ResultRun(const Entry& e, SimDrive& drive, const SimDriveConfig& cfg) {
        // The value is split at single spaces, and the empty words from runs of spaces are
        // skipped.
        std::vector<std::string> words;
        std::size_t at = 0;
        while (at < e.value.size()) {
            const std::size_t end = std::min(e.value.find(' ', at), e.value.size());
            if (end > at)
                words.push_back(e.value.substr(at, end - at));
            at = end + 1;
        }
        // Either one word (the block) or 22 words: the block, "map" and 20 physical pages.
        if (words.empty() || (words.size() != 1 && (words.size() != 22 || words[1] != "map")))
            Fail(e.line, "result-run = BLOCK [map P0 .. P19]");
        // The block must be 1 to blocks − 1, because block 0 would mean no result block.
        const auto block = static_cast<uint16_t>(NumberIn(words[0], 1, cfg.geometry.blocks - 1u, e.line, "block"));
        std::vector<uint16_t> map;
        for (std::size_t i = 2; i < words.size(); ++i)
            map.push_back(static_cast<uint16_t>(NumberIn(words[i], 0, cfg.geometry.pages - 1u, e.line, "page")));
        // Every die of the fixture run moves to the chosen block, and the whole-info serial
        // becomes the drive's configured serial.
        SimResultRun run = FixtureResultRun(cfg.geometry);
        for (auto& d : run.dies)
            d.block = block;
        run.serial.assign(cfg.serial.begin(), cfg.serial.end());
        if (!drive.LoadResultRun(run, map))
            Fail(e.line, "result-run: the block is a factory bad block on a die (choose another seed or block)");
    }

    SimScenario& s_;
    std::set<std::string> names_;
    std::map<std::string, HubInfo> hubInfo_;
    std::map<std::string, SimGeometry> flashes_;
    std::map<std::pair<SimFixture::HubId, int>, std::string> taken_;
    int hubCount_ = 0;
    int deviceCount_ = 0;
    bool hostSeen_ = false;
    int driveCount_ = 0;
};

std::unique_ptr<SimScenario> LoadScenario(std::string_view text, std::string& error) {
    error.clear();
    auto scenario = std::make_unique<SimScenario>();
    int lineNo = 0;
    // The size limit is checked before any line is read, so an oversized text fails without a line
    // number.
    if (text.size() > kScenarioMaxBytes) {
        error = "the scenario is larger than " + std::to_string(kScenarioMaxBytes) + " bytes";
        return nullptr;
    }
    try {
        ScenarioBuilder builder(*scenario);
        std::optional<Section> current;
        std::size_t pos = 0;
        while (pos < text.size()) {
            auto end = text.find('\n', pos);
            if (end == std::string_view::npos)
                end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            ++lineNo;
            // Lines are counted from 1 and a trailing CR is dropped, so CRLF text reads like LF
            // text.
            if (!line.empty() && line.back() == '\r')
                line.remove_suffix(1);
            if (line.size() > kScenarioMaxLine)
                Fail(lineNo, "the line is longer than " + std::to_string(kScenarioMaxLine) + " characters");
            if (std::any_of(line.begin(), line.end(),
                            [](char c) { return (c >= 0 && c < 0x20 && c != '\t') || c == 0x7F; }))
                Fail(lineNo, "the line holds a control character");
            line = Trim(line);
            if (line.empty() || line[0] == '#' || line[0] == ';')
                continue;
            if (line[0] == '[') {
                if (line.back() != ']')
                    Fail(lineNo, "a section line must end with ']'");
                const std::vector<std::string_view> w = Words(line.substr(1, line.size() - 2));
                if (w.size() != 2)
                    Fail(lineNo, "a section line is [KIND NAME]");
                static constexpr std::string_view kKinds[] = {"root",  "hub",   "device", "board",
                                                              "flash", "drive", "host"};
                if (std::find(std::begin(kKinds), std::end(kKinds), w[0]) == std::end(kKinds))
                    Fail(lineNo, "unknown section kind '" + std::string(w[0]) +
                                     "' (root, hub, device, board, flash, drive or host)");
                if (!ValidName(w[1]))
                    Fail(lineNo, "a name is 1 to 32 of the characters A-Z a-z 0-9 _ - .");
                // The previous section is built only when the next header arrives, so an error in
                // its keys is reported after its whole body has been read. The last section is
                // built after the loop.
                if (current)
                    builder.Apply(*current);
                current = Section{std::string(w[0]), std::string(w[1]), lineNo, {}};
                continue;
            }
            // The line is split at its first '=', so a value may itself contain '='.
            const auto eq = line.find('=');
            if (eq == std::string_view::npos)
                Fail(lineNo, "expected [KIND NAME] or KEY = VALUE");
            if (!current)
                Fail(lineNo, "a key before the first section");
            const std::string_view key = Trim(line.substr(0, eq));
            if (key.empty())
                Fail(lineNo, "a key is missing before '='");
            current->entries.push_back(Entry{std::string(key), std::string(Trim(line.substr(eq + 1))), lineNo});
        }
        if (current)
            builder.Apply(*current);
    } catch (const ScenarioFailure& f) {
        error = "line " + std::to_string(f.line) + ": " + f.message;
        return nullptr;
    }
    return scenario;
}

std::unique_ptr<SimScenario> LoadScenarioFile(const std::filesystem::path& file, std::string& error) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        error = file.string() + ": cannot be read";
        return nullptr;
    }
    std::string text;
    // The buffer holds one byte more than the limit, so an oversized file reaches LoadScenario's
    // size check instead of being silently cut.
    text.resize(kScenarioMaxBytes + 1);
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    if (in.bad()) {
        error = file.string() + ": cannot be read";
        return nullptr;
    }
    text.resize(static_cast<std::size_t>(in.gcount()));
    auto scenario = LoadScenario(text, error);
    // The file path is put in front of any error LoadScenario gives.
    if (!scenario)
        error = file.string() + ": " + error;
    return scenario;
}

} // namespace sim
