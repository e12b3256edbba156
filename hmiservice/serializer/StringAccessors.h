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
