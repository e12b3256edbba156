#include "service/ClientSessionUtils.h"

namespace Varnix::PF::Service {

std::uint32_t ClientSessionUtils::NextSequenceId(std::uint32_t& counter) {
    counter = (counter >= 65535U) ? 1U : counter + 1U;
    return counter;
}

}  // namespace Varnix::PF::Service
