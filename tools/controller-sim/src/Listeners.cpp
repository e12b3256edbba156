/*
 * Offers a loopback port whose listener never accepts and whose queue is already filled by its own
 * connections, so that further attempts find no room. The constructor does all the work and the
 * destructor closes the sockets.
 */
#include "controller_sim/Listeners.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "net/Socket.h"

namespace Varnix::ControllerSim {
namespace Net = Platform::Net;

namespace {

// Connections that the queue of a listener with backlog 0 holds before it drops further attempts.
constexpr int kQueueFillers = 2;

}  // namespace

FullListener::FullListener() {
  mListener = Net::CreateTcpSocket();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  // Port 0 lets the system choose a free port, which getsockname then reads back.
  if (mListener < 0 || bind(mListener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(mListener, 0) != 0 || getsockname(mListener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    return;
  }
  std::uint16_t port = ntohs(address.sin_port);
  for (int i = 0; i < kQueueFillers; ++i) {
    int socket = Net::CreateTcpSocket();
    if (socket < 0 || !Net::SetNonBlocking(socket, true)) {
      Net::CloseSocket(socket);
      return;
    }
    mQueued.push_back(socket);
    Net::StartConnect(socket, "127.0.0.1", port);
  }
  // Set last, so the port is published only once the filling connections have been started.
  mPort = port;
}

FullListener::~FullListener() {
  for (int socket : mQueued) {
    Net::CloseSocket(socket);
  }
  Net::CloseSocket(mListener);
}

}  // namespace Varnix::ControllerSim
