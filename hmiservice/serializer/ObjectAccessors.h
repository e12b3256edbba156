#pragma once
// Members that hold runtime objects through pointers: one object, or a vector of them. Each object's image
// begins with its class id; the reader creates an object of that class.

#include <cstdint>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer {

// The object read belongs to the holder of the member, also when the read stops part way.
struct ObjectCodec {
    static ResultCode Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context);
    static ResultCode Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context);
};

// Reads the same way in every mode. Objects created belong to the holder of the vector.
struct ObjectVectorCodec {
    static ResultCode Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context);
    static ResultCode Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context);
};

}  // namespace Varnix::PF::Serializer
