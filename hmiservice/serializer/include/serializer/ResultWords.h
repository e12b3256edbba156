#pragma once
// Result words of the accessor, serializer and deserializer layer. Each return site writes its own
// constant with SEDE_OK or SEDE_ERR, so the line field names the site:
//
//   return SEDE_ERR(PointerNull, SEDE_GetUintData_h);
//
// Words that peers and log readers know by value are written with ZV_RESULT_CODE_AT and their fixed line.

#include "common/ResultCode.h"

namespace Varnix::PF::Serializer {

using Varnix::PF::ResultCode;

// Field readers for callers and tests that look inside a word.
constexpr std::uint32_t ErrorClassOf(ResultCode word) { return GetErrorClass(word); }
constexpr std::uint32_t ErrorOf(ResultCode word) { return GetSubsystemCode(word); }
constexpr std::uint32_t FileOf(ResultCode word) { return GetFileNo(word); }

}  // namespace Varnix::PF::Serializer

#define SEDE_OK(file) ZV_RESULT_CODE(SUCCESS, SEDE, OK, file)
#define SEDE_ERR(error, file) ZV_RESULT_CODE(ERR, SEDE, error, file)
