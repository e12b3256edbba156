// Diagnosis records of a session object.
#include "external/SessionExternal.h"

namespace Varnix::PF::External {

std::int64_t SessionExternal::GetDiagData(std::int32_t, std::vector<DiagText>&) { return -1; }

std::int64_t SessionExternal::SubscribeDiag(DiagSubscribeInfo&, DiagDataCallback) { return -1; }

}  // namespace Varnix::PF::External
