// The table information page read from a drive's flash: any bytes, any length.
#include "mprun/table_info_page.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const TableInfoPage p = DecodeTableInfoPage({data, size});
    return p.serial.size() > 20 || p.model.size() > 40 ? 1 : 0;
}
