/*
 * Loads a library into this process, calls its DllRegisterServer and unloads it again; the outcome
 * tells how far that got, while the code the entry point returned goes to `result`.
 */
#include "zv/win/control.h"

#include <dlfcn.h>

#include <string>

#include "zv/win/path.h"

namespace zv::win {

RegisterOutcome RegisterControl(std::string_view path, int32_t* result) {
    std::string file = ToLinuxPath(path);
    void* lib = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!lib) return RegisterOutcome::NotLoaded;
    using Entry = int32_t (*)();
    auto entry = reinterpret_cast<Entry>(dlsym(lib, "DllRegisterServer"));
    if (!entry) {
        dlclose(lib);
        return RegisterOutcome::NoEntryPoint;
    }
    int32_t rc = entry();
    dlclose(lib);
    if (result) *result = rc;
    return RegisterOutcome::Called;
}

}  // namespace zv::win
