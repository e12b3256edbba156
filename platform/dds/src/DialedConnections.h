// The TCP connections this process opens to a peer while a participant is made, and whether one of them stalled in
// its first exchange with the peer.
//
// Fast DDS 2.9 starts a client channel's connection before it queues the channel's first logical port, and drops the
// peer's answer to its bind request when no port is queued yet: the channel then never opens a port, sends nothing
// more and never connects again, so the participant never finds its peer (nor any writer of it) until it is deleted.
// The answer can come that early only while the participant is being made, and only when the thread that makes it
// is held up for the whole exchange: on one busy processor, a few participants in a hundred. Once the participant is
// made, the engine has read the answer from such a connection and sent nothing after its bind request. (Shutting it
// down is no cure: the engine's reconnection can leave two of its threads reading one connection on a busy processor.)
#pragma once

#include <netinet/in.h>
#include <sys/types.h>

#include <cstdint>
#include <set>
#include <string>

namespace Varnix::dds::fast {

class DialedConnections {
public:
    // Notes the connections to `address` (dotted IPv4) and `port` open now: the participant's are those made later.
    DialedConnections(const std::string& address, std::uint16_t port);
    // How many of the connections to the peer made since hold no unread answer of the peer's and have sent nothing
    // after their first message, which was answered.
    int StalledHandshakes() const;

private:
    sockaddr_in m_peer{};
    std::set<ino_t> m_before;
};

}  // namespace Varnix::dds::fast
