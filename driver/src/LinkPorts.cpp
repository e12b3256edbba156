#include "LinkPorts.h"

#include <atomic>

namespace Mardel {

namespace {

std::atomic<std::uint64_t> gPorts{0};  // request port in the high half, subscription port in the low half

}  // namespace

void SetLinkPorts(std::uint32_t requestPort, std::uint32_t subscribePort) {
    gPorts.store(std::uint64_t{requestPort} << 32 | subscribePort);
}

bool LinkPorts(std::uint32_t& requestPort, std::uint32_t& subscribePort) {
    const std::uint64_t ports = gPorts.load();
    requestPort = static_cast<std::uint32_t>(ports >> 32);
    subscribePort = static_cast<std::uint32_t>(ports);
    return ports != 0;
}

}  // namespace Mardel
