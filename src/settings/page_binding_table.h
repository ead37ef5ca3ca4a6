#pragma once
// The settings pages' bindings as data: one row per mechanically bound control (object
// name, kind, record field by name with its offset and width, the text the refresh shows,
// the refresh step that writes it back, direction, text length limit), and one marker row
// per combined ("telling") binding at its place. The page-to-record transfer walks the rows
// in table order; the record-to-page refresh walks them by refresh step.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace settings {

enum class PageKind : std::uint8_t {
    Flag,      // check box Checked <-> 8-bit 1/0
    Number,    // text, signed 32-bit strict conversion, low-order bytes stored
    NumberU32, // text, 0 .. 4294967295 (the 32-bit fields shown unsigned)
    Number64,  // text, 64-bit strict conversion
    Hex,       // "0x" + text as Number
    Text,      // text into a fixed-width character field
    Index,     // combo box or radio group ItemIndex <-> 8/16-bit field
    Telling,   // a combined binding, done by its own function at this place
};

enum class PageRecord : std::uint8_t { INIState, RdtParam, FwSet };

// How the refresh shows a number.
enum class PageShow : std::uint8_t { None, Unsigned, Signed, Hex4, Hex8, HexBare };

// The refresh step that writes a row back to its control.
enum class RefreshStep : std::uint8_t { Dram, IdToUid, FlashCombos, Main, FwRd, Tail };

enum class PageDirection : std::uint8_t { Both, ToRecord };

enum class TellingRow : std::uint8_t {
    None,
    FlashIdMask,
    SNInput,
    UIDInput,
    MPCounts,
    FlashCombos,
    Preformat,
    PairPage,
    TestBB,
    NandLoops,
    SNSource,
    WWNSource,
    IDEMACheck,
    SataSpeed,
    SmartAttrs,
    Thermal,
    LedFeature,
    LedTimes,
    PatternFeature,
    AdvancedThresholds,
    ResultFilter,
    HspdFixRation,
    SpecialTestCase,
    SmartBitmap,
    ShowOnly,
};

struct PageFieldRef {
    PageRecord record = PageRecord::INIState;
    std::string_view field;
    std::size_t offset = 0;
    std::size_t width = 0;
};

struct PageBinding {
    std::string_view objectName; // empty on a Telling marker
    PageKind kind;
    PageFieldRef ref;
    PageShow show;
    RefreshStep step;
    PageDirection direction;
    int maxLength;    // Text rows: the edit's length limit
    TellingRow owner; // Telling marker: which one; a plain row read by a telling row: that row
};

// Every row in the transfer order.
std::span<const PageBinding> PageBindings();
// The plain row of a control (nullptr when the control has none).
const PageBinding* FindPageBinding(std::string_view objectName);

// The bytes of a row's field in the program-wide record.
std::uint8_t* PageFieldAddress(const PageFieldRef& ref);
// The field's value: zero-extended, or sign-extended from its width.
std::uint64_t LoadPageField(const PageFieldRef& ref);
std::int64_t LoadPageFieldSigned(const PageFieldRef& ref);
// Stores the low-order width bytes of value.
void StorePageField(const PageFieldRef& ref, std::uint64_t value);

} // namespace settings
