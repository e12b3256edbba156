/*
 * Turns the thread's callback mark into a result word that an interface call can return at once;
 * nullopt means the call may go on.
 */
#include "CallbackRegistration.h"

#include <string>

#include "common/LogStatement.h"
#include "common/ResultCode.h"

namespace Varnix::PF::External {

std::optional<std::int64_t> RefusalInsideCallback(const char* operation) {
    if (!InsideCallback()) {
        return std::nullopt;
    }
    ZV_LOG(Error, "Varnix::PF::External::RefusalInsideCallback", "Refused inside a callback: ", operation);
    return ZV_RESULT_CODE(ERR, SER, IlegalCallInterface, SER_SessionService_CPP);
}

}  // namespace Varnix::PF::External
