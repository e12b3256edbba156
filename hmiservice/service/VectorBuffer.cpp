/*
 * Collects written bytes in a list of blocks and serves reads from one contiguous image, the
 * buffer's own or a lent one. Writing and reading share no position: once the own image holds
 * bytes, later writes do not appear in it by themselves. A refused read or write returns -1 and
 * moves no position.
 */
#include "VectorBuffer.h"

#include <cstring>
#include <limits>

namespace Varnix::PF::Serializer {

VectorBuffer::VectorBuffer() = default;

VectorBuffer::~VectorBuffer() = default;

std::int64_t VectorBuffer::Write(const void* source, std::int32_t length) {
    if (length == 0) {
        return 0;
    }
    // A negative length or a total past the 32-bit count would corrupt the block bookkeeping.
    if (length < 0 || length > std::numeric_limits<std::int32_t>::max() - m_total) {
        return -1;
    }
    if (m_chunks.empty()) {
        m_chunks.push_back(std::make_unique<Chunk>());
    }
    const auto* bytes = static_cast<const std::uint8_t*>(source);
    std::int64_t remaining = length;
    std::int64_t done = 0;
    while (true) {
        // A write that exactly fills the block takes the path below, which opens the next block at
        // once: at fill 4000, 95 bytes end here, while 96 leave a new block at fill 0.
        if (m_chunkFill + remaining <= kChunkSize - 1) {
            std::memcpy(m_chunks.back()->data() + m_chunkFill, bytes + done, static_cast<std::size_t>(remaining));
            m_chunkFill += remaining;
            m_total += static_cast<std::int32_t>(remaining);
            return done + remaining;
        }
        const std::int64_t room = kChunkSize - m_chunkFill;
        std::memcpy(m_chunks.back()->data() + m_chunkFill, bytes + done, static_cast<std::size_t>(room));
        ++m_chunkIndex;
        m_chunks.push_back(std::make_unique<Chunk>());
        m_total += static_cast<std::int32_t>(room);
        done += room;
        remaining -= room;
        m_chunkFill = 0;
        if (remaining == 0) {
            return done;
        }
    }
}

void VectorBuffer::Flatten(std::vector<std::uint8_t>& image) const {
    image.resize(static_cast<std::size_t>(m_total));
    std::size_t offset = 0;
    for (std::size_t i = 0; i < m_chunks.size(); ++i) {
        // Blocks before the last are full, so only the last one's length comes from m_chunkFill.
        const std::size_t n =
            (i + 1 < m_chunks.size()) ? static_cast<std::size_t>(kChunkSize) : static_cast<std::size_t>(m_chunkFill);
        if (n > 0) {
            std::memcpy(image.data() + offset, m_chunks[i]->data(), n);
            offset += n;
        }
    }
}

bool VectorBuffer::Holds(std::int32_t length) {
    if (m_lent == nullptr && m_flat.empty()) {
        Flatten(m_flat);
    }
    return length >= 0 && m_readPos + length <= static_cast<std::int64_t>(Image().size());
}

const std::uint8_t* VectorBuffer::Peek(std::int32_t length) {
    return Holds(length) ? Image().data() + m_readPos : nullptr;
}

// The caller must already know that this many bytes are left, as from a successful Peek.
void VectorBuffer::Advance(std::int32_t length) { m_readPos += length; }

std::int64_t VectorBuffer::Read(void* destination, std::int32_t length) {
    if (!Holds(length)) {
        return -1;
    }
    // An empty image may have a null data pointer, which memcpy must not get even for zero bytes.
    if (length > 0) {
        std::memcpy(destination, Image().data() + m_readPos, static_cast<std::size_t>(length));
    }
    m_readPos += length;
    return length;
}

}  // namespace Varnix::PF::Serializer
