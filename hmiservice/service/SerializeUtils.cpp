/*
 * Turns encoded attribute bytes into JSON text or into a value behind a void pointer, both by way
 * of the type's id. ToJsonText serves the rendering and the check-only entry: it makes a temporary
 * value, lets ReadValue fill it and then renders or checks it, stopping at the first negative
 * code. VecUintToVoid instead makes a value that outlives the call and is given back through
 * FreeVoidValue with the same type name. Byte vectors skip decoding on both paths, because the
 * bytes themselves serve as the value.
 */
#include "service/SerializeUtils.h"

#include <memory>

#include "common/LogStatement.h"
#include "common/ResultCode.h"
#include "objectmodel/MemberTypeTable.h"
#include "serializer/AccessorTable.h"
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

// Reads one value of `typeId` from `bytes` into `value`, with the member's setter made on the stack.
ResultCode ReadValue(std::uint32_t version, const std::vector<std::uint8_t>& bytes, std::uint32_t typeId, void* value,
                     std::int32_t mode) {
    // Context and buffer live only for this one read, and the buffer is lent the caller's bytes.
    // Types with an accessor family go through its runSetter; the others get a setter from
    // CreateSetData, which the unique_ptr frees after its single SetData call, also when that call
    // throws.
    Context context;
    context.mode = mode;
    VectorBuffer buffer;
    buffer.Lend(bytes);
    if (const AccessorFamilyEntry* family = FindAccessorFamily(typeId)) {
        return family->runSetter(value, version, buffer, context);
    }
    return std::unique_ptr<ISetData>(CreateSetData(version, buffer, typeId, value, context))->SetData();
}

std::int64_t ToJsonText(const std::vector<std::uint8_t>& bytes, const std::string& typeName, std::string* jsonText,
                        std::uint32_t version) {
    JsonConverter::TemporaryValue value(typeName);  // its kind knows the name's type id
    if (value.MemberTypeId() == kUnknownMemberTypeId) {
        ZV_LOG(Error, ZV_FN_TO_JSON, "type: ", typeName, " not found in TypeIdUtilityFactory");
        return SEDE_ERR(TypeNotFound, SEDE_SerializeUtils_h);
    }
    const std::uint32_t typeId = value.MemberTypeId();
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeDeSerialString begin", "");
    ZV_TRACE_INPUT(ZV_FN_TO_JSON, typeName, bytes);
    // The input vector is passed on as the value itself, without a copy or a decoding step. The
    // const_cast is needed because the converter takes a plain void pointer. A null jsonText
    // selects the check, which produces no text, here as in the general path below.
    if (typeId == kByteVectorTypeId) {
        void* const raw = const_cast<std::vector<std::uint8_t>*>(&bytes);
        const ResultCode code = (jsonText != nullptr ? JsonConverter::AttributeSerialString(*jsonText, raw, typeName)
                                                     : JsonConverter::CheckAttributeSerialString(raw, typeName))
                                    .Msg;
        ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeSerialString end", "");
        return code;
    }

    // The value is the temporary made above: it is read as a value made by name would be, its text is made or
    // only checked, and it is freed on every way out, an exception from a setter included. Each step logs its
    // trace lines as it did when values were made and freed by name, so that a trace of a read reads as it
    // always did.
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeDeSerialString end", "");
    // A value that could not be made has nothing to read into, so its own code is returned before
    // ReadValue touches it.
    if (value.Made() < 0) {
        return value.Made();
    }

    ZV_LOG(Trace, ZV_FN_TO_JSON, "DeSerialize begin", "");
    const ResultCode status = ReadValue(version, bytes, typeId, value.Get(), kModeJson);
    ZV_LOG(Trace, ZV_FN_TO_JSON, "DeSerialize end", "");
    if (status < 0) {
        return status;
    }
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeDeSerialString begin", "");
    ZV_TRACE_INPUT(ZV_FN_TO_JSON, typeName, bytes);
    // The value must be filled by now: rendering and checking both work on what ReadValue stored
    // in the temporary.
    const ResultCode rendered = jsonText != nullptr ? value.SerialString(*jsonText) : value.CheckSerialString();
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::AttributeSerialString end", "");
    if (rendered < 0) {
        return rendered;
    }
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::DeleteVoidPtr begin", "");
    ZV_LOG(Trace, ZV_FN_TO_JSON, "type:", typeName);
    // The temporary is freed as the function returns, after the line that reports it.
    ZV_LOG(Trace, ZV_FN_TO_JSON, "JsonConverter::DeleteVoidPtr end", "");
    // Codes of the read and the rendering that are not negative are not handed on; success is
    // reported with this one code.
    return SEDE_OK(SEDE_SerializeUtils_h);
}
}  // namespace
std::int64_t VecUintToVoid(void*& value, const std::string& typeName, const std::vector<std::uint8_t>& bytes,
                           std::uint32_t version) {
    // The pointer must come in as null, since overwriting it would lose whatever value it still
    // refers to.
    if (value != nullptr) {
        ZV_LOG(Error, ZV_FN_TO_VOID, "Point not nullptr!", "");
        return SEDE_ERR(SetDataError, SEDE_SerializeUtils_h);
    }
    const std::uint32_t typeId = GetMemberTypeId(typeName);
    if (typeId == kUnknownMemberTypeId) {
        ZV_LOG(Error, ZV_FN_TO_VOID, "type: ", typeName, " not found in TypeIdUtilityFactory");
        return SEDE_ERR(TypeNotFound, SEDE_SerializeUtils_h);
    }
    if (typeId == kByteVectorTypeId) {
        // No value is made here: the pointer refers to the caller's own vector, so it is valid
        // only as long as that vector lives, and writing through it would change the input.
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
    // When the read fails, the value made above is not freed here. It stays in the caller's
    // pointer and still has to go through FreeVoidValue.
    const ResultCode status = ReadValue(version, bytes, typeId, value, kModeNormal);
    ZV_LOG(Trace, ZV_FN_TO_VOID, "Serialize end", "");
    return status;
}

std::int64_t FreeVoidValue(void*& value, const std::string& typeName) {
    // A byte vector was only borrowed from the caller, so freeing it here would destroy a vector
    // owned elsewhere. The pointer is left as it is, and it must be set to null before
    // VecUintToVoid accepts it again.
    if (value == nullptr || typeName == "vector<uint8_t>") {
        return SEDE_OK(SEDE_SerializeUtils_h);
    }
    return JsonConverter::DeleteVoidPtr(value, typeName).Msg;
}

std::int64_t VecUintToJsonString(const std::vector<std::uint8_t>& bytes, const std::string& typeName,
                                 std::string& jsonText, std::uint32_t version) {
    return ToJsonText(bytes, typeName, &jsonText, version);
}

std::int64_t CheckVecUintToJsonString(const std::vector<std::uint8_t>& bytes, const std::string& typeName,
                                      std::uint32_t version) {
    return ToJsonText(bytes, typeName, nullptr, version);
}

}  // namespace Varnix::PF::Serializer
