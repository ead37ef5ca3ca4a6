// The dialogs' readers of outside text: error-viewer blocks, the settings layout list and the
// MES client's reply. The first byte chooses the reader.
#include "dialogs/error_message_lines.h"
#include "dialogs/mes_lookup.h"
#include "dialogs/mps_compare.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3)
        return 0;
    const uint8_t which = data[0];
    const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
    switch (which % 3) {
    case 0: {
        // An error-data block (at most 2048 bytes) under the code and detail of the next bytes.
        ErrorViewInputs in;
        in.errorCode = data[1] % 104;
        in.detail = data[2];
        in.block = std::span<const uint8_t>(data + 3, std::min<size_t>(size - 3, 2048));
        in.channels = 1 + data[1] % 4;
        in.banks = 1 + data[2] % 8;
        in.pageBytes = static_cast<size_t>(1 + data[2] % 32) * 512;
        (void)ErrorMessageLines(in);
        break;
    }
    case 1: {
        std::string why;
        if (auto list = ParseMpsList(text, why)) {
            std::vector<uint8_t> a(8192, 0), b(8192, 0xFF);
            (void)MismatchedFields(*list, a, b, b.size());
        }
        break;
    }
    default: {
        const std::string reply = MesReplyText(text);
        // Only the file's first kMesReplyReadLimit bytes are read: a blank per word (and per
        // 1023-character piece of a longer one) is all the reply adds.
        if (reply.size() > kMesReplyReadLimit + kMesReplyReadLimit / 1023 + 1)
            __builtin_trap();
        (void)JudgeMesReply(reply);
        (void)SnFitForMesLookup(text);
        break;
    }
    }
    return 0;
}
