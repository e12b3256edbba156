/*
 * Passes the serializer's log lines to the shared log writer and lets callers ask whether a level
 * is enabled. The Write overloads do not call Admits themselves, so that question is the caller's
 * to ask first.
 */
#include "serializer/SerializerLog.h"

#include "common/LogStatement.h"

namespace Varnix::PF::Serializer::Log {

bool Admits(std::uint8_t level) { return Varnix::PF::Utility::LogStatementEnabled(level); }

void Write(std::uint8_t level, const char* function, const char* message) {
    ::PF::Utils::LOG::WriteLogRecord(message, "", level, function, 0, 0);
}

void Write(std::uint8_t level, const char* function, const char* message, std::int64_t value) {
    ::PF::Utils::LOG::WriteLogRecord(message, value, level, function, 0, 0);
}

void Write(std::uint8_t level, const char* function, const char* message, std::uint32_t value) {
    ::PF::Utils::LOG::WriteLogRecord(message, value, level, function, 0, 0);
}

// The text goes in the value's place, behind an empty message.
void Write(std::uint8_t level, const char* function, const std::string& text) {
    ::PF::Utils::LOG::WriteLogRecord("", text, level, function, 0, 0);
}

}  // namespace Varnix::PF::Serializer::Log
