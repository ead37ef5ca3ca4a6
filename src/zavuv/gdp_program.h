#pragma once
// Diagnostic (GDP) jobs: starting a job by its vendor opcode, polling its status with
// VC_GDP_GetReturn until it ends, reading its result back, and the error report of a poll
// that gave up.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <version>
#if defined(__cpp_lib_source_location)
#include <source_location>
#endif

// The status sector of a GDP job as VC_GDP_GetReturn reads it. SATA ports: byte 0 echoes
// 0xE5, byte 1 is the status, byte 2 an extra value. Bridge-path ports: byte 0 is the status.
struct GdpReturn {
    uint8_t status = 0;
    uint8_t extra = 0;
};
inline constexpr std::size_t kGdpReturnSataEchoOffset = 0;
inline constexpr std::size_t kGdpReturnSataStatusOffset = 1;
inline constexpr std::size_t kGdpReturnSataExtraOffset = 2;
inline constexpr std::size_t kGdpReturnBridgeStatusOffset = 0;
inline constexpr uint8_t kGdpBusy = 0xAA;

// Overall limit of the polls on this thread (0: none). Polls without a bound of their own
// end on the port's stop flag; a caller without a watchdog (a single-drive dialog) sets a
// limit for the calls it makes in this scope.
class GdpPollLimitScope {
public:
    explicit GdpPollLimitScope(uint32_t limitMs);
    ~GdpPollLimitScope();
    GdpPollLimitScope(const GdpPollLimitScope&) = delete;
    GdpPollLimitScope& operator=(const GdpPollLimitScope&) = delete;

private:
    uint32_t previous_;
};
uint32_t GdpPollLimitMs();

// What the polls on this thread do after a status read that failed (VC_GDP_GetReturn answered
// 2 or 3): the caller's check of the drive. False (the drive stopped answering or reset) ends
// the poll at once as failed; true lets the poll count the failure as it does without a check.
class GdpPollFailureCheckScope {
public:
    explicit GdpPollFailureCheckScope(std::function<bool(uint8_t port)> driveAnswers);
    ~GdpPollFailureCheckScope();
    GdpPollFailureCheckScope(const GdpPollFailureCheckScope&) = delete;
    GdpPollFailureCheckScope& operator=(const GdpPollFailureCheckScope&) = delete;

private:
    std::function<bool(uint8_t port)> check_;
    const std::function<bool(uint8_t port)>* previous_;
};

// The error report line of a poll that gave up; its Line is the reporting statement's own
// (std::source_location; a standard library without it gives the same line through the
// compiler's built-in).
#if defined(__cpp_lib_source_location)
void GdpErrorReport(const char* function, int nRet, std::source_location where = std::source_location::current());
#else
void GdpErrorReport(const char* function, int nRet, int line = __builtin_LINE());
#endif

// One GDP job: program 2 (0x02), 3 (0x03), 5 (0x0A), 6 (0x3A pre-check with search type and
// threshold) or 7 (0x27); any other number gives false with nothing sent. True when the job
// ended with a status other than 0xAA (stored in *status). wait false polls once.
bool VA_GDP_ExecProg(uint8_t port, uint8_t program, uint8_t param, uint8_t* status, bool wait, uint8_t searchType,
                     uint8_t threshold);
bool VA_GDP_CheckM26N28(uint8_t port, uint8_t* result, uint16_t param, uint8_t* status);
bool VA_GDP_TestProgramTime(uint8_t port, uint8_t* result, uint8_t channel, uint8_t bank, uint16_t block,
                            uint8_t* status);
int VA_GDP_CheckPower_ProgramBlock(uint8_t port, uint8_t* unused, uint8_t channel, uint8_t bank, uint16_t block,
                                   uint8_t* status);
int VA_GDP_CheckPower_ReadBlock(uint8_t port, uint8_t* unused, uint8_t channel, uint8_t bank, uint16_t block,
                                uint8_t* status);
bool VA_GDP_ScanRsltBlk(uint8_t port, uint8_t* list, uint8_t* status);
// False without a FAILED line when the firmware rejects the table (status 0x1C).
bool VA_GDP_TestRemapTable(uint8_t port, uint8_t* table, uint32_t sectors, uint8_t selector);
// Sends DAT/Pattern.bin (at most 16,384 bytes) and reads the result sector into buffer,
// which must hold 16,384 bytes. 1 when the job ended and its result was read.
int VA_GDP_NandSweep(uint8_t port, std::span<uint8_t> buffer, uint8_t* status, bool wait, uint8_t param);
// Polls the running RDT/SORT job; when it ends reads its 32-sector status block into buffer.
bool VA_RDT_SORT_STATUS(uint8_t port, std::span<uint8_t> buffer, uint8_t* status, bool wait);
