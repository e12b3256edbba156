#include "CallbackRegistration.h"

#include <string>

#include "common/LogStatement.h"
#include "common/ResultCode.h"

namespace Varnix::PF::External {

namespace {

thread_local int t_callbackDepth = 0;

}  // namespace

bool InsideCallback() { return t_callbackDepth > 0; }

std::optional<std::int64_t> RefusalInsideCallback(const char* operation) {
    if (!InsideCallback()) {
        return std::nullopt;
    }
    ZV_LOG(Error, "Varnix::PF::External::RefusalInsideCallback", "Refused inside a callback: ", operation);
    return ZV_RESULT_CODE(ERR, SER, IlegalCallInterface, SER_SessionService_CPP);
}

CallbackScope::CallbackScope() { ++t_callbackDepth; }

CallbackScope::~CallbackScope() { --t_callbackDepth; }

}  // namespace Varnix::PF::External
