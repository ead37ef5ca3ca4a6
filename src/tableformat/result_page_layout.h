#pragma once
// Where the burn-in / sorting firmware leaves its results in a die's result block, and the
// byte layout of every page kind as far as this program reads it. The result readers, the
// table engine's result parsers, the firmware classification and the simulated drive's
// encoder all take their page numbers and offsets from here. Multi-byte fields are
// little-endian.
#include <cstddef>
#include <cstdint>

// Logical pages of a result block (the physical page is the page map's entry).
inline constexpr uint16_t SORTING_BBTABLE_PAGE_NO = 0;
inline constexpr uint16_t SORTING_MARK_PAGE_NO = 2;
inline constexpr uint16_t SORTING_ERROR_PAGE_NO = 3;      // first page of the error run
inline constexpr uint16_t SORTING_FACTORY_BB_PAGE_NO = 7; // first page of the factory run
inline constexpr uint16_t SORTING_WHOLE_INFO_PAGE_NO = 15;
inline constexpr uint16_t SORTING_DIE_INFO_PAGE_NO = 16;
inline constexpr uint16_t SORTING_MAX_ECC_PAGE_NO = 17;
inline constexpr uint16_t SORTING_END_PAGE_NO = 19;
// Entries of the mark page's page-count index.
inline constexpr int RDT_ERROR_PAGE_INDEX = 0;
inline constexpr int FACTORY_BB_PAGE_INDEX = 1;

// SortingBBTablePage: "BB", a 16-bit entry count, then entries 1..n at 4 x i.
inline constexpr std::size_t kSortBBTextOffset = 0;  // "BB"
inline constexpr std::size_t kSortBBCountOffset = 2; // u16 BBNum
inline constexpr std::size_t kSortBBEntryOffset = 4; // entry i (from 1) at 4 x i
inline constexpr std::size_t kSortBBEntrySize = 4;   // u16 block unit, plane mask, unused
inline constexpr std::size_t kSortBBEntryUnit = 0;   // u16
inline constexpr std::size_t kSortBBEntryPlanes = 2; // bit p set = plane p bad
inline constexpr char kSortBBText[2] = {'B', 'B'};

// SortingMarkPage: "SORT", the drive's counters, the run page counts and the die's tags.
inline constexpr char kSortText[4] = {'S', 'O', 'R', 'T'};
inline constexpr std::size_t kMarkTextOffset = 0;
inline constexpr std::size_t kMarkSummaryOffset = 8; // five u32: TBB, ECC, PF, EF, FBB
inline constexpr std::size_t kMarkDriveBBOffset = 8;
inline constexpr std::size_t kMarkEccFailOffset = 12;
inline constexpr std::size_t kMarkProgramFailOffset = 16;
inline constexpr std::size_t kMarkEraseFailOffset = 20;
inline constexpr std::size_t kMarkFactoryBBOffset = 24;
inline constexpr std::size_t kMarkPageIndexOffset = 5148; // 10 x {u16 unused, u16 wPageCount}
inline constexpr int kMarkPageIndexEntries = 10;
inline constexpr std::size_t kMarkTagBKOffset = 5188;
inline constexpr std::size_t kMarkTagCHOffset = 5189;
inline constexpr std::size_t kMarkTagDieOffset = 5190;
inline constexpr std::size_t kMarkMaxBBDieOffset = 5191;
inline constexpr std::size_t kMarkDumpBytes = 5208;
inline constexpr std::size_t kEndDumpBytes = 1536;
// Pages smaller than this cannot hold the mark or the whole-info page.
inline constexpr std::size_t kResultPageMinBytes = 8192;

