#pragma once
// String members: a 32-bit byte length, then the bytes, no terminator.

#include <cstdint>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/ResultWords.h"

namespace Varnix::PF::Serializer {

struct StringCodec {
    static ResultCode Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context);
    // Into the member, or in file mode into the context's file.
    static ResultCode Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context);
};

}  // namespace Varnix::PF::Serializer
