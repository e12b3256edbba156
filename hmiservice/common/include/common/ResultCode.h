#pragma once
// The 64-bit result code that every operation of ZVHMIService returns, and the controller sends in its replies.
//
//   bits 63-60  ErrorClass     severity: SUCCESS 0, INFO 2, WARN 4, ERR 8 (ERR sets the sign bit)
//   bits 59-52  Subsystem      subsystem that defines the error (OMG 0, SER 1, ... SEDE 8, ... Default 255)
//   bits 51-36  SubsystemCode  the error within that subsystem
//   bits 35-16  FileNo         source file: module number in bits 35-32, file number in bits 31-16
//   bits 15-0   LineNo         line of the statement that produced the code
//
// A result is a failure exactly when it is negative. Every place that returns or stores a result has its own
// constant, made with ZV_RESULT_CODE, which takes the names from common/ResultCodeNames.h and the line from
// the place itself:
//
//   return ZV_RESULT_CODE(ERR, SEDE, PointerNull, SEDE_Serialize_h);

#include <cstdint>

#include "common/ResultCodeNames.h"

namespace Varnix::PF {

using ResultCode = std::int64_t;

constexpr std::uint32_t GetErrorClass(ResultCode code) { return static_cast<std::uint64_t>(code) >> 60 & 0xF; }
constexpr std::uint32_t GetSubsystem(ResultCode code) { return static_cast<std::uint64_t>(code) >> 52 & 0xFF; }
constexpr std::uint32_t GetSubsystemCode(ResultCode code) { return static_cast<std::uint64_t>(code) >> 36 & 0xFFFF; }
constexpr std::uint32_t GetFileNo(ResultCode code) { return static_cast<std::uint64_t>(code) >> 16 & 0xFFFFF; }
constexpr std::uint32_t GetLineNo(ResultCode code) { return static_cast<std::uint64_t>(code) & 0xFFFF; }
constexpr bool IsFailure(ResultCode code) { return code < 0; }

// Puts a code together from raw field values; each value is cut to its field's width.
constexpr ResultCode MakeResultCode(std::uint32_t errorClass, std::uint32_t subsystem, std::uint32_t subsystemCode,
                                    std::uint32_t fileNo, std::uint32_t lineNo) {
    const std::uint64_t bits = std::uint64_t{errorClass & 0xFu} << 60 | std::uint64_t{subsystem & 0xFFu} << 52 |
                               std::uint64_t{subsystemCode & 0xFFFFu} << 36 | std::uint64_t{fileNo & 0xFFFFFu} << 16 |
                               (lineNo & 0xFFFFu);
    return static_cast<ResultCode>(bits);
}

// A code of subsystem Sub (a struct of Codes) with one of its errors and one of its own source files.
template <class Sub>
consteval ResultCode MakeResultCode(ErrorClass errorClass, typename Sub::Error error, typename Sub::File file,
                                    std::uint32_t lineNo) {
    if (lineNo > 0xFFFF) {
        throw "a result code holds source lines up to 65535";
    }
    return MakeResultCode(static_cast<std::uint32_t>(errorClass), Sub::kSubsystem, static_cast<std::uint32_t>(error),
                          static_cast<std::uint32_t>(file), lineNo);
}

}  // namespace Varnix::PF

// The constant code of the statement it stands in, for example ZV_RESULT_CODE(INFO, OMG, AlreadyInContainer,
// OMG_AttributeContainer_cpp): class word, subsystem name, error name and file name as common/ResultCodeNames.h
// spells them.
#define ZV_RESULT_CODE(errorClass, subsystem, error, file)                                  \
    (::Varnix::PF::MakeResultCode<::Varnix::PF::Codes::subsystem>(                          \
        ::Varnix::PF::ErrorClass::errorClass, ::Varnix::PF::Codes::subsystem::Error::error, \
        ::Varnix::PF::Codes::subsystem::File::file, __LINE__))

// The same code with a fixed line field, for words whose whole value logs and peers rely on: the word stays the
// same wherever the statement moves.
#define ZV_RESULT_CODE_AT(errorClass, subsystem, error, file, line)                                             \
    (::Varnix::PF::MakeResultCode<::Varnix::PF::Codes::subsystem>(::Varnix::PF::ErrorClass::errorClass,         \
                                                                  ::Varnix::PF::Codes::subsystem::Error::error, \
                                                                  ::Varnix::PF::Codes::subsystem::File::file, line))
