// The driver plug-in loaded with dlopen, with its entry points resolved by name.
#pragma once

#include <memory>
#include <string>

#include "hostdrv/DriverEntryPoints.h"

namespace DrvHost {

struct PluginEntries {
    decltype(&::Begin) Begin = nullptr;
    decltype(&::Initialize) Initialize = nullptr;
    decltype(&::UnInitialize) UnInitialize = nullptr;
    decltype(&::OnDeviceAdd) OnDeviceAdd = nullptr;
    decltype(&::OnDeviceDelete) OnDeviceDelete = nullptr;
    decltype(&::OnDeviceTimer) OnDeviceTimer = nullptr;
    decltype(&::OnDataBlockAdd) OnDataBlockAdd = nullptr;
    decltype(&::OnDataBlockDelete) OnDataBlockDelete = nullptr;
    decltype(&::OnDataBlockTimer) OnDataBlockTimer = nullptr;
    decltype(&::OnBatchUpdateData) OnBatchUpdateData = nullptr;
    decltype(&::OnWriteCmd) OnWriteCmd = nullptr;
    decltype(&::TagsToGroups) TagsToGroups = nullptr;
};

class PluginLibrary {
public:
    // Null, with the reason, when the library cannot be loaded or lacks an entry point.
    static std::unique_ptr<PluginLibrary> Load(const std::string& path, std::string& error);
    ~PluginLibrary();
    PluginLibrary(const PluginLibrary&) = delete;
    PluginLibrary& operator=(const PluginLibrary&) = delete;

    const PluginEntries& Entries() const { return mEntries; }
    // A further symbol by name, or null.
    void* Symbol(const char* name) const;

private:
    explicit PluginLibrary(void* handle) : mHandle(handle) {}

    void* mHandle;
    PluginEntries mEntries;
};

}  // namespace DrvHost
