#pragma once

#include <cstdint>
#include <string>

namespace Varnix::PF::Service {

// One notice about a subscription, as the controller publishes it on the subscription's state topic: the
// notice's kind and text, in this order on the wire.
struct SubStateData {
    std::uint32_t NotifyType = 0;  // 2: variables of the subscription changed (a JSON text in NotifyMessage)
    std::string NotifyMessage;
};

}  // namespace Varnix::PF::Service
