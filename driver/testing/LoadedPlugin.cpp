#include "LoadedPlugin.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "mardel/MardelTestHook.h"

namespace MardelTesting {

namespace {

template <typename Hook>
Hook Resolve(const DrvHost::PluginLibrary& library, const char* name) {
    auto hook = reinterpret_cast<Hook>(library.Symbol(name));
    if (hook == nullptr) {
        std::cerr << "the plug-in has no " << name << "\n";
        std::abort();
    }
    return hook;
}

}  // namespace

const LoadedPlugin& Loaded() {
    // Kept until the program ends, as a host keeps its plug-ins.
    static const LoadedPlugin* loaded = [] {
        std::string error;
        auto* library = DrvHost::PluginLibrary::Load(ZV_MARDEL_PATH, error).release();
        if (library == nullptr) {
            std::cerr << error << "\n";
            std::abort();
        }
        auto* plugin = new LoadedPlugin{
            library->Entries(), Resolve<decltype(&MardelTestAdvanceClock)>(*library, "MardelTestAdvanceClock"),
            Resolve<decltype(&MardelTestSetPorts)>(*library, "MardelTestSetPorts"),
            Resolve<decltype(&MardelTestSetSessionMaker)>(*library, "MardelTestSetSessionMaker")};
        plugin->entries.Begin();
        plugin->entries.Initialize();
        return plugin;
    }();
    return *loaded;
}

}  // namespace MardelTesting
