/*
 * Decodes the 512-byte flash-module reply into a FlashModuleRecord and range-checks the values
 * that the detection later uses as array indexes.
 */
#include "mprun/flash_module_record.h"

#include "zavuv/str_printf.h"

bool ParseFlashModuleRecord(std::span<const uint8_t> b, FlashModuleRecord& rec, std::string& error) {
    if (b.size() < kFlashModuleRecordSize) {
        error = StrPrintf("flash module record: %zu of %zu bytes", b.size(), kFlashModuleRecordSize);
        return false;
    }
    // Decoding goes into a local copy, so rec changes only when every check passes.
    FlashModuleRecord r;
    for (std::size_t i = 0; i < r.id.size(); ++i)
        r.id[i] = b[kFlashModuleIdOffset + i];
    r.channels = b[kFlashModuleChannelsOffset];
    r.banks = b[kFlashModuleBanksOffset];
    r.ceCount = b[kFlashModuleCeOffset];
    for (std::size_t i = 0; i < r.bankList.size(); ++i)
        r.bankList[i] = b[kFlashModuleBankListOffset + i];
    for (std::size_t i = 0; i < r.channelList.size(); ++i)
        r.channelList[i] = b[kFlashModuleChannelListOffset + i];
    for (std::size_t d = 0; d < r.dies.size(); ++d) {
        // Each die entry is two bytes, bank first: die d uses bytes 64 + 2d and 65 + 2d.
        r.dies[d].bank = b[kFlashModuleDieOffset + 2 * d];
        r.dies[d].channel = b[kFlashModuleDieOffset + 2 * d + 1];
    }
    for (std::size_t s = 0; s < r.idSlots.size(); ++s)
        for (std::size_t i = 0; i < kFlashModuleIdSlotSize; ++i)
            r.idSlots[s][i] = b[kFlashModuleIdSlotOffset + s * kFlashModuleIdSlotSize + i];
    if (r.channels < 1 || r.channels > 4) {
        error = StrPrintf("flash module record: channel count %u outside 1-4", r.channels);
        return false;
    }
    if (r.banks < 1 || r.banks > 8) {
        error = StrPrintf("flash module record: bank count %u outside 1-8", r.banks);
        return false;
    }
    // Only the first C channel numbers and the first B bank numbers are checked, the entries the
    // detection reads.
    for (int c = 0; c < r.channels; ++c)
        if (r.channelList[static_cast<std::size_t>(c)] >= 4) {
            error = StrPrintf("flash module record: channel number %u (entry %d) outside 0-3",
                              r.channelList[static_cast<std::size_t>(c)], c);
            return false;
        }
    for (int k = 0; k < r.banks; ++k)
        if (r.bankList[static_cast<std::size_t>(k)] >= 8) {
            error = StrPrintf("flash module record: bank number %u (entry %d) outside 0-7",
                              r.bankList[static_cast<std::size_t>(k)], k);
            return false;
        }
    // An entry whose bank is 0xFF means no die, and its channel is not checked.
    for (std::size_t d = 0; d < r.dies.size(); ++d)
        if (r.dies[d].bank != 0xFF && (r.dies[d].bank >= 8 || r.dies[d].channel >= 4)) {
            error = StrPrintf("flash module record: die entry %zu (bank %u, channel %u) outside 4 x 8", d,
                              r.dies[d].bank, r.dies[d].channel);
            return false;
        }
    rec = r;
    return true;
}
