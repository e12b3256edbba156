// demo-client's options.
#pragma once

#include <cstdint>
#include <ostream>

namespace Varnix::DemoClient {

struct Options {
    std::uint16_t port = 60000;
    std::uint16_t ddsPort = 0;  // 0: the port after the controller's
    int idleSeconds = 8;
};

enum class Parsed { Run, Help, Refused };

// Reads the options into `options`. Refused, with the reason on `errors`, for an unknown option, a missing value or
// one out of range.
Parsed ParseCommandLine(int argc, char** argv, Options& options, std::ostream& errors);

void PrintUsage(std::ostream& out);

}  // namespace Varnix::DemoClient
