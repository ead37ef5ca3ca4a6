/*
 * Decides which serial numbers may be sent to the MES, builds the client's one argument, and turns
 * the client's log text into a reply and then a verdict. A caller checks the SN, runs the client
 * with the argument, passes the log's text through MesReplyText and that reply through
 * JudgeMesReply; the calls share no state.
 */
#include "dialogs/mes_lookup.h"

#include <algorithm>
#include <cctype>

namespace {

// The cast keeps bytes above 127 from reaching isspace as negative values.
bool Space(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

} // namespace

bool SnFitForMesLookup(std::string_view sn) {
    if (sn.size() != 12)
        return false;
    if (!std::all_of(sn.begin(), sn.end(),
                     [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }))
        return false;
    // "1A3b2c4d5e6f" passes: a digit first, an upper-case letter second, and '2' at index 4.
    return sn[0] >= '0' && sn[0] <= '9' && sn[1] >= 'A' && sn[1] <= 'Z' && sn[4] == '2';
}

std::string MesRequestArgument(std::string_view sn, std::string_view ip) {
    return "{name=GET_WWN}{value=SN:" + std::string(sn) + "@IP:" + std::string(ip) + "}";
}

std::string MesReplyText(std::string_view text) {
    constexpr std::size_t kWord = 1023;
    text = text.substr(0, kMesReplyReadLimit);
    std::string reply;
    std::size_t i = 0;
    // Text that is only white space gives an empty reply; "  MES_OK X]} rest" gives " MES_OK X]}"
    // and stops before "rest".
    while (true) {
        while (i < text.size() && Space(text[i]))
            ++i;
        if (i >= text.size())
            break;
        // A word longer than the reader's buffer comes as several words.
        std::size_t n = 0;
        // A 2500-character word comes out as pieces of 1023, 1023 and 454 characters.
        while (i + n < text.size() && !Space(text[i + n]) && n < kWord)
            ++n;
        // Only the word just added can complete "]}": the reply before it held none, and the
        // blank in front of the word cannot be part of one.
        const std::size_t from = reply.size();
        reply += ' ';
        reply.append(text.substr(i, n));
        i += n;
        if (reply.find("]}", from) != std::string::npos)
            break;
    }
    return reply;
}

MesVerdict JudgeMesReply(std::string_view reply) {
    MesVerdict v;
    const std::size_t ok = reply.find("MES_OK");
    if (ok != std::string_view::npos) {
        v.okPosition = static_cast<int>(ok) + 1;
        // Skips the six letters of "MES_OK" and one separator of any kind; fewer than 16
        // characters after that are refused.
        const std::size_t from = ok + 7;
        const std::string_view wwn = from < reply.size() ? reply.substr(from, 16) : std::string_view{};
        if (wwn.size() == 16 && std::all_of(wwn.begin(), wwn.end(),
                                            [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; })) {
            v.ok = true;
            v.wwn = std::string(wwn);
            return v;
        }
        v.message = "MES reply holds no valid WWN";
        return v;
    }
    const std::size_t err = reply.find("MES_ERROR");
    const std::size_t end = reply.find("]}");
    // 1-based positions, 0 when absent; a start below 1 counts as 1.
    const long e = err == std::string_view::npos ? 0 : static_cast<long>(err) + 1;
    const long q = end == std::string_view::npos ? 0 : static_cast<long>(end) + 1;
    // " MES_ERROR bad]}" has e = 2 and q = 15, so length is 13 and the message is "MES_ERROR bad";
    // with no "]}", or "]}" before "MES_ERROR", the message stays empty.
    const long length = q - e;
    const long start = std::max(e, 1L);
    if (length >= 1 && start <= static_cast<long>(reply.size()))
        v.message = std::string(reply.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(length)));
    return v;
}
