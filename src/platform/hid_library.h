#pragma once
// The USB HID library of the current-threshold fixture, loaded at run time. It is looked up
// by its soname only, through the system's library search (never a path, never the program
// folder), so a file dropped beside the program cannot stand in for it.
#include <cstddef>
#include <string>

namespace platform {

inline constexpr const char* kHidLibrarySoname = "libhidapi-hidraw.so.0";

struct HidDevice; // the library's opaque device handle
struct HidDeviceInfo;

// The entry points the fixture dialog uses (and the ones it binds without calling).
struct HidApi {
    HidDevice* (*hid_open)(unsigned short vendorId, unsigned short productId, const wchar_t* serial) = nullptr;
    int (*hid_get_manufacturer_string)(HidDevice* device, wchar_t* text, std::size_t maxLength) = nullptr;
    int (*hid_write)(HidDevice* device, const unsigned char* data, std::size_t length) = nullptr;
    void (*hid_close)(HidDevice* device) = nullptr;
    HidDeviceInfo* (*hid_enumerate)(unsigned short vendorId, unsigned short productId) = nullptr;
    void (*hid_free_enumeration)(HidDeviceInfo* devices) = nullptr;
    int (*hid_send_feature_report)(HidDevice* device, const unsigned char* data, std::size_t length) = nullptr;
};

// The library, loaded and bound on first use and kept for the life of the process; null when
// it cannot be loaded or lacks an entry point (the reason is logged). Later calls reuse it.
const HidApi* HidLibrary();

// Loads a library of the given soname and binds the entry points (tests load other names).
// Null on failure. The library stays loaded when it was bound.
const HidApi* LoadHidLibrary(const char* soname);

// "Can't find libhidapi-hidraw.so.0!"
std::string HidLibraryMissingMessage();

} // namespace platform
