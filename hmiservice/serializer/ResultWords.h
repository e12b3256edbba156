/*
 * Packs a failure or success, its error code, the reporting file and the line into one signed
 * 64-bit word, and takes the fields out again. SEDE_OK and SEDE_ERR call Word at compile time or
 * run time, and the reader functions undo its shifts. Callers test the sign: SEDE_ERR sets the top
 * bit, so its words are negative, while SEDE_OK words are positive but not zero.
 */
#pragma once
// Result words of the accessor, serializer and deserializer layer. Each return site writes its own
// constant with SEDE_OK or SEDE_ERR, so the line field names the site:
//
//   return SEDE_ERR(PointerNull, SEDE_GetUintData_h);

#include <cstdint>

namespace Varnix::PF {
using ResultCode = std::int64_t;
}

namespace Varnix::PF::Serializer {

using Varnix::PF::ResultCode;

namespace SedeNames {
// These numbers end up inside the returned words, so renumbering an entry changes what readers of
// a word see.
enum Error : std::uint32_t {
    OK = 0,
    TypeNotFound = 1,
    IteratorNotFound = 2,
    PointerNull = 5,
    BufferReadError = 6,
    BufferWriteError = 7,
    BinaryFileWriteError = 9,
    CreateISetDataError = 10,
    CreateIGetDataError = 11,
    NotFoundGetData = 16,
    NotFoundSetData = 17,
    VersionNotMactch = 18,
    IteratorContainerNullptr = 19,
    SingleAttributeTooLarge = 20,
    RTObjectNoSetNORAMFLAG = 21,
    FilePointerNull = 22,
};
// Each value must fit the 20 bits of the file field, or it would spill into the error code above
// it.
enum File : std::uint32_t {
    SEDE_GetArrayCompositeTypeData_h = 0x80002,
    SEDE_SetArrayCompositeTypeData_h = 0x80003,
    SEDE_GetCompositeTypeData_h = 0x80004,
    SEDE_GetRTObjectData_cpp = 0x8000A,
    SEDE_GetVecRTObjectData_h = 0x8000B,
    SEDE_GetStringData_cpp = 0x8000D,
    SEDE_GetVecCompositeTypeData_h = 0x80016,
    SEDE_SetCompositeTypeData_h = 0x80023,
    SEDE_SetRTObjectData_h = 0x80028,
    SEDE_SetVecRTObjectData_h = 0x80029,
    SEDE_SetStringData_cpp = 0x8002B,
    SEDE_SetUint8Data_h = 0x8002C,
    SEDE_SetVecCompositeTypeData_h = 0x80034,
    SEDE_Serialize_h = 0x8003D,
    SEDE_IGetDataFactory_cpp = 0x8003F,
    SEDE_ISetDataFactory_cpp = 0x80041,
    SEDE_CommonUtils_cpp = 0x80042,
    SEDE_GetUintData_h = 0x80044,
};

constexpr ResultCode Word(std::uint64_t errorClass, Error code, File file, std::uint64_t line) {
    return static_cast<ResultCode>((errorClass << 60) | (std::uint64_t{8} << 52) | (std::uint64_t{code} << 36) |
                                   (std::uint64_t{file} << 16) | (line & 0xFFFF));
}
}  // namespace SedeNames

// Field readers for callers and tests that look inside a word.
constexpr std::uint32_t ErrorClassOf(ResultCode word) { return static_cast<std::uint64_t>(word) >> 60; }
// The mask drops the error class, which lies directly above these eight bits.
constexpr std::uint32_t SubsystemOf(ResultCode word) { return (static_cast<std::uint64_t>(word) >> 52) & 0xFF; }
constexpr std::uint32_t ErrorOf(ResultCode word) { return (static_cast<std::uint64_t>(word) >> 36) & 0xFFFF; }
constexpr std::uint32_t FileOf(ResultCode word) { return (static_cast<std::uint64_t>(word) >> 16) & 0xFFFFF; }

}  // namespace Varnix::PF::Serializer

// The names are fully qualified, so the macro works from any namespace, and __LINE__ takes the
// line of the use.
#define SEDE_OK(file)                                                                                   \
    ::Varnix::PF::Serializer::SedeNames::Word(0, ::Varnix::PF::Serializer::SedeNames::OK,                \
                                              ::Varnix::PF::Serializer::SedeNames::file, __LINE__)
#define SEDE_ERR(error, file)                                                                           \
    ::Varnix::PF::Serializer::SedeNames::Word(8, ::Varnix::PF::Serializer::SedeNames::error,             \
                                              ::Varnix::PF::Serializer::SedeNames::file, __LINE__)
