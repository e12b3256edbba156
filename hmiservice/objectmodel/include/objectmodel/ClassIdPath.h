#pragma once
// The names by which the controller knows the one object of a class and its members: the class id in
// decimal ("902"), and "<class id>.<member>" ("902.DisconnectReason"). They are spelt when the program is
// compiled, from the data class's class id.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Varnix::PF::Serializer {

// A member name given as a template argument.
template <std::size_t N>
struct MemberNameText {
    char chars[N]{};
    consteval MemberNameText(const char (&text)[N]) { std::copy_n(text, N, chars); }
};

namespace ClassIdPathDetail {

consteval std::size_t DecimalDigits(std::uint32_t number) {
    std::size_t digits = 1;
    for (; number >= 10; number /= 10) {
        ++digits;
    }
    return digits;
}

// The path's characters and a closing NUL.
template <std::uint32_t ClassId, MemberNameText Member>
consteval auto Spell() {
    constexpr std::size_t digits = DecimalDigits(ClassId);
    constexpr std::size_t memberLength = sizeof Member.chars - 1;
    std::array<char, digits + (memberLength > 0 ? 1 + memberLength : 0) + 1> path{};
    std::uint32_t number = ClassId;
    for (std::size_t i = digits; i > 0; --i, number /= 10) {
        path[i - 1] = static_cast<char>('0' + number % 10);
    }
    if (memberLength > 0) {
        path[digits] = '.';
        std::copy_n(Member.chars, memberLength, path.begin() + digits + 1);
    }
    return path;
}

template <std::uint32_t ClassId, MemberNameText Member>
inline constexpr auto kSpelt = Spell<ClassId, Member>();

}  // namespace ClassIdPathDetail

// "<class id of T>", or "<class id of T>.<Member>" when a member is given.
template <class T, MemberNameText Member = "">
inline constexpr const char* kClassIdPath = ClassIdPathDetail::kSpelt<T::kClassId, Member>.data();

}  // namespace Varnix::PF::Serializer
