#pragma once

#include <cstdint>

namespace Varnix::PF::Service {

class ClientSessionUtils {
public:
    // Advances a session's request-id counter: 1, 2, ..., 65535, 1, ...; 0 is never issued.
    static std::uint32_t NextSequenceId(std::uint32_t& counter);
};

}  // namespace Varnix::PF::Service
