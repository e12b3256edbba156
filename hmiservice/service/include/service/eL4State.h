#pragma once

#include <cstdint>

namespace Varnix::PF::Service {

// Connection state of a session's link to the controller.
enum eL4State : std::int32_t {
    NotConnected = 0,   // no link: after construction, DisConnect or a failed TCP connect
    Connecting = 1,     // a connector exists; the link or the handshake is being opened
    Connected = 2,      // handshake complete; requests may be sent
    DisConnected = 3,   // the link broke; the connector lives on until DisConnect
    PreDisConnect = 4,  // only ever passed to the state callback, never stored
};

}  // namespace Varnix::PF::Service
