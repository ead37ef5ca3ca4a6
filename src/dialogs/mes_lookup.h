#pragma once
// The MES WWN lookup's texts: which serial numbers may be sent, the request, and the
// reading and judging of the client's reply.
#include <cstddef>
#include <string>
#include <string_view>

// The SN may go to the MES: 12 ASCII letters and digits, a digit first, an upper-case letter
// second, "2" fifth.
bool SnFitForMesLookup(std::string_view sn);

// The client's one argument: "{name=GET_WWN}{value=SN:<sn>@IP:<ip>}".
std::string MesRequestArgument(std::string_view sn, std::string_view ip);

// How much of "log.txt" is read: far more than any reply of the MES needs, little enough that
// a runaway client's output is never read whole.
inline constexpr std::size_t kMesReplyReadLimit = 64 * 1024;
// How much of a reply goes into one log line.
inline constexpr int kMesReplyLogChars = 512;

// The reply from the text of "log.txt" (only its first kMesReplyReadLimit bytes): a blank and
// each white-space-separated word (cut at 1023 characters), until the reply holds "]}" or the
// text ends.
std::string MesReplyText(std::string_view fileText);

struct MesVerdict {
    bool ok = false;
    std::string wwn;     // 16 hexadecimal digits when ok
    int okPosition = 0;  // 1-based position of "MES_OK" (0: none)
    std::string message; // what the operator is shown when not ok
};

// "MES_OK", one separator and the 16-digit WWN is a success (also with "MES_ERROR" in the
// reply); a WWN that is not 16 hexadecimal digits is refused. Otherwise the message is the
// reply from "MES_ERROR" up to, not including, "]}".
MesVerdict JudgeMesReply(std::string_view reply);
