#pragma once
// Accessors of 1, 2, 4 and 8-byte members: integers of either sign, floating point, bool, char and
// every enumeration travel as the little-endian image of their bytes, never interpreted.

#include <bit>
#include <cstdint>
#include <string>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/IGetData.h"
#include "serializer/ISetData.h"
#include "NoRamForward.h"
#include "serializer/SerializerLog.h"
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

static_assert(std::endian::native == std::endian::little, "the wire format is the little-endian memory image");

template <class T>
class GetUintData final : public IGetData {
public:
    GetUintData(void* valueAddress, std::uint32_t, IBuffer& buffer, Context& context)
        : mValueAddress(static_cast<T*>(valueAddress)), mBuffer(buffer) {
        if (context.mode == kModeWriteDefaults) mValueAddress = &mDefault;
    }

    ResultCode GetData() override {
        mRet = SEDE_OK(SEDE_GetUintData_h);
        if (mValueAddress == nullptr) {
            Log::Error(&Name, "Null ValueAddress Pointer!");
            return mRet = SEDE_ERR(PointerNull, SEDE_GetUintData_h);
        }
        const std::int64_t written = mBuffer.Put(mValueAddress, sizeof(T));
        if (written < 0) return mRet = written;
        if (written != static_cast<std::int64_t>(sizeof(T))) {
            Log::Error(&Name, "Write Buffer Error!");
            return mRet = SEDE_ERR(BufferWriteError, SEDE_GetUintData_h);
        }
        return mRet;
    }

private:
    static const char* Name() {
        static const std::string name = QualifiedName("GetUintData", {TypeSpelling<T>::Text()}, "GetData");
        return name.c_str();
    }

    T* mValueAddress;
    T mDefault{};
    IBuffer& mBuffer;
    ResultCode mRet = 0;
};

template <class T>
class SetUintData final : public ISetData {
public:
    SetUintData(void* valueAddress, std::uint32_t, IBuffer& buffer, Context& context)
        : mValueAddress(static_cast<T*>(valueAddress)), mBuffer(buffer), mContext(context) {}

    ResultCode SetData() override { return mContext.mode == kModeNoRam ? SetNoRamData() : SetRamData(); }

    virtual ResultCode SetRamData() {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetUint8Data_h, 44);
        if (mValueAddress == nullptr) {
            Log::Error(&RamName, "Null ValueAddress Pointer!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetUint8Data_h, 49);
        }
        const std::int64_t read = mBuffer.Get(mValueAddress, sizeof(T));
        if (read < 0) return mRet = read;
        if (read != static_cast<std::int64_t>(sizeof(T))) {
            Log::Error(&RamName, "Read Buffer Error!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetUint8Data_h, 62);
        }
        return mRet;
    }

    // Streams the value's bytes into the context's file instead of the member.
    virtual ResultCode SetNoRamData() {
        mRet = SEDE_OK(SEDE_SetUint8Data_h);
        if (!mContext.file) {
            Log::Error(&NoRamName, "Null file Pointer!");
            return mRet = SEDE_ERR(PointerNull, SEDE_SetUint8Data_h);
        }
        T value{};
        switch (const NoRamStep step = ForwardToFile(mBuffer, *mContext.file, &value, sizeof(T)); step.outcome) {
            case NoRamStep::kDone:
                return mRet;
            case NoRamStep::kBufferFailed:
                return mRet = step.bufferResult;
            case NoRamStep::kShortRead:
                return mRet = SEDE_ERR(BufferReadError, SEDE_SetUint8Data_h);
            case NoRamStep::kFileFailed:
                break;
        }
        return mRet = SEDE_ERR(BinaryFileWriteError, SEDE_SetUint8Data_h);
    }

private:
    static const char* RamName() {
        static const std::string name = QualifiedName("SetUintData", {TypeSpelling<T>::Text()}, "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = QualifiedName("SetUintData", {TypeSpelling<T>::Text()}, "SetNoRamData");
        return name.c_str();
    }

    T* mValueAddress;
    IBuffer& mBuffer;
    Context& mContext;
    ResultCode mRet = 0;
};

}  // namespace Varnix::PF::Serializer
