#pragma once
// Accessors of ordered-map members: a 32-bit count, then each key and value in key order, every key
// and value through its own scalar or string accessor.

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "AccessorLimits.h"
#include "ElementCodec.h"
#include "serializer/GrowingRead.h"
#include "NoRamForward.h"
#include "serializer/ReadBudget.h"

namespace Varnix::PF::Serializer {

template <class K, class V>
std::string MapAccessorName(std::string_view family, std::string_view method) {
    return QualifiedName(family, {TypeSpelling<K>::Text(), TypeSpelling<V>::Text()}, method);
}

template <class K, class V>
class GetMapCompositeTypeData final : public IGetData {
public:
    GetMapCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer),
          mContext(context),
          mVersion(version),
          mValueAddress(static_cast<std::map<K, V>*>(valueAddress)) {
        if (context.mode == kModeWriteDefaults) mValueAddress = &mDefault;
    }

    ResultCode GetData() override {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_GetVecCompositeTypeData_h, 35);
        if (mValueAddress == nullptr) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_GetVecCompositeTypeData_h, 37);
            Log::Error(&Name, "Null ValueAddress Pointer! ret:", mRet);
            return mRet;
        }
        if (!FitsCountField(mValueAddress->size())) {
            Log::Error(&Name, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_GetVecCompositeTypeData_h, 43);
        }
        const auto count = static_cast<std::uint32_t>(mValueAddress->size());
        const std::int64_t written = mBuffer.Put(&count, sizeof count);
        if (written < 0) return mRet = written;
        if (written != sizeof count) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BufferWriteError, SEDE_GetVecCompositeTypeData_h, 49);
            Log::Error(&Name, "Write Buffer Error! ret:", mRet);
            return mRet;
        }
        for (auto& [key, value] : *mValueAddress) {
            if ((mRet = Write<K>(const_cast<K*>(&key))) < 0) return mRet;
            if ((mRet = Write<V>(&value)) < 0) return mRet;
        }
        return mRet;
    }

private:
    template <class E>
    ResultCode Write(E* element) {
        using Getter = typename ElementCodec<E>::Getter;
        const std::unique_ptr<IGetData> getter = std::make_unique<Getter>(element, mVersion, mBuffer, mContext);
        return getter->GetData();
    }

    static const char* Name() {
        static const std::string name = MapAccessorName<K, V>("GetMapCompositeTypeData", "GetData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    std::map<K, V>* mValueAddress;
    std::map<K, V> mDefault;
    ResultCode mRet = 0;
};

template <class K, class V>
class SetMapCompositeTypeData final : public ISetData {
public:
    SetMapCompositeTypeData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
        : mBuffer(buffer),
          mContext(context),
          mVersion(version),
          mValueAddress(static_cast<std::map<K, V>*>(valueAddress)) {}

    ResultCode SetData() override { return mContext.mode == kModeNoRam ? SetNoRamData() : SetRamData(); }

    // Pairs are added to what the map holds; a key already there keeps its value.
    virtual ResultCode SetRamData() {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetCompositeTypeData_h, 94);
        if (mValueAddress == nullptr) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetCompositeTypeData_h, 96);
            Log::Error(&RamName, "Null ValueAddress Pointer!", mRet);
            return mRet;
        }
        std::uint32_t count = 0;
        const std::int64_t read = mBuffer.Get(&count, sizeof count);
        if (read < 0) return mRet = read;
        if (read != sizeof count) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetCompositeTypeData_h, 104);
            Log::Error(&RamName, "Read Buffer Error!", mRet);
            return mRet;
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 110);
        }
        if (!Charge(mContext, count, sizeof(std::pair<const K, V>) + kMapNodeOverhead)) {
            Log::Error(&RamName, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 114);
        }
        return mRet = ReadWithinMemory(
                   &RamName, ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 119),
                   [&] { return ReadPairs(count, true); });
    }

    // Streams the count and every key and value into the context's file; the map is not touched.
    virtual ResultCode SetNoRamData() {
        mRet = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetCompositeTypeData_h, 126);
        if (!mContext.file) {
            mRet = ZV_RESULT_CODE_AT(ERR, SEDE, FilePointerNull, SEDE_SetCompositeTypeData_h, 128);
            Log::Error(&NoRamName, "Null file Pointer!", mRet);
            return mRet;
        }
        std::uint32_t count = 0;
        switch (const NoRamStep step = ForwardToFile(mBuffer, *mContext.file, &count, sizeof count); step.outcome) {
            case NoRamStep::kDone:
                break;
            case NoRamStep::kBufferFailed:
                return mRet = step.bufferResult;
            case NoRamStep::kShortRead:
                mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetCompositeTypeData_h, 139);
                Log::Error(&NoRamName, "Read Buffer Error!", mRet);
                return mRet;
            case NoRamStep::kFileFailed:
                mRet = ZV_RESULT_CODE_AT(ERR, SEDE, BinaryFileWriteError, SEDE_SetCompositeTypeData_h, 143);
                Log::Error(&NoRamName, "WriteBinaryFile Error!", mRet);
                return mRet;
        }
        if (count >= MaxSingleAttributeSize) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 149);
        }
        const std::optional<ResultCode> result = WithinMemory([&] { return ReadPairs(count, false); });
        if (!result) {
            Log::Error(&NoRamName, "Single Attribute Too Large!");
            return mRet = ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetCompositeTypeData_h, 154);
        }
        return mRet = *result;
    }

private:
    ResultCode ReadPairs(std::uint32_t count, bool insert) {
        ResultCode status = mRet;
        for (std::uint32_t i = 0; i < count; ++i) {
            typename ElementCodec<K>::Local key{};
            if ((status = ElementCodec<K>::Read(&key, mVersion, mBuffer, mContext)) < 0) return status;
            typename ElementCodec<V>::Local value{};
            if ((status = ElementCodec<V>::Read(&value, mVersion, mBuffer, mContext)) < 0) return status;
            if (insert) mValueAddress->emplace(static_cast<K>(std::move(key)), static_cast<V>(std::move(value)));
        }
        return status;
    }

    static const char* RamName() {
        static const std::string name = MapAccessorName<K, V>("SetMapCompositeTypeData", "SetRamData");
        return name.c_str();
    }
    static const char* NoRamName() {
        static const std::string name = MapAccessorName<K, V>("SetMapCompositeTypeData", "SetNoRamData");
        return name.c_str();
    }

    IBuffer& mBuffer;
    Context mContext;
    std::uint32_t mVersion;
    std::map<K, V>* mValueAddress;
    ResultCode mRet = 0;
};

}  // namespace Varnix::PF::Serializer
