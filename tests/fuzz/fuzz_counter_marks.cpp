// Arbitrary bytes as the station's counter marks file: the parser either refuses it, naming a
// line, or gives marks that its own text gives back unchanged; every mark raises settings
// without an overrun, into a counter not below it.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "records/fixed_text.h"
#include "settings/counter_marks.h"
#include "settings/serial_mask.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string why;
    const auto marks = settings::ParseCounterMarks(text, why);
    if (!marks) {
        if (why.empty())
            std::abort();
        return 0;
    }
    const auto again = settings::ParseCounterMarks(settings::CounterMarksText(*marks), why);
    if (!again || *again != *marks)
        std::abort();
    for (const auto& [mask, mark] : marks->serial) {
        for (const bool decimal : {false, true}) {
            AP_INIState_T s{};
            settings::StoreText(s.SerialNum_String, mask);
            s.iSNLength = static_cast<uint8_t>(std::min<std::size_t>(mask.size(), 255));
            settings::StoreText(s.SerialNum, "0"); // an empty counter is no number: never raised
            s.bSNDecimal = decimal ? 1 : 0;
            settings::RaiseCountersToMarks(s, *marks);
            const std::string counter(settings::FieldText(s.SerialNum));
            // A mask the field cuts is another range, one of blanks alone reaches no drive; one it
            // holds gets a counter not below its mark.
            if (settings::FieldText(s.SerialNum_String) == mask && !settings::SerialMarkKey(s).empty() &&
                CompareCounters(counter, mark) < 0)
                std::abort();
        }
    }
    return 0;
}
