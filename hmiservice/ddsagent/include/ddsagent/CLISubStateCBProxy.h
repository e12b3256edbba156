#pragma once

#include <mutex>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CallbackSet.h"
#include "ddsagent/SubscriptionTypes.h"

namespace Varnix::PF::Service {

// The state callbacks of one state topic by name. They run outside the proxy's mutex, in ascending name order;
// once UnRegisterCallback has returned the removed callback is not called again.
class CLISubStateCBProxy {
public:
    using Callbacks = DDSAgent::CallbackSet<SubStateCallback>;

    // SER:CallBackRepeat, keeping the stored callback, when the name is present.
    ResultCode RegisterCallback(const std::string& name, SubStateCallback callback);
    // SER:CallBackNotFound when the name is absent.
    ResultCode UnRegisterCallback(const std::string& name);
    bool HasCallback(const std::string& name) const;
    bool Empty() const;

    // Hands one notice to every callback; `snapshot` is the caller's, reused.
    void Deliver(const SubStateData& notice, Callbacks::Snapshot& snapshot);

private:
    mutable std::mutex m_mutex;
    Callbacks m_callbacks;
};

}  // namespace Varnix::PF::Service
