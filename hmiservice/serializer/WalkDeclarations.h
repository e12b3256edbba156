#pragma once
// The object walks that record, vector and object accessors start for their elements.
//
//   Serialize<T>:        writes *value (a value class, or a polymorphic root whose class id names the
//                        actual class) for a peer of projectVersion.
//   Deserialize<T>:      value classes: fills the existing *value in place. Polymorphic roots
//                        (RTObjectData, ServerResponseData): reads the class id, creates an object of
//                        that class and stores it in `value` before reading its members.
//   DeserializeNoRam<T>: streams the record's bytes into the context's file instead of *value.

#include <cstdint>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer {

template <class T>
ResultCode Serialize(T* value, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

template <class T>
ResultCode Deserialize(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

template <class T>
ResultCode DeserializeNoRam(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

}  // namespace Varnix::PF::Serializer
