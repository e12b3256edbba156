/*
 * Packs an error class, subsystem, error, file and line into one signed 64-bit code and takes them
 * apart again. From the top bit down the fields take 4, 8, 16, 20 and 16 bits, and the getters and
 * MakeResultCode must agree on these shifts and masks. The macro builds a code from names at
 * compile time.
 */
#pragma once
// Stand-in until the result-code library lands: the same interface, only the names the object model needs.

#include <cstdint>

namespace Varnix::PF {

using ResultCode = std::int64_t;

// ERR is 8, the top bit of the class field and so the sign bit of the code. IsFailure relies on
// this; codes of the other classes stay non-negative.
enum class ErrorClass : std::uint32_t { SUCCESS = 0, INFO = 2, WARN = 4, ERR = 8 };

namespace Codes {
struct OMG {
    static constexpr std::uint32_t kSubsystem = 0;
    enum class Error : std::uint32_t {
        OK = 0, PointerNull = 35, AlreadyInContainer = 47, UnknownTypeId = 72, InitializeObject = 73,
        MapValuePointerChg = 75 };
    enum class File : std::uint32_t { OMG_AttributeContainer_cpp = 0x6011F, OMG_AttributeIterator_cpp = 0x60121 };
};
struct SEDE {
    static constexpr std::uint32_t kSubsystem = 8;
    enum class Error : std::uint32_t { OK = 0, TypeNotFound = 1, VersionNotMactch = 18 };
    enum class File : std::uint32_t { SEDE_CommonUtils_cpp = 0x80042 };
};
} // namespace Codes

constexpr std::uint32_t GetErrorClass(ResultCode code) { return static_cast<std::uint64_t>(code) >> 60 & 0xF; }
constexpr std::uint32_t GetSubsystem(ResultCode code) { return static_cast<std::uint64_t>(code) >> 52 & 0xFF; }
constexpr std::uint32_t GetSubsystemCode(ResultCode code) { return static_cast<std::uint64_t>(code) >> 36 & 0xFFFF; }
constexpr std::uint32_t GetFileNo(ResultCode code) { return static_cast<std::uint64_t>(code) >> 16 & 0xFFFFF; }
constexpr std::uint32_t GetLineNo(ResultCode code) { return static_cast<std::uint64_t>(code) & 0xFFFF; }
constexpr bool IsFailure(ResultCode code) { return code < 0; }

constexpr ResultCode MakeResultCode(std::uint32_t errorClass, std::uint32_t subsystem, std::uint32_t subsystemCode,
                                    std::uint32_t fileNo, std::uint32_t lineNo)
{
    const std::uint64_t bits = std::uint64_t{errorClass & 0xFu} << 60 | std::uint64_t{subsystem & 0xFFu} << 52 |
                               std::uint64_t{subsystemCode & 0xFFFFu} << 36 | std::uint64_t{fileNo & 0xFFFFFu} << 16 |
                               (lineNo & 0xFFFFu);
    return static_cast<ResultCode>(bits);
}

template <class Sub>
consteval ResultCode MakeResultCode(ErrorClass errorClass, typename Sub::Error error, typename Sub::File file,
                                    std::uint32_t lineNo)
{
    return MakeResultCode(static_cast<std::uint32_t>(errorClass), Sub::kSubsystem, static_cast<std::uint32_t>(error),
                          static_cast<std::uint32_t>(file), lineNo);
}

} // namespace Varnix::PF

// __LINE__ is the line where the macro is used, so moving that statement changes the value of its
// code.
#define ZV_RESULT_CODE(errorClass, subsystem, error, file)                                                         \
    (::Varnix::PF::MakeResultCode<::Varnix::PF::Codes::subsystem>(                                                  \
        ::Varnix::PF::ErrorClass::errorClass, ::Varnix::PF::Codes::subsystem::Error::error,                         \
        ::Varnix::PF::Codes::subsystem::File::file, __LINE__))
