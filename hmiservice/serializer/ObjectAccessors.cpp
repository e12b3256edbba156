#include "ObjectAccessors.h"

#include "AccessorLimits.h"
#include "serializer/GrowingRead.h"
#include "serializer/ReadBudget.h"
#include "serializer/SerializerLog.h"
#include "VectorAccessors.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer {
namespace {
constexpr const char* kGetName = "Varnix::PF::Serializer::GetRTObjectData::GetData";
constexpr const char* kSetName = "Varnix::PF::Serializer::SetRTObjectData::SetData";
constexpr const char* kGetVecName = "Varnix::PF::Serializer::GetVecRTObjectData::GetData";
constexpr const char* kSetVecName = "Varnix::PF::Serializer::SetVecRTObjectData::SetData";
}  // namespace

GetRTObjectData::GetRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
    : mBuffer(buffer), mContext(context), mVersion(version), mValueAddress(static_cast<RTObjectData**>(valueAddress)) {}

// A null object pointer is reported by the nested walk.
ResultCode GetRTObjectData::GetData() {
    if (mValueAddress == nullptr) {
        mRet = SEDE_ERR(PointerNull, SEDE_GetRTObjectData_cpp);
        Log::Error(kGetName, "Null ValueAddress Pointer! ret:", mRet);
        return mRet;
    }
    return mRet = Serialize<RTObjectData>(*mValueAddress, mVersion, mBuffer, mContext);
}

SetRTObjectData::SetRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
    : mValueAddress(static_cast<RTObjectData**>(valueAddress)), mBuffer(buffer), mContext(context), mVersion(version) {}

// A runtime object is never streamed into a file.
ResultCode SetRTObjectData::SetData() {
    if (mContext.mode == kModeNoRam) {
        const ResultCode refused = ZV_RESULT_CODE_AT(ERR, SEDE, RTObjectNoSetNORAMFLAG, SEDE_SetRTObjectData_h, 42);
        Log::Error(kSetName, "RTObjectData attribute context ATTRIBUTENoRam errorcode: ", refused);
        return refused;
    }
    if (mValueAddress == nullptr) {
        const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetRTObjectData_h, 52);
        Log::Error(kSetName, "Null ValueAddress Pointer!", status);
        return status;
    }
    return Deserialize<RTObjectData>(*mValueAddress, mVersion, mBuffer, mContext);
}

GetVecRTObjectData::GetVecRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
    : mBuffer(buffer),
      mContext(context),
      mVersion(version),
      mValueAddress(static_cast<std::vector<RTObjectData*>*>(valueAddress)) {
    if (context.mode == kModeWriteDefaults) mValueAddress = &mDefault;
}

ResultCode GetVecRTObjectData::GetData() {
    const ResultCode ok = SEDE_OK(SEDE_GetVecRTObjectData_h);
    if (mValueAddress == nullptr) {
        const ResultCode status = SEDE_ERR(PointerNull, SEDE_GetVecRTObjectData_h);
        Log::Error(kGetVecName, "Null ValueAddress Pointer!", status);
        return status;
    }
    if (!FitsCountField(mValueAddress->size())) {
        Log::Error(kGetVecName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_GetVecRTObjectData_h);
    }
    const auto count = static_cast<std::uint32_t>(mValueAddress->size());
    const std::int64_t written = mBuffer.Put(&count, sizeof count);
    if (written < 0) return written;
    if (written != sizeof count) {
        const ResultCode status = SEDE_ERR(BufferWriteError, SEDE_GetVecRTObjectData_h);
        Log::Error(kGetVecName, "Write Buffer Error!", status);
        return status;
    }
    for (RTObjectData* object : *mValueAddress) {
        const ResultCode status = Serialize<RTObjectData>(object, mVersion, mBuffer, mContext);
        if (status < 0) return status;
    }
    return ok;
}

SetVecRTObjectData::SetVecRTObjectData(void* valueAddress, std::uint32_t version, IBuffer& buffer, Context& context)
    : mValueAddress(static_cast<std::vector<RTObjectData*>*>(valueAddress)),
      mBuffer(buffer),
      mContext(context),
      mVersion(version) {}

// Slots that receive no object stay null; objects already created stay in their slots on failure.
ResultCode SetVecRTObjectData::SetData() {
    const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetVecRTObjectData_h, 53);
    if (mValueAddress == nullptr) {
        const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetVecRTObjectData_h, 57);
        Log::Error(kSetVecName, "SetVecRTObjectData|Null ValueAddress Pointer!", status);
        return status;
    }
    std::uint32_t count = 0;
    const std::int64_t read = mBuffer.Get(&count, sizeof count);
    if (read < 0) return read;
    if (read != sizeof count) {
        const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_SetVecRTObjectData_h, 74);
        Log::Error(kSetVecName, "SetVecRTObjectData|Read Buffer Error!", status);
        return status;
    }
    if (count >= MaxSingleAttributeSize) {
        Log::Error(kSetVecName, "Single Attribute Too Large!");
        return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_SetVecRTObjectData_h, 81);
    }
    if (!Charge(mContext, count, sizeof(RTObjectData*))) {
        Log::Error(kSetVecName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetVecRTObjectData_h);
    }
    const std::optional<ResultCode> result = WithinMemory([&] {
        if (mContext.budget != nullptr) mValueAddress->reserve(count);
        return ReadElements(*mValueAddress, count, ok, [this](RTObjectData*& slot) {
            return Deserialize<RTObjectData>(slot, mVersion, mBuffer, mContext);
        });
    });
    if (!result) {
        Log::Error(kSetVecName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetVecRTObjectData_h);
    }
    return *result;
}

}  // namespace Varnix::PF::Serializer
