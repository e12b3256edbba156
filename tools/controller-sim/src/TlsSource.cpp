/*
 * Reads exact byte counts from a TLS connection, looping because one SSL_read may return less than
 * asked; closure and errors both end in StreamEnded.
 */
#include "controller_sim/TlsSource.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace Varnix::ControllerSim {

void TlsSource::ReadExact(std::uint8_t* data, std::size_t size) {
    for (std::size_t done = 0; done < size;) {
        ERR_clear_error();
        int result = SSL_read(mSsl, data + done, static_cast<int>(size - done));
        if (result <= 0) {
            throw StreamEnded();
        }
        done += static_cast<std::size_t>(result);
    }
}

}  // namespace Varnix::ControllerSim
