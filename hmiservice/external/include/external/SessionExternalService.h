#pragma once
// Makes and ends session objects.

#include "external/ExternalExport.h"
#include "external/ISessionExternal.h"

namespace Varnix::PF::External {

class ZVHMI_EXPORT SessionExternalService {
public:
    SessionExternalService() = default;
    SessionExternalService(const SessionExternalService&) = default;
    SessionExternalService(SessionExternalService&&) = default;
    SessionExternalService& operator=(const SessionExternalService&);
    SessionExternalService& operator=(SessionExternalService&&);

    // A new session object without a connection; the caller owns it until it gives it back.
    static ISessionExternal* CreateSessionExternal();
    // Deletes the object (ending its connection and threads, and letting go of its callbacks that are not the
    // process's, and of the process's with the process's last session object: ISessionExternal.h) and nulls the
    // pointer; false for a null pointer, and false, leaving the object as it is, when called from inside a callback
    // (ISessionExternal.h).
    static bool DestroySessionExternal(ISessionExternal*& session);
};

}  // namespace Varnix::PF::External
