/*
 * Keeps the station's last lot in a small INI-style text: a [LastLot] header section with an Ended
 * mark, then one [Port] section per port with its socket, written or planned serial and earlier
 * serials, all values percent-encoded. LastLotText and ParseLastLot are the two directions of that
 * format; WriteLastLot commits the text through a whole-file write. ReadLastLot reads the file
 * with a size bound, parses it and, when it cannot be used, moves it aside where it can and builds
 * the message for the operator. Parsing rejects broken structure (no header first, unnamed or
 * repeated ports, bad escapes) but skips unknown sections and keys.
 */
#include "app/last_lot_file.h"

#include "mprun/result_files_journal.h"
#include "platform/bounded_read.h"
#include "platform/whole_file.h"
#include "zavuv/usb_topology_record.h"

#include <cstring>
#include <set>

namespace app {

namespace {

constexpr char kHeader[] = "[LastLot]";
constexpr char kPortSection[] = "[Port]";

// Bytes up to space, from 0x7F on, '%' and '=' become %XX in upper-case hex, so a value never
// holds a line break and Decoded can reverse it: "a b" becomes "a%20b".
std::string Encoded(std::string_view s) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (const char c : s) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F || c == '%' || c == '=') {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0x0F];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::optional<std::string> Decoded(std::string_view s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        // A '%' needs two more characters: "%4" (size 2, i 0) fails as 0 + 2 >= 2, while "%41"
        // decodes to 'A'.
        if (i + 2 >= s.size())
            return std::nullopt;
        const int hi = HexDigit(s[i + 1]);
        const int lo = HexDigit(s[i + 2]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        out += static_cast<char>(hi * 16 + lo);
        i += 2;
    }
    return out;
}

} // namespace

// Ports are stored 1-based; Socket is always written, even empty, Written or Planned only with a
// non-empty serial, and empty Before entries are left out, matching what the parser keeps.
std::string LastLotText(const std::vector<LotPort>& lot, bool ended) {
    std::string text = std::string("; The last lot the station ran: its drives start no lot by themselves after a "
                                   "restart. Written by the program.\r\n") +
                       kHeader + "\r\nEnded=" + (ended ? "1" : "0") + "\r\n";
    for (const LotPort& p : lot) {
        text += std::string(kPortSection) + "\r\nPort=" + std::to_string(p.port + 1) + "\r\n";
        text += "Socket=" + Encoded(p.socket) + "\r\n";
        if (!p.written.empty())
            text += (p.planned ? "Planned=" : "Written=") + Encoded(p.written) + "\r\n";
        for (const std::string& b : p.before)
            if (!b.empty())
                text += "Before=" + Encoded(b) + "\r\n";
    }
    return text;
}

