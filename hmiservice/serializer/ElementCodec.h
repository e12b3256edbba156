#pragma once
// Which scalar or string accessor carries one key, value or element of a container, and the local
// that a reader fills before the pair is inserted.

#include <memory>
#include <string>
#include <type_traits>

#include "ScalarAccessors.h"
#include "StringAccessors.h"

namespace Varnix::PF::Serializer {

// Element readers: one setter over the element, run once through SetData (so it follows the
// context's mode) and deleted; the setter's result unchanged.
template <class Setter>
ResultCode ReadMember(void* const& address, std::uint32_t version, IBuffer& buffer, Context& context) {
    const std::unique_ptr<ISetData> setter = std::make_unique<Setter>(address, version, buffer, context);
    return setter->SetData();
}
inline ResultCode ReadUint8Member(void* const& address, std::uint32_t version, IBuffer& buffer, Context& context) {
    return ReadMember<SetUintData<unsigned char>>(address, version, buffer, context);
}
inline ResultCode ReadUint32Member(void* const& address, std::uint32_t version, IBuffer& buffer, Context& context) {
    return ReadMember<SetUintData<unsigned int>>(address, version, buffer, context);
}
inline ResultCode ReadStringMember(void* const& address, std::uint32_t version, IBuffer& buffer, Context& context) {
    return ReadMember<SetStringData>(address, version, buffer, context);
}

template <class E, class = void>
struct ElementCodec;

template <>
struct ElementCodec<std::string> {
    using Getter = GetStringData;
    using Local = std::string;
    static constexpr auto Read = &ReadStringMember;
};

template <>
struct ElementCodec<unsigned char> {
    using Getter = GetUintData<unsigned char>;
    using Local = unsigned char;
    static constexpr auto Read = &ReadUint8Member;
};

// 32-bit integers and enumerations travel as their 4 bytes.
template <class E>
struct ElementCodec<E, std::enable_if_t<(std::is_integral_v<E> || std::is_enum_v<E>)&&sizeof(E) == 4>> {
    using Getter = GetUintData<unsigned int>;
    using Local = unsigned int;
    static constexpr auto Read = &ReadUint32Member;
};

}  // namespace Varnix::PF::Serializer
