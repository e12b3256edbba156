#pragma once
// Accessors of members that hold one value record: the record's members through a nested walk, with
// no count, tag or class id of their own.

#include <cstdint>
#include <string>

#include "serializer/Context.h"
#include "serializer/IGetData.h"
#include "serializer/ISetData.h"
#include "SchemaSpelling.h"
#include "serializer/SerializerLog.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer {

template <class T>
class GetCompositeTypeData final : public IGetData {
public:
    GetCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer), mContext(context), mVersion(version), mValueAddress(static_cast<T*>(valueAddress)) {
        if (context.mode == kModeWriteDefaults) mValueAddress = &mDefault;
    }

    ResultCode GetData() override {
        if (mValueAddress == nullptr) {
            mRet = SEDE_ERR(PointerNull, SEDE_GetCompositeTypeData_h);
            Log::Error(&Name, "GetCompositeTypeData|Null ValueAddress Pointer!", mRet);
            return mRet;
        }
        return mRet = Serialize<T>(mValueAddress, mVersion, mBuffer, mContext);
    }

private:
    static const char* Name() {
        static const std::string name = QualifiedName("GetCompositeTypeData", {TypeSpelling<T>::Text()}, "GetData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    T* mValueAddress;
    T mDefault;
    ResultCode mRet = 0;
};

template <class T>
class SetCompositeTypeData final : public ISetData {
public:
    SetCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer), mContext(context), mVersion(version), mValueAddress(static_cast<T*>(valueAddress)) {}

    ResultCode SetData() override { return mContext.mode == kModeNoRam ? SetNoRamData() : SetRamData(); }

    // Fills the existing record in place; members the peer's version leaves out keep their values.
    virtual ResultCode SetRamData() {
        if (mValueAddress == nullptr) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetCompositeTypeData_h, 54);
            Log::Error(&RamName, "SetCompositeTypeData|Null ValueAddress Pointer!", mRet);
            return mRet;
        }
        return mRet = Deserialize<T>(mValueAddress, mVersion, mBuffer, mContext);
    }

    // Streams the record's members into the context's file; the record is not touched.
    virtual ResultCode SetNoRamData() {
        if (!mContext.file) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, FilePointerNull, SEDE_SetCompositeTypeData_h, 68);
            Log::Error(&NoRamName, "Null file Pointer!", mRet);
            return mRet;
        }
        return mRet = mContext.mode == kModeNoRam ? DeserializeNoRam<T>(mValueAddress, mVersion, mBuffer, mContext)
                                                  : Deserialize<T>(mValueAddress, mVersion, mBuffer, mContext);
    }

private:
    static const char* RamName() {
        static const std::string name = QualifiedName("SetCompositeTypeData", {TypeSpelling<T>::Text()}, "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name =
            QualifiedName("SetCompositeTypeData", {TypeSpelling<T>::Text()}, "SetNoRamData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    T* mValueAddress;
    ResultCode mRet = 0;
};

}  // namespace Varnix::PF::Serializer
