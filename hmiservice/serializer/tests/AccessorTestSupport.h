/*
 * Encode and Decode each build one accessor through the factory, run it once on the caller's
 * buffer and return its result word; the unique_ptr frees the accessor on the way out. The caller
 * must pass the address of a value whose type matches the member type id, because a void pointer
 * leaves the compiler nothing to check. ShapeOf then reduces the word to the fields that stay the
 * same when a source line moves, ready to compare with Err or Ok.
 */
#pragma once
// Helpers for driving one accessor by member type id, as a walk does.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "MemoryBuffer.h"
#include "testsupport/Hex.h"
#include "serializer/AccessorFactory.h"

namespace Varnix::PF::Serializer::Testing {

using Varnix::Testing::Hex;
using Varnix::Testing::ToHex;

inline Context InMode(std::int32_t mode) {
    Context context;
    context.mode = mode;
    return context;
}

inline ResultCode Encode(std::uint32_t memberTypeId, void* address, IBuffer& buffer, Context context = {},
                         std::uint32_t version = 11) {
    const std::unique_ptr<IGetData> getter(CreateGetData(version, buffer, memberTypeId, address, context));
    return getter->GetData();
}

inline ResultCode Decode(std::uint32_t memberTypeId, void* address, IBuffer& buffer, Context context = {},
                         std::uint32_t version = 11) {
    const std::unique_ptr<ISetData> setter(CreateSetData(version, buffer, memberTypeId, address, context));
    return setter->SetData();
}

// The error code and source-file id of a word, for comparing words without their line field.
struct WordShape {
    std::uint32_t errorClass;
    std::uint32_t error;
    std::uint32_t file;
    bool operator==(const WordShape&) const = default;
};
inline WordShape ShapeOf(ResultCode word) { return {ErrorClassOf(word), ErrorOf(word), FileOf(word)}; }
// Class 8 is fixed here, so a word of another class never matches, even if its error and file
// agree.
inline WordShape Err(std::uint32_t error, std::uint32_t file) { return {8, error, file}; }
inline WordShape Ok(std::uint32_t file) { return {0, 0, file}; }
inline void PrintTo(const WordShape& w, std::ostream* os) {
    *os << "{class " << w.errorClass << ", error " << w.error << ", file 0x" << std::hex << w.file << std::dec << "}";
}

}  // namespace Varnix::PF::Serializer::Testing
