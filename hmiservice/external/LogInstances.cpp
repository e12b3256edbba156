// The log statement instances the library exports beside its session interface: a message with an empty value,
// with a text, with an unsigned number and with a signed 64-bit number.
#include <cstdint>
#include <string>

#include "external/ExternalExport.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG {

template ZVHMI_EXPORT void WriteLog<char[1]>(const char*, const char (&)[1], unsigned char, const char*, unsigned int,
                                             unsigned int, std::uint64_t, std::string);
template ZVHMI_EXPORT void WriteLog<std::string>(const char*, const std::string&, unsigned char, const char*,
                                                 unsigned int, unsigned int, std::uint64_t, std::string);
template ZVHMI_EXPORT void WriteLog<unsigned int>(const char*, const unsigned int&, unsigned char, const char*,
                                                  unsigned int, unsigned int, std::uint64_t, std::string);
template ZVHMI_EXPORT void WriteLog<std::int64_t>(const char*, const std::int64_t&, unsigned char, const char*,
                                                  unsigned int, unsigned int, std::uint64_t, std::string);

}  // namespace PF::Utils::LOG
