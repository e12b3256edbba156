// The session service's waits and periods. They stay the product's own unless a test sets others through the
// library's test hook; a session uses those in force when it connects.
#pragma once

#include <chrono>

#include "common/Tunable.h"

namespace Varnix::PF::Service {

struct SessionTiming {
    std::chrono::milliseconds connectWait{10000};        // for the controller to accept the TCP connect
    std::chrono::milliseconds handshakeDeadline{15000};  // the whole TLS handshake
    std::chrono::milliseconds monitorPeriod{3000};       // between two steps of the monitor thread
    std::chrono::milliseconds heartbeatIdle{3000};       // without traffic before the monitor sends a heartbeat
    std::chrono::milliseconds callEndWait{10000};        // for the call DisConnect ends, and its request, to end
};

Utility::Tunable<SessionTiming>& SessionTimingSetting();

}  // namespace Varnix::PF::Service
