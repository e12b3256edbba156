#pragma once
// The accessors handed out for a member type id that has no family: their one call fails with the
// word fixed when they were made, and touches nothing.

#include "serializer/IGetData.h"
#include "serializer/ISetData.h"

namespace Varnix::PF::Serializer {

class GetNullData final : public IGetData {
public:
    explicit GetNullData(ResultCode result) : mRet(result) {}
    ResultCode GetData() override { return mRet; }

private:
    ResultCode mRet;
};

class SetNullData final : public ISetData {
public:
    explicit SetNullData(ResultCode result) : mRet(result) {}
    ResultCode SetData() override { return mRet; }

private:
    ResultCode mRet;
};

}  // namespace Varnix::PF::Serializer
