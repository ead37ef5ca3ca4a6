/*
 * Derives, checks and stores the settings password hash. Pbkdf2Sha256 computes one 32-byte PBKDF2
 * block with HMAC-SHA256, and MakeSettingsPasswordHash formats it with its iteration count and hex
 * salt. Parse splits that form back apart and rejects anything malformed; verification relies on
 * it before deriving. SettingsPasswordInForce picks the stored hash from the station file or the
 * built-in default, or reports why the file cannot be read. WriteStationPasswordHash replaces the
 * stored hash with one made from a fresh random salt.
 */
#include "settings/pages/settings_password.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QMessageAuthenticationCode>
#include <QRandomGenerator>
#include <array>
#include <cstdint>

#include "platform/whole_file.h"
#include "settings/notifier.h"
#include "settings/profile_ini.h"
#include "zavuv/log.h"

namespace settings::pages {

namespace {

// The default verifies the operator password the lock has always used.
constexpr const char* kDefaultHash = "pbkdf2-sha256$100000$5c1e8a0f3b7d2946e1a4c08d7f3b9e62$"
                                     "e65538e2e92494a4f41a28237b6764d3bc6e3f93c5b7a677557d1f1ff8ca70b6";
constexpr int kMaxIterations = 10000000; // a bound so that a bad file cannot stall the window

QByteArray Bytes(std::string_view s) {
    return {s.data(), static_cast<qsizetype>(s.size())};
}

// PBKDF2-HMAC-SHA256, one block (32 bytes).
QByteArray Pbkdf2Sha256(const QByteArray& password, const QByteArray& salt, int iterations) {
    // The password is the HMAC key, and reset() keeps the key, so each round below hashes only the
    // previous output.
    QMessageAuthenticationCode mac(QCryptographicHash::Sha256, password);
    mac.addData(salt);
    // Big-endian block number 1: only the first block is produced, which is exactly the 32-byte
    // SHA-256 output length.
    const char blockIndex[4] = {0, 0, 0, 1};
    mac.addData(blockIndex, 4);
    QByteArray u = mac.result();
    QByteArray t = u;
    // Each further round computes U_i = HMAC(password, U_{i-1}) and XORs it into T; with
    // iterations 1 the loop is skipped and T is U_1.
    for (int i = 1; i < iterations; ++i) {
        mac.reset();
        mac.addData(u);
        u = mac.result();
        for (qsizetype k = 0; k < t.size(); ++k)
            t[k] = static_cast<char>(t[k] ^ u[k]);
    }
    return t;
}

struct Parsed {
    int iterations = 0;
    QByteArray salt;
    QByteArray hash;
};

bool Parse(std::string_view stored, Parsed& out) {
    // Trimming drops surrounding whitespace such as a trailing newline; the form must split into
    // exactly four '$' fields with the scheme name first.
    const QList<QByteArray> parts = Bytes(stored).trimmed().split('$');
    if (parts.size() != 4 || parts[0] != "pbkdf2-sha256")
        return false;
    bool ok = false;
    out.iterations = parts[1].toInt(&ok);
    // Bounded to 1..kMaxIterations, so a zero, negative or huge count read from the file is
    // rejected before any derivation.
    if (!ok || out.iterations < 1 || out.iterations > kMaxIterations)
        return false;
    out.salt = QByteArray::fromHex(parts[2]);
    out.hash = QByteArray::fromHex(parts[3]);
    // fromHex skips non-hex characters, so re-encoding and comparing with the lowercased input
    // rejects such characters and odd lengths (e.g. "abc" decodes to two bytes that re-encode as
    // "0abc"). The hash must also be exactly the 32 bytes Pbkdf2Sha256 yields, which the byte loop
    // in VerifySettingsPassword depends on.
    return !out.salt.isEmpty() && out.hash.size() == 32 && out.salt.toHex() == parts[2].toLower() &&
           out.hash.toHex() == parts[3].toLower();
}

} // namespace

std::string MakeSettingsPasswordHash(std::string_view password, std::string_view salt, int iterations) {
    const QByteArray hash = Pbkdf2Sha256(Bytes(password), Bytes(salt), iterations);
    return "pbkdf2-sha256$" + std::to_string(iterations) + "$" + Bytes(salt).toHex().toStdString() + "$" +
           hash.toHex().toStdString();
}

bool VerifySettingsPassword(std::string_view password, std::string_view stored) {
    Parsed p;
    if (!Parse(stored, p))
        return false;
    const QByteArray derived = Pbkdf2Sha256(Bytes(password), p.salt, p.iterations);
    // Every byte is compared and the differences ORed together with no early exit, so the time
    // taken does not depend on where the first mismatch lies.
    unsigned diff = 0;
    for (qsizetype k = 0; k < derived.size(); ++k)
        diff |= static_cast<unsigned>(static_cast<uint8_t>(derived[k] ^ p.hash[k]));
    return diff == 0;
}

SettingsPasswordSource SettingsPasswordInForce() {
    const StationFile station = ReadStationFile();
    // An unreadable file yields an empty hash with isDefault false, so no password can match and
    // the default is not used in its place.
    if (station.Unreadable())
        return {std::string(), false, station.Problem()};
    const std::string hash = station.Value("SettingsPasswordHash");
    // A missing or empty SettingsPasswordHash falls back to the built-in default.
    if (hash.empty())
        return {kDefaultHash, true, std::string()};
    return {hash, false, std::string()};
}

bool CheckSettingsPassword(std::string_view password) {
    const SettingsPasswordSource source = SettingsPasswordInForce();
    if (!source.problem.empty()) {
        LogPrint("######### - %s: the settings stay locked\n", source.problem.c_str());
        return false;
    }
    // Parsed here only to log a specific reason for a malformed stored hash;
    // VerifySettingsPassword parses it again.
    Parsed p;
    if (!Parse(source.hash, p)) {
        LogPrint("######### - Station.ini SettingsPasswordHash is not a valid hash; the settings stay locked\n");
        return false;
    }
    return VerifySettingsPassword(password, source.hash);
}

void LogSettingsPasswordSource() {
    const SettingsPasswordSource source = SettingsPasswordInForce();
    if (!source.problem.empty()) {
        LogPrint("######### - %s: the settings stay locked, engineering mode stays off and the MES steps are "
                 "refused\n",
                 source.problem.c_str());
        settings::Notify("Warning",
                         source.problem +
                             ".\nThe settings stay locked (no password unlocks them) and engineering mode stays "
                             "off; the MES WWN lookup and the MES station logs are refused. The account that runs "
                             "the program must be able to read the file: set the password with "
                             "vorlane-station-password as the program folder's owner, or with sudo, which gives the "
                             "file to that owner.",
                         settings::NotifyIcon::Warning);
        return;
    }
    if (source.isDefault)
        LogPrint("######### - The settings password is the built-in default; set [Station] SettingsPasswordHash "
                 "in Station.ini\n");
}

bool WriteStationPasswordHash(const std::filesystem::path& stationIni, std::string_view password, std::string* why,
                              std::optional<platform::FileOwner> owner) {
    // A link or anything else in the file's place is refused: its target is neither read nor
    // changed.
    const StationFile file = ReadStationFile(stationIni);
    if (file.Unreadable()) {
        if (why != nullptr)
            *why = file.why;
        return false;
    }
    settings::ProfileIni station(stationIni, file.text);
    // Four 32-bit words from the system generator give a 16-byte salt, passed to
    // MakeSettingsPasswordHash as raw bytes and stored as hex with the default iteration count.
    std::array<quint32, 4> salt{};
    QRandomGenerator::system()->fillRange(salt.data(), salt.size());
    const std::string hash =
        MakeSettingsPasswordHash(password, std::string_view(reinterpret_cast<const char*>(salt.data()), sizeof salt));
    station.HoldSaves();
    // Only the SettingsPasswordHash key is replaced; the rest of the text read above goes out with
    // it in station.Text().
    if (!station.WriteString("Station", "SettingsPasswordHash", hash))
        return false;
    // The new file is the owner's alone from its first byte, whatever the old one allowed.
    return platform::WriteFileWhole(stationIni, station.Text(), platform::LinkRule::Replace, 0600,
                                    platform::ModeRule::Set, owner);
}

} // namespace settings::pages
