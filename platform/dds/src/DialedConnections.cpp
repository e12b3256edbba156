#include "DialedConnections.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <fcntl.h>
#include <linux/tcp.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <optional>

namespace Varnix::dds::fast {
namespace {

// Calls `visit` with a copy of each descriptor of the process, closed after the call: the copy holds the file the
// descriptor held when it was copied, even when the engine closes that descriptor meanwhile and its number is reused.
void ForEachOpenFile(const std::function<void(int copy)>& visit) {
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr) {
        return;
    }
    while (const dirent* entry = readdir(folder)) {
        char* end = nullptr;
        const long fd = std::strtol(entry->d_name, &end, 10);
        if (end == entry->d_name || *end != '\0' || fd == dirfd(folder)) {
            continue;
        }
        const int copy = fcntl(static_cast<int>(fd), F_DUPFD_CLOEXEC, 0);
        if (copy >= 0) {
            visit(copy);
            close(copy);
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
    ForEachOpenFile([this](int fd) {
        if (const std::optional<ino_t> socket = SocketTo(fd, m_peer)) {
            m_before.insert(*socket);
        }
    });
}

int DialedConnections::StalledHandshakes() const {
    int stalled = 0;
    ForEachOpenFile([&](int fd) {
        const std::optional<ino_t> socket = SocketTo(fd, m_peer);
        if (socket && m_before.count(*socket) == 0 && StalledAfterFirstExchange(fd)) {
            ++stalled;
        }
    });
    return stalled;
}

}  // namespace Varnix::dds::fast
