#pragma once
// Accessors of fixed-length array members: the N elements back to back, no count.

#include <array>
#include <cstdint>
#include <string>

#include "AccessorLimits.h"
#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/IGetData.h"
#include "serializer/ISetData.h"
#include "NoRamForward.h"
#include "serializer/SerializerLog.h"
#include "TypeSpelling.h"

namespace Varnix::PF::Serializer {

template <class T, std::size_t N>
std::string ArrayAccessorName(std::string_view family, std::string_view method) {
    return QualifiedName(family, {TypeSpelling<T>::Text(), std::to_string(N)}, method);
}

template <class T, std::size_t N>
class GetArrayCompositeTypeData final : public IGetData {
public:
    GetArrayCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer), mValueAddress(static_cast<T*>(valueAddress)), mContext(context), mVersion(version) {
        if (context.mode == kModeWriteDefaults) mValueAddress = mDefault.data();
    }

    // One write per element.
    ResultCode GetData() override {
        mRet = SEDE_OK(SEDE_GetArrayCompositeTypeData_h);
        if (mValueAddress == nullptr) {
            mRet = SEDE_ERR(PointerNull, SEDE_GetArrayCompositeTypeData_h);
            Log::Error(&Name, "Null ValueAddress Pointer! ret:", mRet);
            return mRet;
        }
        for (std::size_t i = 0; i < N; ++i) {
            const std::int64_t written = mBuffer.Put(mValueAddress + i, sizeof(T));
            if (written < 0) return mRet = written;
            if (static_cast<std::uint32_t>(written) != sizeof(T)) {
                Log::Error(&Name, "Write Buffer Error!");
                return mRet = SEDE_ERR(BufferWriteError, SEDE_GetArrayCompositeTypeData_h);
            }
        }
        return mRet;
    }

private:
    static const char* Name() {
        static const std::string name = ArrayAccessorName<T, N>("GetArrayCompositeTypeData", "GetData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    ResultCode mRet = 0;
    T* mValueAddress;
    std::array<T, N> mDefault{};
    Context mContext;
    std::uint32_t mVersion;
};

template <class T, std::size_t N>
class SetArrayCompositeTypeData final : public ISetData {
public:
    static constexpr std::uint32_t kBytes = N * sizeof(T);

    SetArrayCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer), mValueAddress(static_cast<T*>(valueAddress)), mContext(context), mVersion(version) {}

    ResultCode SetData() override { return mContext.mode == kModeNoRam ? SetNoRamData() : SetRamData(); }

    // One read of the whole array straight into the member.
    virtual ResultCode SetRamData() {
        mRet = SEDE_OK(SEDE_SetArrayCompositeTypeData_h);
        if (mValueAddress == nullptr) {
            mRet = SEDE_ERR(PointerNull, SEDE_SetArrayCompositeTypeData_h);
            Log::Error(&RamName, "Null ValueAddress Pointer! ret:", mRet);
            return mRet;
        }
        if (!(MaxSingleAttributeSize > kBytes)) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return mRet = SEDE_ERR(SingleAttributeTooLarge, SEDE_SetArrayCompositeTypeData_h);
        }
        const std::int64_t read = mBuffer.Get(mValueAddress, kBytes);
        if (read < 0) return mRet = read;
        if (static_cast<std::uint32_t>(read) != kBytes) {
            Log::Error(&RamName, "Read Buffer Error!");
            return mRet = SEDE_ERR(BufferReadError, SEDE_SetArrayCompositeTypeData_h);
        }
        return mRet;
    }

    virtual ResultCode SetNoRamData() {
        mRet = SEDE_OK(SEDE_SetArrayCompositeTypeData_h);
        if (!mContext.file) {
            mRet = SEDE_ERR(FilePointerNull, SEDE_SetArrayCompositeTypeData_h);
            Log::Error(&NoRamName, "Null file Pointer!", mRet);
            return mRet;
        }
        if (MaxSingleAttributeSize <= kBytes) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return mRet = SEDE_ERR(SingleAttributeTooLarge, SEDE_SetArrayCompositeTypeData_h);
        }
        std::array<T, N> payload{};
        switch (const NoRamStep step = ForwardToFile(mBuffer, *mContext.file, payload.data(), kBytes); step.outcome) {
            case NoRamStep::kDone:
                return mRet;
            case NoRamStep::kBufferFailed:
                return mRet = step.bufferResult;
            case NoRamStep::kShortRead:
                Log::Error(&NoRamName, "Read Buffer Error!");
                return mRet = SEDE_ERR(BufferReadError, SEDE_SetArrayCompositeTypeData_h);
            case NoRamStep::kFileFailed:
                break;
        }
        return mRet = SEDE_ERR(BinaryFileWriteError, SEDE_SetArrayCompositeTypeData_h);
    }

private:
    static const char* RamName() {
        static const std::string name = ArrayAccessorName<T, N>("SetArrayCompositeTypeData", "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = ArrayAccessorName<T, N>("SetArrayCompositeTypeData", "SetNoRamData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    ResultCode mRet = 0;
    T* mValueAddress;
    Context mContext;
    std::uint32_t mVersion;
};

}  // namespace Varnix::PF::Serializer
