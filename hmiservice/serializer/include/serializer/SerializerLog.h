#pragma once
// Log statements of the accessor, serializer and deserializer layer. Each helper tests the log gate
// before it builds anything: a function name given as a function is only called, and a composed
// message only built, when the line will be written.

#include <cstdint>
#include <string>

namespace Varnix::PF::Serializer::Log {

inline constexpr std::uint8_t kTrace = 0;
inline constexpr std::uint8_t kDebug = 1;
inline constexpr std::uint8_t kError = 4;

using FunctionName = const char* (*)();

bool Admits(std::uint8_t level);
void Write(std::uint8_t level, const char* function, const char* message);
void Write(std::uint8_t level, const char* function, const char* message, std::int64_t value);
void Write(std::uint8_t level, const char* function, const char* message, std::uint32_t value);
void Write(std::uint8_t level, const char* function, const std::string& text);

inline const char* NameText(const char* name) { return name; }
inline const char* NameText(FunctionName name) { return name(); }

// A level-4 line with a message and no value.
template <class Name>
void Error(Name function, const char* message) {
    if (Admits(kError)) Write(kError, NameText(function), message);
}

// A level-4 line whose value is a status word.
template <class Name>
void Error(Name function, const char* message, std::int64_t status) {
    if (Admits(kError)) Write(kError, NameText(function), message, status);
}

// A level-4 line whose value is an unsigned number (a class id).
template <class Name>
void ErrorNumber(Name function, const char* message, std::uint32_t number) {
    if (Admits(kError)) Write(kError, NameText(function), message, number);
}

// A line whose whole text is composed by `compose` once the gate has admitted it.
template <class Name, class Compose>
void Composed(std::uint8_t level, Name function, Compose&& compose) {
    if (Admits(level)) Write(level, NameText(function), compose());
}

}  // namespace Varnix::PF::Serializer::Log
