#pragma once
// The typed-value converter: encoded value bytes and their type name to a typed object or to JSON text.

#include <cstdint>
#include <string>
#include <vector>

namespace Varnix::PF::Serializer {

// The JSON text of the value encoded in `bytes` for a peer of `version`. Success (SEDE, code 0) replaces
// `jsonText`; a failure leaves it alone: SEDE:TypeNotFound for a name the schema lacks, the converter's code
// for a name it does not know, the setter's negative status when the bytes end early.
std::int64_t VecUintToJsonString(const std::vector<std::uint8_t>& bytes, const std::string& typeName,
                                 std::string& jsonText, std::uint32_t version);
// The result VecUintToJsonString gives for the same bytes, with the same log lines, found without making the
// JSON text wherever the value's type allows (numbers, truth values, strings, byte and number containers): for
// callers that need the text only when they log it.
std::int64_t CheckVecUintToJsonString(const std::vector<std::uint8_t>& bytes, const std::string& typeName,
                                      std::uint32_t version);
// A new object of the named type read from `bytes`, for the caller to give back with FreeVoidValue; `value`
// must be null on entry. For "vector<uint8_t>" it points to `bytes` itself. On a failed read the partly
// filled object is still the caller's.
std::int64_t VecUintToVoid(void*& value, const std::string& typeName, const std::vector<std::uint8_t>& bytes,
                           std::uint32_t version);
// Gives back what VecUintToVoid made.
std::int64_t FreeVoidValue(void*& value, const std::string& typeName);

}  // namespace Varnix::PF::Serializer
