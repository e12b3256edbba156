#pragma once

#include "service/SessionBase.h"

namespace Varnix::PF::Service {

class SessionBaseService {
public:
    // A new session for the address of `sessionData`, or null when the address is empty.
    static SessionBase* CreateSessionBase(const SessionData& sessionData);
    // Disconnects and deletes the session and clears the caller's pointer.
    static ESReturnInfo DestroySessionBase(SessionBase*& session);
};

}  // namespace Varnix::PF::Service
