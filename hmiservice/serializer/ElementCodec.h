#pragma once
// Which scalar or string codec carries one key or value of a map, and the local that a reader fills before
// the pair is inserted.

#include <string>
#include <type_traits>

#include "ScalarAccessors.h"
#include "StringAccessors.h"

namespace Varnix::PF::Serializer {

template <class E, class = void>
struct ElementCodec;

template <>
struct ElementCodec<std::string> {
    using Codec = StringCodec;
    using Local = std::string;
};

template <>
struct ElementCodec<unsigned char> {
    using Codec = UintCodec<unsigned char>;
    using Local = unsigned char;
};

// 32-bit integers and enumerations travel as their 4 bytes.
template <class E>
struct ElementCodec<E, std::enable_if_t<(std::is_integral_v<E> || std::is_enum_v<E>)&&sizeof(E) == 4>> {
    using Codec = UintCodec<unsigned int>;
    using Local = unsigned int;
};

}  // namespace Varnix::PF::Serializer