std::optional<std::vector<LotPort>> ParseLastLot(std::string_view text, std::string& why, bool* ended) {
    std::vector<LotPort> lot;
    std::set<int> ports;
    bool header = false;
    bool inHeader = false; // the keys of the header's own section
    bool inPort = false;
    bool endRecorded = true; // a file without the mark is an earlier build's, written at the run's end
    bool portNamed = false;
    // A port section must have named its port by the time the next section starts or the text
    // ends; line is used only in the message.
    const auto closePort = [&](int line) {
        if (inPort && !portNamed) {
            why = "the port section before line " + std::to_string(line) + " names no port";
            return false;
        }
        return true;
    };
    int number = 0;
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = text.find('\n', at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at);
        at = end == std::string_view::npos ? text.size() : end + 1;
        ++number;
        // Only one CR before the LF is dropped; any other CR or a NUL left in the line is rejected
        // below.
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        // Blank and comment lines are skipped anywhere, also before the header.
        if (line.empty() || line.front() == ';' || line.front() == '#')
            continue;
        if (line.find('\0') != std::string_view::npos || line.find('\r') != std::string_view::npos) {
            why = "line " + std::to_string(number) + " holds a NUL or a lone CR";
            return std::nullopt;
        }
        if (line.front() == '[') {
            if (!closePort(number))
                return std::nullopt;
            if (line == kHeader) {
                if (header) {
                    why = "line " + std::to_string(number) + " repeats the header";
                    return std::nullopt;
                }
                header = true;
                inHeader = true;
                inPort = false;
                continue;
            }
            if (!header) {
                why = "it does not begin with " + std::string(kHeader);
                return std::nullopt;
            }
            // A line opening with '[' but not closing with ']' is an error, not a key.
            if (line.back() != ']') {
                why = "line " + std::to_string(number) + " is no section";
                return std::nullopt;
            }
            // Only the exact [Port] line opens a port record, added now and filled by the keys
            // that follow.
            inPort = line == kPortSection;
            inHeader = false;
            portNamed = false;
            if (inPort)
                lot.emplace_back();
            continue; // a section this build does not know is skipped with its keys
        }
        const std::size_t eq = line.find('=');
        // A key needs a non-empty name before its first '='; any later '=' belongs to the value.
        if (eq == std::string_view::npos || eq == 0 || !header) {
            why = !header ? "it does not begin with " + std::string(kHeader)
                          : "line " + std::to_string(number) + " is neither a section nor a key";
            return std::nullopt;
        }
        const std::string_view key = line.substr(0, eq);
        // Ended counts only in the header's own section and is not percent-decoded; other header
        // keys and keys of unknown sections fall to the next check and are skipped.
        if (inHeader && key == "Ended") {
            const std::string_view v = line.substr(eq + 1);
            if (v != "0" && v != "1") {
                why = "line " + std::to_string(number) + " says neither Ended=0 nor Ended=1";
                return std::nullopt;
            }
            endRecorded = v == "1";
            continue;
        }
        if (!inPort)
            continue;
        const std::optional<std::string> value = Decoded(line.substr(eq + 1));
        if (!value) {
            why = "line " + std::to_string(number) + " holds a broken %XX";
            return std::nullopt;
        }
        LotPort& p = lot.back();
        if (key == "Port") {
            const std::string& v = *value;
            // At most three digits: "007" gives 7, while "1000" or "+1" give 0 and fail the range
            // check; a second Port in the same section fails here too.
            const bool digits = !v.empty() && v.size() <= 3 && v.find_first_not_of("0123456789") == std::string::npos;
            const int n = digits ? std::stoi(v) : 0;
            if (n < 1 || n > kPortDevInfoCount || portNamed) {
                why = "line " + std::to_string(number) + " names no port of 1.." + std::to_string(kPortDevInfoCount);
                return std::nullopt;
            }
            // The set catches one port named in two sections.
            if (!ports.insert(n).second) {
                why = "line " + std::to_string(number) + " names port " + v + " a second time";
                return std::nullopt;
            }
            p.port = n - 1;
            portNamed = true;
        } else if (key == "Socket") {
            p.socket = *value;
        } else if (key == "Written" || key == "Planned") {
            p.written = *value;
            p.planned = key == "Planned" && !value->empty(); // none planned: nothing to tell
        } else if (key == "Before") {
            if (!value->empty()) // an empty serial tells no drive: not kept, as it is never written
                p.before.push_back(*value);
        }
        // Any other key is one this build does not keep: skipped.
    }
    // The last section is closed as if another section followed the final line.
    if (!closePort(number + 1))
        return std::nullopt;
    // An empty text, or one of comments only, has no header and fails here.
    if (!header) {
        why = "it does not begin with " + std::string(kHeader);
        return std::nullopt;
    }
    if (ended != nullptr)
        *ended = endRecorded;
    return lot;
}

bool WriteLastLot(const std::filesystem::path& file, const std::vector<LotPort>& lot, std::string& why, bool ended) {
    platform::WholeFileWrite write(file, LastLotText(lot, ended), platform::LinkRule::Replace);
    if (write.Commit())
        return true;
    // The system's error text when the write reports an error number, else a generic reason.
    why = write.Error() != 0 ? std::strerror(write.Error()) : "it could not be written";
    return false;
}

std::optional<std::filesystem::path> SetLastLotAside(const std::filesystem::path& file) {
    std::error_code error;
    // symlink_status does not follow a link, so a dangling link still counts as present; only an
    // absent name returns the empty path, meaning there was nothing to move.
    if (std::filesystem::symlink_status(file, error).type() == std::filesystem::file_type::not_found)
        return std::filesystem::path();
    std::filesystem::path aside = mprun::SetJournalAside(file);
    // nullopt marks a failed move, apart from the empty path returned when nothing stands at the
    // name.
    if (aside.empty())
        return std::nullopt;
    return aside;
}

LastLotRead ReadLastLot(const std::filesystem::path& file) {
    using Status = platform::RegularFileRead::Status;
    LastLotRead r;
    const platform::RegularFileRead read = platform::ReadRegularFile(file, kLastLotMaxBytes);
    // No file: r goes back untouched and nothing is told.
    if (read.status == Status::Missing)
        return r;
    std::string problem;
    if (read.status == Status::Read) {
        // On success r carries the lot and its Ended mark; on failure r.lot stays empty and the
        // parser's reason gets a prefix.
        if (r.lot = ParseLastLot(read.text, problem, &r.ended); r.lot)
            return r;
        problem = "it is no lot: " + problem;
    } else {
        problem = "it " + platform::NotReadText(read, kLastLotMaxBytes);
    }
    // An unreadable file is left in place and only reported.
    if (read.status == Status::Unreadable) {
        r.told = "The last lot's file " + file.string() + " is not used (" + problem +
                 "): the automatic start waits for START.";
        return r;
    }
    // Whatever stands at the name is moved aside as it is (a link is renamed, never followed).
    const std::filesystem::path aside = SetLastLotAside(file).value_or(std::filesystem::path());
    r.told = aside.empty() ? "The last lot's file " + file.string() + " is not used (" + problem +
                                 ") and could not be set aside: the automatic start waits for START."
                           : "The last lot's file " + file.string() + " is not used (" + problem + "): it is kept as " +
                                 aside.string() + "; the automatic start waits for START.";
    return r;
}

} // namespace app
