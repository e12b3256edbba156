#include "serializer/SerializerLog.h"

namespace Varnix::PF::Serializer::Log {

bool Admits(std::uint8_t) { return false; }
void Write(std::uint8_t, const char*, const char*) {}
void Write(std::uint8_t, const char*, const char*, std::int64_t) {}
void Write(std::uint8_t, const char*, const char*, std::uint32_t) {}
void Write(std::uint8_t, const char*, const std::string&) {}

}  // namespace Varnix::PF::Serializer::Log
