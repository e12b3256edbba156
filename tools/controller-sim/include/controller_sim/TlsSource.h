// A TLS stream as the source of a WireReader.
#pragma once

#include <openssl/types.h>

#include "controller_sim/Wire.h"

namespace Varnix::ControllerSim {

class TlsSource : public ByteSource {
public:
    explicit TlsSource(SSL* ssl) : mSsl(ssl) {}
    // Reads until `size` bytes are in; StreamEnded when the stream ends, fails or times out first.
    void ReadExact(std::uint8_t* data, std::size_t size) override;

private:
    SSL* mSsl;
};

}  // namespace Varnix::ControllerSim
