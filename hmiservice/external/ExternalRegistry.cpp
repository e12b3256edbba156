#include "ExternalRegistry.h"

namespace Varnix::PF::External {

ExternalRegistry& ExternalRegistry::Instance() {
    static ExternalRegistry registry;
    return registry;
}

}  // namespace Varnix::PF::External
