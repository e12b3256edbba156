#pragma once
// How the function names in log lines spell the type arguments of an accessor template.

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace Varnix::PF::Serializer {

template <class T>
struct TypeSpelling;  // record classes and enumerations are spelled where they are declared

template <>
struct TypeSpelling<unsigned char> {
    static std::string Text() { return "unsigned char"; }
};
template <>
struct TypeSpelling<unsigned short> {
    static std::string Text() { return "unsigned short"; }
};
template <>
struct TypeSpelling<unsigned int> {
    static std::string Text() { return "unsigned int"; }
};
template <>
struct TypeSpelling<std::uint64_t> {
    static std::string Text() { return "unsigned __int64"; }
};
template <>
struct TypeSpelling<int> {
    static std::string Text() { return "int"; }
};
template <>
struct TypeSpelling<std::string> {
    static std::string Text() {
        return "class std::basic_string<char,struct std::char_traits<char>,class std::allocator<char> >";
    }
};

// "Varnix::PF::Serializer::<family><<args>>::<method>", arguments joined by a comma without a blank and a
// blank between two closing angle brackets.
std::string QualifiedName(std::string_view family, std::initializer_list<std::string> arguments,
                          std::string_view method);

}  // namespace Varnix::PF::Serializer
