#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "serializer/IBuffer.h"

namespace Varnix::PF::Serializer {

// In-memory byte channel: writes append to fixed 4096-byte blocks so that stored bytes never move;
// the first read that finds the image empty copies the blocks into one contiguous image and reads
// consume that image. The owner may also assign the image directly and read it without writing, or lend
// one that is read in place.
class VectorBuffer : public IBuffer {
public:
    static constexpr std::int64_t kChunkSize = 4096;

    VectorBuffer();
    ~VectorBuffer() override;

    VectorBuffer(const VectorBuffer&) = delete;
    VectorBuffer& operator=(const VectorBuffer&) = delete;

    std::int64_t Read(void* destination, std::int32_t length) override;
    std::int64_t Write(const void* source, std::int32_t length) override;
    const std::uint8_t* Peek(std::int32_t length) override;
    void Advance(std::int32_t length) override;

    // Makes `image` a contiguous copy of every byte written so far.
    void Flatten(std::vector<std::uint8_t>& image) const;
    // Reads `image` in place of the own image, without a copy; it must outlive the reads.
    void Lend(const std::vector<std::uint8_t>& image) { m_lent = &image; }

    std::vector<std::uint8_t> m_flat;  // the image that Read consumes
    std::int64_t m_readPos = 0;        // offset in the image of the next byte Read returns

private:
    // Whether `length` unread bytes are left, flattening the written bytes first if reading starts.
    bool Holds(std::int32_t length);
    // The image that reads consume: the lent one or the own.
    const std::vector<std::uint8_t>& Image() const { return m_lent != nullptr ? *m_lent : m_flat; }

    using Chunk = std::array<std::uint8_t, kChunkSize>;

    std::vector<std::unique_ptr<Chunk>> m_chunks;       // made by the first write; the last one is being filled
    std::int64_t m_chunkFill = 0;                       // bytes in the last block, 0..4095 between calls
    std::int64_t m_chunkIndex = 0;                      // index of the last block
    std::int32_t m_total = 0;                           // bytes appended through Write
    const std::vector<std::uint8_t>* m_lent = nullptr;  // the image given to Lend, read instead of m_flat
};

}  // namespace Varnix::PF::Serializer
