// The diagnostic program's flash parameter page (0x10): the page the NAND answers to its
// parameter-page read, with the signature and the device model the host looks at.
#include "sim/sim_drive_impl.h"

#include <algorithm>

namespace sim {

VendorStatus SimDrive::Impl::OpGetFlashParam(VendorCmd& c) {
    std::fill(c.data.begin(), c.data.end(), uint8_t{0});
    if (diag.paramSignature.empty() || c.data.size() < 64)
        return VendorStatus::Ok;
    std::copy_n(diag.paramSignature.begin(), std::min<std::size_t>(4, diag.paramSignature.size()), c.data.begin());
    // Bytes 44-63: the model, blank-padded as the page stores its texts.
    std::fill(c.data.begin() + 44, c.data.begin() + 64, uint8_t{' '});
    std::copy_n(diag.paramModel.begin(), std::min<std::size_t>(20, diag.paramModel.size()), c.data.begin() + 44);
    return VendorStatus::Ok;
}

} // namespace sim