// Whole-info page (RdtWholeInfo is its first 1052 bytes; the page is dumped as 8192).
inline constexpr std::size_t kRdtWholeInfoBytes = 1052;
inline constexpr std::size_t kWholeInfoDumpBytes = 8192;
namespace whole_info {
inline constexpr std::size_t kFlashTestResult = 6; // u8
inline constexpr std::size_t kRunTicks = 8;        // u32, 1/400 s
inline constexpr std::size_t kMaxBBPerPlane = 12;  // u16
inline constexpr std::size_t kMaxBBPerDie = 14;    // u16
inline constexpr std::size_t kSerial = 16;         // 48 characters
inline constexpr std::size_t kSerialBytes = 48;
inline constexpr std::size_t kFwVersion = 64;           // 6..9 characters, ended by 0xAA at 70..73
inline constexpr std::size_t kMaxReadFailPerPlane = 74; // u16
inline constexpr std::size_t kBResult = 80;             // u8 per firmware die
inline constexpr std::size_t kBResultDies = 64;
inline constexpr std::size_t kErrBitTh = 144;      // u8
inline constexpr std::size_t kMaxPFPerPlane = 150; // u16
inline constexpr std::size_t kMaxEFPerPlane = 152; // u16
inline constexpr std::size_t kTsad = 160;          // u16
inline constexpr std::size_t kOpenCardTemp = 162;  // u8
inline constexpr std::size_t kSlcErrBitTh = 163;   // u8
inline constexpr std::size_t kMaxSRIndex = 164;    // u8
inline constexpr std::size_t kLastLoopFail = 166;  // u8
inline constexpr std::size_t kMaxBBPerDrive = 168; // u16, 0 = graded per plane
inline constexpr std::size_t kMaxPFPerDrive = 170; // u16
inline constexpr std::size_t kMaxEFPerDrive = 172; // u16
inline constexpr std::size_t kInherit = 174;       // u8, 0x99 = inherited run
inline constexpr uint8_t kInheritMark = 0x99;
inline constexpr std::size_t kSfr = 1280; // 10 x {u8 index, u16 value}
inline constexpr int kSfrEntries = 10;
inline constexpr std::size_t kScanFactoryBad = 1549;
inline constexpr std::size_t kEraseAll = 1605;
inline constexpr std::size_t kNandTestLoop = 1606;
inline constexpr std::size_t kTotalLoops = 1609; // u32
inline constexpr std::size_t kEnTProgTh = 1641;  // u16
inline constexpr std::size_t kFastSort = 1644;
inline constexpr std::size_t kNonSlcReadLoops = 1648; // u16
inline constexpr std::size_t kSlcLoops = 1650;        // u16
inline constexpr std::size_t kSkipProgStatus = 1652;
inline constexpr std::size_t kScanEraseStatus = 1653;
inline constexpr std::size_t kTProgSlcTh = 1655;    // u16
inline constexpr std::size_t kTProgNonSlcTh = 1659; // u16
inline constexpr std::size_t kSlcReadLoops = 1676;  // u16
inline constexpr std::size_t kBlockWR = 1681;
inline constexpr std::size_t kRetryType = 1684;
inline constexpr std::size_t kDozVersion = 4656; // 16 characters
inline constexpr std::size_t kGdpVersion = 4672; // 16 characters
inline constexpr std::size_t kThirdText = 4688;  // 16 characters
inline constexpr std::size_t kTextBytes = 16;
inline constexpr std::size_t kEnd = 4704; // first byte past the fields read
} // namespace whole_info

// SortingDieInfoRecord list: 48-byte records from byte 0, ended by 0xEE in byte 0, 1 or 2.
inline constexpr std::size_t kDieInfoRecordBytes = 48;
inline constexpr uint8_t kDieInfoEnd = 0xEE;
inline constexpr std::size_t kDieInfoMaxRecords = 128;
inline constexpr uint8_t kDieInfoValid = 0x80;

// SortingFactoryBBPage run: one bitmap of S bytes per firmware channel t and chip bank b,
// at t x 16 x S + b x S.
inline constexpr std::size_t kFactoryBitmapBytes = 784;
inline constexpr std::size_t kFactoryBitmapBytesBic4 = 1000;
inline constexpr std::size_t kFactoryBanksPerChannel = 16;

// SortingEccInfoPage: "SORT_ECC", two bytes naming the die (logged only), one byte per block
// from 16. The table engine's own description of the page names byte 8 the channel and byte
// 9 the bank; the result readers' the other way round; both only log them.
inline constexpr std::size_t kSortEccTextOffset = 0; // "SORT_ECC"
inline constexpr std::size_t kSortEccByte8Offset = 8;
inline constexpr std::size_t kSortEccByte9Offset = 9;
inline constexpr std::size_t kSortEccBlockOffset = 16; // one byte per physical block
inline constexpr std::size_t kSortEccDumpBytes = 512;
inline constexpr std::size_t MAX_BLKNUM = 8192;
inline constexpr char kSortEccText[8] = {'S', 'O', 'R', 'T', '_', 'E', 'C', 'C'};

// SortingErrorPage run: raw 16-byte records from byte 0, ended by 0xAA in byte 0 or byte 7.
inline constexpr std::size_t kErrorRawBytes = 16;
inline constexpr uint8_t kErrorRawEnd = 0xAA;
inline constexpr std::size_t kErrorMaxRecords = 255;

// Collection buffer of a multi-page run (factory, error).
inline constexpr std::size_t kResultRunBytes = 65536;
