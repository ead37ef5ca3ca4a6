/*
 * Allocates every port's buffers and the shared buffers once and hands them out as spans. Each
 * port gets one zero-filled block, which AllocPortBuffers carves into that port's AP_Instance
 * views. The two detail tables, the GDP image and the two LDPC pages come from the same pool. The
 * pool is published in g_pool only after every allocation has succeeded and every view is set, and
 * FreePortBuffers empties the views before freeing, so no view outlives its memory.
 */
#include "zavuv/port_buffers.h"

#include "zavuv/ap_instance.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// Memory from both calloc and aligned_alloc is released with free.
struct FreeDeleter {
    void operator()(uint8_t* p) const { std::free(p); }
};
using Block = std::unique_ptr<uint8_t, FreeDeleter>;

// Per-port buffers in one block: four table buffers, loader buffer, loader sector,
// download buffer, worker sector, worker text.
constexpr std::size_t kPortBlockSize =
    4 * kTableBufSize + kLoaderBufSize + kLoaderSectorSize + kDownloadBufSize + kWorkerSectorSize + kWorkerTextSize;
constexpr std::size_t kDetailTableSize = std::size_t{kApPortCount} * kErrorDetailRows * kErrorDetailSize;

struct Pool {
    std::vector<Block> ports;
    Block detail;
    Block detailText;
    Block gdpImage;
    Block ldpc1;
    Block ldpc2;
};

std::unique_ptr<Pool> g_pool;
// Countdown set by the test hook: a value of 2 lets one allocation succeed and fails the second.
// After it fires it stays 0, so later allocations succeed.
int g_failAt = 0;

Block Allocate(std::size_t size, std::size_t align) {
    if (g_failAt > 0 && --g_failAt == 0)
        return nullptr;
    if (align <= alignof(std::max_align_t))
        // calloc: large blocks come zeroed from the system without touching every page.
        return Block(static_cast<uint8_t*>(std::calloc(size, 1)));
    // The size is rounded up to a multiple of the alignment, e.g. 100 bytes at 64 become 128. Only
    // the requested bytes are zeroed.
    Block block(static_cast<uint8_t*>(std::aligned_alloc(align, (size + align - 1) / align * align)));
    if (block)
        std::memset(block.get(), 0, size);
    return block;
}

void ClearViews() {
    for (AP_Instance_T& inst : AP_Instance) {
        inst.pTableBuf = {};
        inst.pLoaderBuf = {};
        inst.pLoaderSector = {};
        inst.pDownloadBuf = {};
        inst.pWorkerSector = {};
        inst.pWorkerText = {};
    }
}

std::span<uint8_t> DetailEntry(const Block& table, int port, int row) {
    if (!g_pool || !table || port < 0 || port >= kApPortCount || row < 0 || row >= kErrorDetailRows)
        return {};
    // Entries are stored port by port: port 1, row 2 is entry 1*103+2 = 105, which starts at byte
    // 105*2048 = 215040.
    const std::size_t index = static_cast<std::size_t>(port) * kErrorDetailRows + static_cast<std::size_t>(row);
    return {table.get() + index * kErrorDetailSize, kErrorDetailSize};
}

} // namespace

bool AllocPortBuffers(std::string* message) {
    if (g_pool)
        return true;
    auto pool = std::make_unique<Pool>();
    bool ok = true;
    pool->ports.reserve(kApPortCount);
    // The loop stops at the first port block that fails.
    for (int port = 0; port < kApPortCount && ok; ++port) {
        pool->ports.push_back(Allocate(kPortBlockSize, alignof(std::max_align_t)));
        ok = pool->ports.back() != nullptr;
    }
    if (ok) {
        pool->detail = Allocate(kDetailTableSize, alignof(std::max_align_t));
        // Each shared allocation is made only when the one before it succeeded, so the null check
        // on ldpc2 covers all five.
        pool->detailText = pool->detail ? Allocate(kDetailTableSize, alignof(std::max_align_t)) : nullptr;
        pool->gdpImage = pool->detailText ? Allocate(kGdpImageSize, kSharedBufferAlign) : nullptr;
        pool->ldpc1 = pool->gdpImage ? Allocate(kGdpLdpcPageSize, kSharedBufferAlign) : nullptr;
        pool->ldpc2 = pool->ldpc1 ? Allocate(kGdpLdpcPageSize, kSharedBufferAlign) : nullptr;
        ok = pool->ldpc2 != nullptr;
    }
    // On failure the local pool frees whatever was allocated when it goes out of scope, and no
    // AP_Instance view has been touched yet.
    if (!ok) {
        if (message != nullptr)
            *message = "Not enough memory for the port buffers!";
        return false;
    }

    // Carves each port's block in the order kPortBlockSize sums it: the table buffers, loader
    // buffer, loader sector, download buffer, worker sector and worker text.
    for (int port = 0; port < kApPortCount; ++port) {
        uint8_t* p = pool->ports[port].get();
        AP_Instance_T& inst = AP_Instance[port];
        for (auto& table : inst.pTableBuf) {
            table = {p, kTableBufSize};
            p += kTableBufSize;
        }
        inst.pLoaderBuf = {p, kLoaderBufSize};
        p += kLoaderBufSize;
        inst.pLoaderSector = {p, kLoaderSectorSize};
        p += kLoaderSectorSize;
        inst.pDownloadBuf = {p, kDownloadBufSize};
        p += kDownloadBufSize;
        inst.pWorkerSector = {p, kWorkerSectorSize};
        p += kWorkerSectorSize;
        inst.pWorkerText = {p, kWorkerTextSize};
    }
    // The pool is published last, so PortBuffersAllocated is true only once every view is set.
    g_pool = std::move(pool);
    return true;
}

void FreePortBuffers() {
    // The views are cleared before the memory goes, so none points at freed blocks.
    ClearViews();
    g_pool.reset();
}

bool PortBuffersAllocated() {
    return g_pool != nullptr;
}

std::span<uint8_t> ErrorDetailTable(int port, int row) {
    return g_pool ? DetailEntry(g_pool->detail, port, row) : std::span<uint8_t>{};
}

std::span<uint8_t> ErrorDetailTextTable(int port, int row) {
    return g_pool ? DetailEntry(g_pool->detailText, port, row) : std::span<uint8_t>{};
}

std::span<uint8_t> GdpImageBuffer() {
    return g_pool ? std::span<uint8_t>{g_pool->gdpImage.get(), kGdpImageSize} : std::span<uint8_t>{};
}

std::span<uint8_t> GdpLdpcPageBuffer1() {
    return g_pool ? std::span<uint8_t>{g_pool->ldpc1.get(), kGdpLdpcPageSize} : std::span<uint8_t>{};
}

std::span<uint8_t> GdpLdpcPageBuffer2() {
    return g_pool ? std::span<uint8_t>{g_pool->ldpc2.get(), kGdpLdpcPageSize} : std::span<uint8_t>{};
}

void SetPortBufferAllocFailureForTest(int nth) {
    g_failAt = nth;
}
