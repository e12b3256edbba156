#pragma once
// Limits shared by every accessor.

#include <cstdint>

namespace Varnix::PF::Serializer {

// Every count and length a setter reads must be below this; getters refuse to write anything that a
// setter would refuse to read back.
inline constexpr std::uint32_t MaxSingleAttributeSize = 0x7FFFFFFF;

// Whether a container of `size` elements (bytes for strings and byte vectors) can travel in the
// format's count field and be read back.
constexpr bool FitsCountField(std::uint64_t size) { return size < MaxSingleAttributeSize; }

}  // namespace Varnix::PF::Serializer
