#include "service/L4ConnectorProxy.h"

#include <cstring>

namespace Varnix::PF::Serializer {

L4ConnectorProxy::L4ConnectorProxy(IBuffer& connector) : m_connector(connector) {}

L4ConnectorProxy::~L4ConnectorProxy() { Flush(); }

std::int64_t L4ConnectorProxy::Read(void* destination, std::int32_t length) {
    return m_connector.Read(destination, length);
}

std::int64_t L4ConnectorProxy::Write(const void* source, std::int32_t length) {
    if (length < 0) {
        return -1;
    }
    if (length > kWindow || length > kWindow - m_fill) {
        if (m_fill > 0) {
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
        std::memcpy(m_buffer.data() + m_fill, source, static_cast<std::size_t>(length));
        m_fill += length;
    }
    return length;
}

std::int64_t L4ConnectorProxy::Flush() {
    if (m_fill == 0) {
        return 0;
    }
    const std::int32_t waiting = m_fill;
    m_fill = 0;
    return m_connector.Write(m_buffer.data(), waiting);
}

}  // namespace Varnix::PF::Serializer
