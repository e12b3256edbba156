// Loopback peers that never get as far as the protocol, for tests of connection set-up.
#pragma once

#include <cstdint>
#include <vector>

namespace Varnix::Testing {

// A listening, close-on-exec TCP socket on 127.0.0.1 with an ephemeral port, which goes to `port`;
// -1 when it cannot be set up.
int ListenOnLoopback(int backlog, std::uint16_t& port);

// A port that nothing is bound to on any address now, drawn from outside the range the system gives the local end of
// an outgoing connection: a listener that lets it go can take it again, as a restarted controller does, without a
// connection of another program having been given it meanwhile. 0 when none is found.
std::uint16_t ReusablePort();

// A listener on 127.0.0.1 whose accept queue is full: a new connection attempt gets no answer at all, so
// the connecting side's wait must end by itself.
class FullListener {
public:
    FullListener();
    ~FullListener();
    FullListener(const FullListener&) = delete;
    FullListener& operator=(const FullListener&) = delete;

    // 0 when the listener could not be set up.
    std::uint16_t Port() const { return mPort; }

private:
    int mListener = -1;
    std::vector<int> mQueued;  // the connections that fill the queue
    std::uint16_t mPort = 0;
};

}  // namespace Varnix::Testing
