#include "external/ISessionExternal.h"

namespace Varnix::PF::External {

// Defined here so that the library holds the interface's virtual table.
ISessionExternal::~ISessionExternal() = default;

}  // namespace Varnix::PF::External
