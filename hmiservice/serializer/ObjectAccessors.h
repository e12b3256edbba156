#pragma once
// Accessors of members that hold runtime objects through pointers: one object, or a vector of them.
// Each object's image begins with its class id; the reader creates an object of that class.

#include <cstdint>
#include <vector>

#include "objectmodel/DataClasses.h"
#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/IGetData.h"
#include "serializer/ISetData.h"

namespace Varnix::PF::Serializer {

class GetRTObjectData final : public IGetData {
public:
    GetRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    ResultCode GetData() override;

private:
    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    RTObjectData** mValueAddress;
    ResultCode mRet = 0;
};

// The object read belongs to the holder of the member, also when the read stops part way.
class SetRTObjectData final : public ISetData {
public:
    SetRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    ResultCode SetData() override;

private:
    RTObjectData** mValueAddress;
    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
};

class GetVecRTObjectData final : public IGetData {
public:
    GetVecRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    ResultCode GetData() override;

private:
    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    std::vector<RTObjectData*>* mValueAddress;
    std::vector<RTObjectData*> mDefault;
};

// Reads the same way in every mode. Objects created belong to the holder of the vector.
class SetVecRTObjectData final : public ISetData {
public:
    SetVecRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context);
    ResultCode SetData() override;

private:
    std::vector<RTObjectData*>* mValueAddress;
    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
};

}  // namespace Varnix::PF::Serializer
