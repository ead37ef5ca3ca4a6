/*
 * Loads the HID shared library by soname with dlopen and fills an HidApi table of function
 * pointers through dlsym. A library that lacks any entry point is closed and reported as not
 * loadable. HidLibrary loads it under a mutex and keeps the table for the process.
 */
#include "platform/hid_library.h"

#include "platform/debug_output.h"

#include <dlfcn.h>

#include <memory>
#include <mutex>
#include <string>

namespace platform {

namespace {

void Log(const std::string& line) {
    DebuggerOutput(line.data(), line.size());
}

template <typename F> bool Bind(void* handle, const char* name, F& fn) {
    fn = reinterpret_cast<F>(dlsym(handle, name));
    if (fn == nullptr) {
        Log(std::string("HID library: entry point ") + name + " missing\n");
        return false;
    }
    return true;
}

} // namespace

const HidApi* LoadHidLibrary(const char* soname) {
    // A bare soname: the dynamic loader's own search, no folder of ours.
    void* handle = dlopen(soname, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* why = dlerror();
        Log(std::string("HID library: cannot load ") + soname + ": " + (why != nullptr ? why : "") + "\n");
        return nullptr;
    }
    auto api = std::make_unique<HidApi>();
    // The && chain stops at the first missing name, so only that name is logged; the half-filled
    // table is freed with the unique_ptr.
    const bool bound = Bind(handle, "hid_open", api->hid_open) &&
                       Bind(handle, "hid_get_manufacturer_string", api->hid_get_manufacturer_string) &&
                       Bind(handle, "hid_write", api->hid_write) && Bind(handle, "hid_close", api->hid_close) &&
                       Bind(handle, "hid_enumerate", api->hid_enumerate) &&
                       Bind(handle, "hid_free_enumeration", api->hid_free_enumeration) &&
                       Bind(handle, "hid_send_feature_report", api->hid_send_feature_report);
    if (!bound) {
        dlclose(handle);
        return nullptr;
    }
    // Ownership passes to the caller's static, and the handle is never closed.
    return api.release(); // kept with the library for the life of the process
}

const HidApi* HidLibrary() {
    static std::mutex mutex;
    static const HidApi* api = nullptr;
    const std::lock_guard<std::mutex> lock(mutex);
    // A failed load leaves api null, so each later call tries dlopen again.
    if (api == nullptr) {
        api = LoadHidLibrary(kHidLibrarySoname);
    }
    return api;
}

std::string HidLibraryMissingMessage() {
    return std::string("Can't find ") + kHidLibrarySoname + "!";
}

} // namespace platform
