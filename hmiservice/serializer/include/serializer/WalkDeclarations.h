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

class RTObjectData;
class ServerRequestData;
class ServerResponseData;

namespace Varnix::PF::Serializer {

template <class T>
ResultCode Serialize(T* value, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

template <class T>
ResultCode Deserialize(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

template <class T>
ResultCode DeserializeNoRam(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context);

// The polymorphic roots, compiled once into the library.
extern template ResultCode Serialize<RTObjectData>(RTObjectData*, std::uint32_t, IBuffer&, Context&);
extern template ResultCode Serialize<ServerRequestData>(ServerRequestData*, std::uint32_t, IBuffer&, Context&);
extern template ResultCode Serialize<ServerResponseData>(ServerResponseData*, std::uint32_t, IBuffer&, Context&);

// Reads the class id, checks it, creates the object into `slot` and reads its members. The object
// belongs to the holder of `slot` from then on, also when the read fails part way.
template <>
ResultCode Deserialize<RTObjectData>(RTObjectData*& slot, std::uint32_t projectVersion, IBuffer& buffer,
                                     Context& context);

// A session reply: the class id names the response class. `response` should be null on entry.
template <>
ResultCode Deserialize<ServerResponseData>(ServerResponseData*& response, std::uint32_t projectVersion, IBuffer& buffer,
                                           Context& context);

}  // namespace Varnix::PF::Serializer
