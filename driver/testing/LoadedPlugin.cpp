#include "LoadedPlugin.h"

#include <cstdlib>
#include <iostream>
#include <memory>

#include "ddsagent/ClientSubDriver.h"
#include "mardel/MardelTestHook.h"

namespace MardelTesting {

namespace {

// Until the library joins controllers' DDS sides itself, subscriptions register their readers on a participant
// that joins nothing, so that links connect and subscribe.
class UnjoinedParticipant : public Varnix::PF::Service::INorthCLIParticipant {
public:
    Varnix::PF::ResultCode Init() override { return 1; }
    void* GetParticipant() override { return this; }
};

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
        Varnix::PF::Service::ClientSubDriver::GetInstance()->SetParticipantFactory(
            [](const std::string&) { return std::make_unique<UnjoinedParticipant>(); });
        auto* plugin = new LoadedPlugin{library->Entries(),
                                        Resolve<decltype(&MardelTestAdvanceClock)>(*library, "MardelTestAdvanceClock"),
                                        Resolve<decltype(&MardelTestSetPorts)>(*library, "MardelTestSetPorts")};
        plugin->entries.Begin();
        plugin->entries.Initialize();
        return plugin;
    }();
    return *loaded;
}

}  // namespace MardelTesting
