#pragma once

#include <array>
#include <cstdint>

#include "serializer/IBuffer.h"

namespace Varnix::PF::Serializer {

// Write-combining front of a connection for the writing of one request: the encoder's many small
// writes are gathered into one connection write per 1024 bytes; pieces longer than the window go
// straight to the connection after the waiting bytes. The free part of the window is shown to inline
// writes. The destructor flushes what is left.
class L4ConnectorProxy : public IBuffer {
public:
    static constexpr std::int32_t kWindow = 1024;

    explicit L4ConnectorProxy(IBuffer& connector);
    ~L4ConnectorProxy() override;

    L4ConnectorProxy(const L4ConnectorProxy&) = delete;
    L4ConnectorProxy& operator=(const L4ConnectorProxy&) = delete;

    std::int64_t Read(void* destination, std::int32_t length) override;
    std::int64_t Write(const void* source, std::int32_t length) override;

    // Writes the waiting bytes; the connection's result, or 0 when nothing was waiting.
    std::int64_t Flush();

private:
    // Bytes waiting in the window.
    std::int32_t Fill() const;

    IBuffer& m_connector;
    std::array<std::uint8_t, 2 * kWindow> m_buffer{};
};

}  // namespace Varnix::PF::Serializer
