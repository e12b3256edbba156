// The TCP connections this process opens to a peer while a participant is made, and whether one of them stalled in
// its first exchange with the peer.
//
// What was measured: now and then a participant made with Fast DDS 2.9 never finds its peer (nor any writer of it)
// until it is deleted. Each time, once the participant was made, one of its TCP connections to the peer was
// established, had taken in at least one segment and sent out exactly one (its bind request), and held nothing
// unread; the engine sent nothing more on it and did not connect again. Of participants made one after another by
// one process on one processor, 10 in 80 stalled so (about 1 participant made in 8); on two processors about 1
// participant made in 100 stalls and is made again, at 0.2 to 0.4 s each. The check below found every such stall,
// and no other.
// What is supposed, not shown: a race in the engine's TCP transport in its handling of the peer's answer to the bind
// request, which leaves the channel without a logical port. (Forcing the engine to connect again instead is no cure:
// its reconnection can leave two of its threads reading one connection on a busy processor.)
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
