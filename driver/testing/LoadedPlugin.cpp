/*
 * Loads the client library's test build, then the plug-in, resolves the test hooks of both and
 * starts the plug-in. All of it happens once, on the first call of Loaded(), and later calls
 * return the same object. A step that fails ends the program with its reason, so callers need not
 * check the result.
 */
#include "LoadedPlugin.h"

#include <dlfcn.h>

#include <cstdlib>
#include <iostream>
#include <memory>

namespace MardelTesting {

namespace {

namespace Hook = Varnix::PF::External::TestHook;

[[noreturn]] void Fail(const std::string& what) {
    std::cerr << what << "\n";
    std::abort();
}

template <typename Entry>
Entry Resolve(void* symbol, const char* name) {
    if (symbol == nullptr) {
        Fail(std::string("no ") + name + " in the loaded library");
    }
    return reinterpret_cast<Entry>(symbol);
}

// The client library's test build, named as the library: the plug-in's dependency on the library is met by it.
const Hook::Entries& LoadLibraryTestBuild() {
    // RTLD_NOW makes an unresolved function fail here, with a message, rather than at its first
    // call.
    void* library = ::dlopen(ZV_HMI_TESTING_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        Fail(::dlerror());
    }
    // The symbol is a function that returns the table of hooks, so it is called at once. The
    // library is not closed, which keeps the table valid.
    return *Resolve<Hook::EntriesFunction>(::dlsym(library, Hook::kEntriesSymbol), Hook::kEntriesSymbol)();
}

}  // namespace

const LoadedPlugin& Loaded() {
    // Kept until the program ends, as a host keeps its plug-ins.
    static const LoadedPlugin* loaded = [] {
        // Must come before the plug-in is loaded, or the plug-in's dependency would not be met by
        // the test build.
        const Hook::Entries& hooks = LoadLibraryTestBuild();
        std::string error;
        // Ownership is given up on purpose: the entries and hooks kept below point into the
        // plug-in, which must stay loaded.
        auto* plugin = DrvHost::PluginLibrary::Load(ZV_MARDEL_PATH, error).release();
        if (plugin == nullptr) {
            Fail(error);
        }
        auto* loadedPlugin = new LoadedPlugin{
            plugin->Entries(),
            Resolve<decltype(&MardelTestAdvanceClock)>(plugin->Symbol("MardelTestAdvanceClock"),
                                                       "MardelTestAdvanceClock"),
            Resolve<decltype(&MardelTestSetPorts)>(plugin->Symbol("MardelTestSetPorts"), "MardelTestSetPorts"),
            Resolve<decltype(&MardelTestSetSessionMaker)>(plugin->Symbol("MardelTestSetSessionMaker"),
                                                          "MardelTestSetSessionMaker"),
            hooks};
        loadedPlugin->entries.Begin();
        loadedPlugin->entries.Initialize();
        return loadedPlugin;
    }();
    return *loaded;
}

}  // namespace MardelTesting
