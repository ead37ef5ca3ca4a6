// The texts the main window reads from its own files: a Style.cs value, a colour text of the
// settings and the mount table that tells a network drive.
#include "app/startup_rules.h"
#include "app/style_file.h"
#include "platform/remote_disk.h"
#include "settings/colour_names.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (const auto r = app::ParseStyleValue(text)) {
        // What parses, formats back to a value that parses to the same rectangle.
        if (app::ParseStyleValue(app::FormatStyleValue(*r)) != r)
            __builtin_trap();
    }
    if (const auto colour = settings::StringToColor(text)) {
        // A colour's stored text reads back as the same colour.
        if (settings::StringToColor(settings::ColorToString(*colour)) != colour)
            __builtin_trap();
    }
    (void)platform::MountTypeOf(text, "/opt/vorlane");
    return 0;
}
