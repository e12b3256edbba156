// The ports of new link sessions: the library's defaults, unless a test has set others.
#pragma once

#include <cstdint>

namespace Mardel {

// Zero ports restore the library's defaults.
void SetLinkPorts(std::uint32_t requestPort, std::uint32_t subscribePort);
// True, with the ports, when a test has set them.
bool LinkPorts(std::uint32_t& requestPort, std::uint32_t& subscribePort);

}  // namespace Mardel
