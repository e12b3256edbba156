/*
 * Gathers writes in the first 1024 bytes of a buffer and passes them on when the next piece does
 * not fit, on Flush and on destruction. mFreeNext alone records how much is waiting, and reads go
 * straight to the connection without flushing first.
 */
#include "L4ConnectorProxy.h"

#include <cstring>

namespace Varnix::PF::Serializer {

L4ConnectorProxy::L4ConnectorProxy(IBuffer& connector) : m_connector(connector) {
    mFreeNext = m_buffer.data();
    mFreeEnd = m_buffer.data() + kWindow;
}

std::int32_t L4ConnectorProxy::Fill() const { return static_cast<std::int32_t>(mFreeNext - m_buffer.data()); }

L4ConnectorProxy::~L4ConnectorProxy() { Flush(); }

std::int64_t L4ConnectorProxy::Read(void* destination, std::int32_t length) {
    return m_connector.Get(destination, length);
}

std::int64_t L4ConnectorProxy::Write(const void* source, std::int32_t length) {
    if (length < 0) {
        return -1;
    }
    // With 1000 bytes waiting, a piece of 100 exceeds the 24 left, so the waiting bytes go out
    // first and the byte order is kept.
    if (length > kWindow || length > kWindow - Fill()) {
        if (Fill() > 0) {
            const std::int64_t flushed = Flush();
            if (flushed < 0) {
                return flushed;
            }
        }
        if (length > kWindow) {
            return m_connector.Write(source, length);
        }
    }
    if (length > 0) {
        std::memcpy(mFreeNext, source, static_cast<std::size_t>(length));
        mFreeNext += length;
    }
    return length;
}

std::int64_t L4ConnectorProxy::Flush() {
    const std::int32_t waiting = Fill();
    if (waiting == 0) {
        return 0;
    }
    // The window is emptied before the write, so the bytes of a failed write are not sent again by
    // a later Flush or the destructor.
    mFreeNext = m_buffer.data();
    return m_connector.Write(m_buffer.data(), waiting);
}

}  // namespace Varnix::PF::Serializer
