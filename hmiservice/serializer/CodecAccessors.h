#pragma once
// The accessor objects that the factories hand out for callers that hold one: each runs the static writer or
// reader of its member type once, as a walk runs it without making an object.

#include <cstdint>

#include "serializer/AccessorTable.h"

namespace Varnix::PF::Serializer {

template <GetDataRun write>
class CodecGetter final : public IGetData {
public:
    CodecGetter(void* address, std::uint32_t version, IBuffer& buffer, Context& context)
        : mAddress(address), mVersion(version), mBuffer(buffer), mContext(context) {}
    ResultCode GetData() override { return write(mAddress, mVersion, mBuffer, mContext); }

private:
    void* mAddress;
    std::uint32_t mVersion;
    IBuffer& mBuffer;
    Context mContext;
};

// Reads by the context's mode at the moment of the call.
template <SetDataRun read>
class CodecSetter final : public ISetData {
public:
    CodecSetter(void* address, std::uint32_t version, IBuffer& buffer, Context& context)
        : mAddress(address), mVersion(version), mBuffer(buffer), mContext(context) {}
    ResultCode SetData() override { return read(mAddress, mVersion, mBuffer, mContext); }

private:
    void* mAddress;
    std::uint32_t mVersion;
    IBuffer& mBuffer;
    Context& mContext;
};

}  // namespace Varnix::PF::Serializer
