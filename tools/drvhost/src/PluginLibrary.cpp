/*
 * Opens the library and fills the table of entry points by name. The PluginLibrary object owns the
 * handle as soon as dlopen succeeds, so a load that fails later closes the library again when the
 * object is destroyed. The pointers in the table can be called only while that object lives.
 */
#include "drvhost/PluginLibrary.h"

#include <dlfcn.h>

namespace DrvHost {

namespace {

// The type comes from the field passed in, so the cast always matches it. `error` keeps the first
// missing name.
template <typename Entry>
bool Resolve(void* handle, const char* name, Entry& entry, std::string& error) {
    entry = reinterpret_cast<Entry>(::dlsym(handle, name));
    if (entry == nullptr && error.empty()) {
        error = std::string("the plug-in has no entry point ") + name;
    }
    return entry != nullptr;
}

}  // namespace

std::unique_ptr<PluginLibrary> PluginLibrary::Load(const std::string& path, std::string& error) {
    // RTLD_NOW makes unresolved functions fail here instead of at their first call; RTLD_LOCAL
    // keeps the plug-in's symbols from libraries loaded later.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
        const char* reason = ::dlerror();
        error = reason != nullptr ? reason : "dlopen failed";
        return nullptr;
    }
    std::unique_ptr<PluginLibrary> library(new PluginLibrary(handle));
    PluginEntries& e = library->mEntries;
    // Must be empty beforehand: Resolve writes only into an empty `error`, and the return below
    // reads it as the outcome of all the lookups.
    error.clear();
    Resolve(handle, "Begin", e.Begin, error);
    Resolve(handle, "Initialize", e.Initialize, error);
    Resolve(handle, "UnInitialize", e.UnInitialize, error);
    Resolve(handle, "OnDeviceAdd", e.OnDeviceAdd, error);
    Resolve(handle, "OnDeviceDelete", e.OnDeviceDelete, error);
    Resolve(handle, "OnDeviceTimer", e.OnDeviceTimer, error);
    Resolve(handle, "OnDataBlockAdd", e.OnDataBlockAdd, error);
    Resolve(handle, "OnDataBlockDelete", e.OnDataBlockDelete, error);
    Resolve(handle, "OnDataBlockTimer", e.OnDataBlockTimer, error);
    Resolve(handle, "OnBatchUpdateData", e.OnBatchUpdateData, error);
    Resolve(handle, "OnWriteCmd", e.OnWriteCmd, error);
    Resolve(handle, "TagsToGroups", e.TagsToGroups, error);
    return error.empty() ? std::move(library) : nullptr;
}

// The handle is not null here, since Load creates the object only after dlopen succeeded.
PluginLibrary::~PluginLibrary() { ::dlclose(mHandle); }

void* PluginLibrary::Symbol(const char* name) const { return ::dlsym(mHandle, name); }

}  // namespace DrvHost
