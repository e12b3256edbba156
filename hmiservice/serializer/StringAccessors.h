#pragma once
// Accessors of string members: a 32-bit byte length, then the bytes, no terminator.

#include <cstdint>
#include <string>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/IGetData.h"
#include "serializer/ISetData.h"

namespace Varnix::PF::Serializer {

class GetStringData final : public IGetData {
public:
    GetStringData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    ResultCode GetData() override;
    // Makes a getter on the stack and runs it once: one call for a walk that needs no accessor object.
    static ResultCode Run(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);

private:
    std::string* mValueAddress;
    std::string mDefault;
    IBuffer& mBuffer;
    ResultCode mRet = 0;
};

class SetStringData final : public ISetData {
public:
    SetStringData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    ResultCode SetData() override;
    // Makes a setter on the stack and runs it once through SetData.
    static ResultCode Run(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    virtual ResultCode SetRamData();
    virtual ResultCode SetNoRamData();

private:
    ResultCode ForwardPayload(std::uint32_t length);

    std::string* mValueAddress;
    IBuffer& mBuffer;
    ResultCode mRet = 0;
    Context& mContext;
};

}  // namespace Varnix::PF::Serializer
