// The peer of the serializer benchmark: Fast CDR encoding and decoding the very fields our walks move, as
// code generated for these structures would.
#pragma once

#include <fastcdr/Cdr.h>
#include <fastcdr/FastBuffer.h>

#include <cstdint>

#include "objectmodel/DataClasses.h"

namespace zvbench::cdr {

using eprosima::fastcdr::Cdr;

// Writes an enum as four bytes whatever its underlying type, so the encoded size does not depend
// on how the enum is declared. TakeEnum must read it back at the same width.
template <class E>
void PutEnum(Cdr& cdr, E value) {
    cdr << static_cast<std::uint32_t>(value);
}

template <class E>
void TakeEnum(Cdr& cdr, E& value) {
    // The stream fills a plain integer first and the cast then gives it the enum's type; the
    // number is not compared with the enumerators.
    std::uint32_t raw = 0;
    cdr >> raw;
    value = static_cast<E>(raw);
}

// Stands before the request and reply overloads because they call it, and a plain function must be
// declared before its use.
inline void Encode(Cdr& cdr, const RTAttribute& attribute) {
    cdr << attribute.Version << attribute.ObjName << attribute.AttrName << attribute.DataType << attribute.Value;
}

inline void Decode(Cdr& cdr, RTAttribute& attribute) {
    // CDR carries no field names, so this order must stay the same as in Encode.
    cdr >> attribute.Version >> attribute.ObjName >> attribute.AttrName >> attribute.DataType >> attribute.Value;
}

inline void Encode(Cdr& cdr, const ServerRequestGetAttributeData& request) {
    PutEnum(cdr, request.RequestType);
    PutEnum(cdr, request.SignalType);
    cdr << request.Count << request.RequestId;
    PutEnum(cdr, request.RequestMode);
    PutEnum(cdr, request.RequestDomain);
    // The length comes from the vector, not from Count, which travels as a field of its own: two
    // attributes write 2 here, then five fields each.
    cdr << request.ObjectName << static_cast<std::uint32_t>(request.ObjectAttribute.size());
    for (const RTAttribute& attribute : request.ObjectAttribute) Encode(cdr, attribute);
}

inline void Decode(Cdr& cdr, ServerRequestGetAttributeData& request) {
    TakeEnum(cdr, request.RequestType);
    TakeEnum(cdr, request.SignalType);
    cdr >> request.Count >> request.RequestId;
    TakeEnum(cdr, request.RequestMode);
    TakeEnum(cdr, request.RequestDomain);
    std::uint32_t count = 0;
    cdr >> request.ObjectName >> count;
    // Sizes the vector before the loop, which decodes into existing elements; a count of 0 leaves
    // it empty.
    request.ObjectAttribute.resize(count);
    for (RTAttribute& attribute : request.ObjectAttribute) Decode(cdr, attribute);
}

inline void Encode(Cdr& cdr, const ServerResponseGetAttributeData& reply) {
    cdr << reply.ResponseType << reply.Retinfo.Msg << reply.ResponseResult << reply.Count;
    PutEnum(cdr, reply.SignalType);
    cdr << reply.ResponseId;
    // A reply holds a single attribute, so no length goes before it.
    Encode(cdr, reply.ObjectAttribute);
}

inline void Decode(Cdr& cdr, ServerResponseGetAttributeData& reply) {
    cdr >> reply.ResponseType >> reply.Retinfo.Msg >> reply.ResponseResult >> reply.Count;
    TakeEnum(cdr, reply.SignalType);
    cdr >> reply.ResponseId;
    Decode(cdr, reply.ObjectAttribute);
}

}  // namespace zvbench::cdr
