#pragma once
// Reading a length-prefixed payload without trusting the length: bytes that the buffer holds in one
// piece are copied once into the target, with no zero-fill first; otherwise small payloads are read
// with one read into storage sized up front, long ones in bounded chunks, the storage growing only as
// bytes arrive, so a length field that lies costs no more memory than the bytes that came.

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>
#include <optional>
#include <stdexcept>

#include "common/ResultCode.h"
#include "serializer/IBuffer.h"
#include "serializer/SerializerLog.h"

namespace Varnix::PF::Serializer {

inline constexpr std::uint32_t kGrowingReadChunk = 1u << 20;

// Leaves `target` holding `length` elements when everything arrived. Returns the stream's negative
// result unchanged, otherwise the number of bytes delivered (equal to `length` on success).
template <class ByteContainer>
std::int64_t ReadGrowing(IBuffer& buffer, ByteContainer& target, std::uint32_t length) {
    if (length <= std::uint32_t{std::numeric_limits<std::int32_t>::max()}) {
        if (const std::uint8_t* shown = buffer.Show(static_cast<std::int32_t>(length))) {
            const auto* first = reinterpret_cast<const typename ByteContainer::value_type*>(shown);
            target.assign(first, first + length);
            buffer.Pass(static_cast<std::int32_t>(length));
            return length;
        }
    }
    if (length <= kGrowingReadChunk) {
        target.resize(length);
        return buffer.Get(target.data(), static_cast<std::int32_t>(length));
    }
    if (target.size() > length) target.resize(length);
    std::uint32_t done = 0;
    while (done < length) {
        const std::uint32_t chunk = std::min(kGrowingReadChunk, length - done);
        if (target.size() < std::size_t{done} + chunk) target.resize(std::size_t{done} + chunk);
        const std::int64_t delivered = buffer.Get(target.data() + done, static_cast<std::int32_t>(chunk));
        if (delivered < 0) return delivered;
        if (delivered != chunk) return std::int64_t{done} + delivered;
        done += chunk;
    }
    return done;
}

// Runs `read`; an allocation that the process cannot satisfy gives no value instead of an exception,
// so no std::bad_alloc or std::length_error leaves a reader.
template <class Read>
auto WithinMemory(Read&& read) -> std::optional<decltype(read())> {
    try {
        return read();
    } catch (const std::bad_alloc&) {
    } catch (const std::length_error&) {
    }
    return std::nullopt;
}

// Runs `read` within memory; an allocation that the process cannot satisfy gives `tooLarge`, logged as
// such under `name`.
template <class Read>
ResultCode ReadWithinMemory(Log::FunctionName name, ResultCode tooLarge, Read&& read) {
    if (const std::optional<ResultCode> result = WithinMemory(read)) return *result;
    Log::Error(name, "Single Attribute Too Large!");
    return tooLarge;
}

}  // namespace Varnix::PF::Serializer
