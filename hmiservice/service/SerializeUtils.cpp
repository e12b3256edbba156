#include "service/SerializeUtils.h"

#include <memory>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "objectmodel/MemberTypeTable.h"
#include "serializer/AccessorFactory.h"
#include "serializer/ResultWords.h"
#include "JsonConverter.h"
#include "LogMasking.h"
#include "VectorBuffer.h"

namespace Varnix::PF::Serializer {

namespace {

#define ZV_FN_TO_JSON "Varnix::PF::Serializer::VecUintToJsonString"
#define ZV_FN_TO_VOID "Varnix::PF::Serializer::VecUintToVoid"
constexpr std::uint32_t kByteVectorTypeId = 10;

#define ZV_TRACE_INPUT(function, typeName, bytes)                                              \
    do {                                                                                       \
        ZV_LOG(Trace, function, "type:", typeName);                                            \
        ZV_LOG(Trace, function, "input string:\n", Service::MaskedBytesText(typeName, bytes)); \
    } while (false)

// Reads one value of `typeId` from `bytes` into `value`.
ResultCode ReadValue(std::uint32_t version, const std::vector<std::uint8_t>& bytes, std::uint32_t typeId, void* value,
                     std::int32_t mode) {
    Context context;
    context.mode = mode;
    VectorBuffer buffer;
    buffer.m_flat = bytes;
    std::unique_ptr<ISetData> setter(CreateSetData(version, buffer, typeId, value, context));
    return setter->SetData();
}

}  // namespace

std::int64_t VecUintToJsonString(const std::vector<std::uint8_t>& bytes, const std::string& typeName,
                                 std::string& jsonText, std::uint32_t version) {
    const std::uint32_t typeId = GetMemberTypeId(typeName);
    if (typeId == kUnknownMemberTypeId) {
        ZV_LOG(Error, ZV_FN_TO_JSON, "type: ", typeName + " not found in TypeIdUtilityFactory");
        return SEDE_ERR(TypeNotFound, SEDE_SerializeUtils_h);
    }
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeDeSerialString begin", "");
    ZV_TRACE_INPUT(ZV_FN_TO_JSON, typeName, bytes);
    if (typeId == kByteVectorTypeId) {
        const ResultCode code =
            JsonConverter::AttributeSerialString(jsonText, const_cast<std::vector<std::uint8_t>*>(&bytes), typeName)
                .Msg;
        ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeSerialString end", "");
        return code;
    }

    void* value = nullptr;
    const ResultCode made = JsonConverter::AttributeDeSerialString(value, typeName).Msg;
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeDeSerialString end", "");
    if (made < 0) {
        return made;
    }
    // The value is freed on every way out, an exception from a setter included.
    const auto release = [&typeName](void* object) { JsonConverter::DeleteVoidPtr(object, typeName); };
    std::unique_ptr<void, decltype(release)> owner(value, release);

    ZV_LOG(Trace, ZV_FN_TO_JSON, "DeSerialize begin", "");
    const ResultCode status = ReadValue(version, bytes, typeId, value, kModeJson);
    ZV_LOG(Trace, ZV_FN_TO_JSON, "DeSerialize end", "");
    if (status < 0) {
        return status;
    }
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeDeSerialString begin", "");
    ZV_TRACE_INPUT(ZV_FN_TO_JSON, typeName, bytes);
    const ResultCode rendered = JsonConverter::AttributeSerialString(jsonText, value, typeName).Msg;
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeSerialString end", "");
    if (rendered < 0) {
        return rendered;
    }
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::DeleteVoidPtr begin", "");
    ZV_LOG(Trace, ZV_FN_TO_JSON, "type:", typeName);
    void* object = owner.release();
    const ResultCode freed = JsonConverter::DeleteVoidPtr(object, typeName).Msg;
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::DeleteVoidPtr end", "");
    return freed < 0 ? freed : SEDE_OK(SEDE_SerializeUtils_h);
}

std::int64_t VecUintToVoid(void*& value, const std::string& typeName, const std::vector<std::uint8_t>& bytes,
                           std::uint32_t version) {
    if (value != nullptr) {
        ZV_LOG(Error, ZV_FN_TO_VOID, "Point not nullptr!", "");
        return SEDE_ERR(SetDataError, SEDE_SerializeUtils_h);
    }
    const std::uint32_t typeId = GetMemberTypeId(typeName);
    if (typeId == kUnknownMemberTypeId) {
        ZV_LOG(Error, ZV_FN_TO_VOID, "type: ", typeName + " not found in TypeIdUtilityFactory");
        return SEDE_ERR(TypeNotFound, SEDE_SerializeUtils_h);
    }
    if (typeId == kByteVectorTypeId) {
        value = const_cast<std::vector<std::uint8_t>*>(&bytes);
        return SEDE_OK(SEDE_SerializeUtils_h);
    }
    ZV_LOG(Trace, ZV_FN_TO_VOID, "JsonConverter::AttributeDeSerialString begin", "");
    ZV_LOG(Trace, ZV_FN_TO_VOID, "type:", typeName);
    const ResultCode made = JsonConverter::AttributeDeSerialString(value, typeName).Msg;
    ZV_LOG(Trace, ZV_FN_TO_VOID, "JsonConverter::AttributeDeSerialString end", "");
    if (made < 0) {
        return made;
    }
    ZV_LOG(Trace, ZV_FN_TO_VOID, "set member  begin", "");
    const ResultCode status = ReadValue(version, bytes, typeId, value, kModeNormal);
    ZV_LOG(Trace, ZV_FN_TO_VOID, "Serialize end", "");
    return status;
}

std::int64_t FreeVoidValue(void*& value, const std::string& typeName) {
    if (value == nullptr || typeName == "vector<uint8_t>") {
        return SEDE_OK(SEDE_SerializeUtils_h);
    }
    return JsonConverter::DeleteVoidPtr(value, typeName).Msg;
}

}  // namespace Varnix::PF::Serializer
