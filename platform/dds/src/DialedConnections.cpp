#include "DialedConnections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

namespace Varnix::dds::fast {
namespace {

// Calls `visit` with each descriptor of the process. It only asks about them: a descriptor is never copied or
// closed, as closing a copy would drop the process's record locks on its file. One that the engine closes meanwhile
// and whose number is reused may answer for another file, which at worst makes a participant again for nothing.
void ForEachDescriptor(const std::function<void(int fd)>& visit) {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end != entry->d_name && *end == '\0' && fd != dirfd(folder)) {
            visit(static_cast<int>(fd));
        }
    }
    closedir(folder);
}

// The inode of the socket under `fd` when it is connected to `peer`.
std::optional<ino_t> SocketTo(int fd, const sockaddr_in& peer) {
    struct stat status {};
    sockaddr_in other{};
    socklen_t size = sizeof(other);
    if (fstat(fd, &status) != 0 || !S_ISSOCK(status.st_mode) ||
        getpeername(fd, reinterpret_cast<sockaddr*>(&other), &size) != 0 || size != sizeof(other) ||
        other.sin_family != AF_INET || other.sin_port != peer.sin_port ||
        other.sin_addr.s_addr != peer.sin_addr.s_addr) {
        return std::nullopt;
    }
    return status.st_ino;
}

// The kernel's state of an open connection (TCP_ESTABLISHED of <netinet/tcp.h>, which cannot be included beside the
// kernel's own header that holds the newer counters of tcp_info).
constexpr std::uint8_t kEstablished = 1;

// Whether the engine has read its peer's answer from the connection and has sent nothing after its first message.
bool StalledAfterFirstExchange(int fd) {
    tcp_info info{};
    socklen_t size = sizeof(info);
    int unread = 0;
    return getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) == 0 && info.tcpi_state == kEstablished &&
           info.tcpi_data_segs_in >= 1 && info.tcpi_data_segs_out == 1 && ioctl(fd, FIONREAD, &unread) == 0 &&
           unread == 0;
}

}  // namespace

DialedConnections::DialedConnections(const std::string& address, std::uint16_t port) {
    m_peer.sin_family = AF_INET;
    m_peer.sin_port = htons(port);
    inet_pton(AF_INET, address.c_str(), &m_peer.sin_addr);
    ForEachDescriptor([this](int fd) {
        if (const std::optional<ino_t> socket = SocketTo(fd, m_peer)) {
            m_before.insert(*socket);
        }
    });
}

int DialedConnections::StalledHandshakes() const {
    int stalled = 0;
    ForEachDescriptor([&](int fd) {
        const std::optional<ino_t> socket = SocketTo(fd, m_peer);
        if (socket && m_before.count(*socket) == 0 && StalledAfterFirstExchange(fd)) {
            ++stalled;
        }
    });
    return stalled;
}

}  // namespace Varnix::dds::fast
