#include "SharedTransports.h"

#include <map>
#include <mutex>

#include "common/ProcessObject.h"

namespace Varnix::PF::DDSAgent {
namespace {

struct Holding {
    int holders = 0;
    bool config = false;    // registered by the first holder
    bool resource = false;  // registered by the first holder
};

// Kept for the life of the process, as participants may still go while it ends, or until the library unloads where no
// participant holds a transport.
struct Holdings {
    std::mutex mutex;
    std::map<std::string, Holding> byName;
};

Utility::ProcessObject<Holdings> HoldingsHolder([](Holdings& holdings) {
    std::lock_guard lock(holdings.mutex);
    return holdings.byName.empty();
});

Holdings& TheHoldings() {
    static Holdings* const holdings = HoldingsHolder.Keep(new Holdings());
    return *holdings;
}

}  // namespace

void HoldTransport(const std::shared_ptr<Varnix::rtps::TCPTransportConfig>& transport) {
    Holdings& holdings = TheHoldings();
    std::lock_guard lock(holdings.mutex);
    Holding& holding = holdings.byName[transport->name];
    if (holding.holders++ == 0) {
        holding.resource =
            Varnix::rtps::ThreadManager::GetInstance()->AddResource({transport->name, transport->name}) == 0;
        holding.config = Varnix::rtps::TransportStack::GetInstance()->AddConfig(transport) == 0;
    }
}

void LetGoTransport(const std::string& name) {
    Holdings& holdings = TheHoldings();
    std::lock_guard lock(holdings.mutex);
    const auto found = holdings.byName.find(name);
    if (found == holdings.byName.end() || --found->second.holders > 0) {
        return;
    }
    if (found->second.config) {
        Varnix::rtps::TransportStack::GetInstance()->DeleteConfig(name);
    }
    if (found->second.resource) {
        Varnix::rtps::ThreadManager::GetInstance()->DeleteResource(name);
    }
    holdings.byName.erase(found);
}

}  // namespace Varnix::PF::DDSAgent
