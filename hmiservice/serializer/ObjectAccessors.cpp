/*
 * Writes and reads members that hold runtime objects by pointer, alone or in a vector. The codecs
 * deal with the member's address, the mode and the vector's 32-bit count, and leave each object's
 * image to Serialize and Deserialize. On reading, the vector's pointers are charged to the budget
 * here, while Deserialize charges for each object it creates.
 */
#include "ObjectAccessors.h"

#include <vector>

#include "AccessorLimits.h"
#include "objectmodel/DataClasses.h"
#include "serializer/GrowingRead.h"
#include "serializer/ReadBudget.h"
#include "serializer/SerializerLog.h"
#include "VectorAccessors.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer {
namespace {
// Log lines carry these accessor names, not those of the codec functions below that write them.
constexpr const char* kGetName = "Varnix::PF::Serializer::GetRTObjectData::GetData";
constexpr const char* kSetName = "Varnix::PF::Serializer::SetRTObjectData::SetData";
constexpr const char* kGetVecName = "Varnix::PF::Serializer::GetVecRTObjectData::GetData";
constexpr const char* kSetVecName = "Varnix::PF::Serializer::SetVecRTObjectData::SetData";
}  // namespace

// A null object pointer is reported by the nested walk.
ResultCode ObjectCodec::Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
    if (address == nullptr) {
        const ResultCode status = SEDE_ERR(PointerNull, SEDE_GetRTObjectData_cpp);
        Log::Error(kGetName, "Null ValueAddress Pointer! ret:", status);
        return status;
    }
    // The address is that of the pointer member, so one dereference yields the object. Defaults
    // mode gets no substitute here, unlike in the vector codec, and still needs a real address.
    return Serialize<RTObjectData>(*static_cast<RTObjectData**>(address), version, buffer, context);
}

// A runtime object is never streamed into a file.
ResultCode ObjectCodec::Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
    // The refusal comes before the address check and before any read, so the stream stays at the
    // start of the member.
    if (context.mode == kModeNoRam) {
        const ResultCode refused = ZV_RESULT_CODE_AT(ERR, SEDE, RTObjectNoSetNORAMFLAG, SEDE_SetRTObjectData_h, 42);
        Log::Error(kSetName, "RTObjectData attribute context ATTRIBUTENoRam errorcode: ", refused);
        return refused;
    }
    if (address == nullptr) {
        const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetRTObjectData_h, 52);
        Log::Error(kSetName, "Null ValueAddress Pointer!", status);
        return status;
    }
    // The slot goes in by reference. Deserialize stores the new object there before reading its
    // members, so a read that stops part way still leaves the holder a pointer to free.
    return Deserialize<RTObjectData>(*static_cast<RTObjectData**>(address), version, buffer, context);
}

ResultCode ObjectVectorCodec::Write(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
    const ResultCode ok = SEDE_OK(SEDE_GetVecRTObjectData_h);
    std::vector<RTObjectData*> none;
    const auto* objects =
        context.mode == kModeWriteDefaults ? &none : static_cast<const std::vector<RTObjectData*>*>(address);
    if (objects == nullptr) {
        const ResultCode status = SEDE_ERR(PointerNull, SEDE_GetVecRTObjectData_h);
        Log::Error(kGetVecName, "Null ValueAddress Pointer!", status);
        return status;
    }
    if (!FitsCountField(objects->size())) {
        Log::Error(kGetVecName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_GetVecRTObjectData_h);
    }
    const auto count = static_cast<std::uint32_t>(objects->size());
    const std::int64_t written = buffer.Put(&count, sizeof count);
    if (written < 0) return written;
    if (written != sizeof count) {
        const ResultCode status = SEDE_ERR(BufferWriteError, SEDE_GetVecRTObjectData_h);
        Log::Error(kGetVecName, "Write Buffer Error!", status);
        return status;
    }
    for (RTObjectData* object : *objects) {
        const ResultCode status = Serialize<RTObjectData>(object, version, buffer, context);
        // The full count was sent before the loop, so an early return leaves the stream with fewer
        // complete images than it announces.
        if (status < 0) return status;
    }
    return ok;
}

// Slots that receive no object stay null; objects already created stay in their slots on failure.
ResultCode ObjectVectorCodec::Read(void* address, std::uint32_t version, IBuffer& buffer, Context& context) {
    const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_SetVecRTObjectData_h, 53);
    auto* objects = static_cast<std::vector<RTObjectData*>*>(address);
    if (objects == nullptr) {
        const ResultCode status = ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_SetVecRTObjectData_h, 57);
        Log::Error(kSetVecName, "SetVecRTObjectData|Null ValueAddress Pointer!", status);
        return status;
    }
    std::uint32_t count = 0;
    const std::int64_t read = buffer.Get(&count, sizeof count);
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
    // Covers the pointers alone: a count of 10 charges ten pointers here, and each object is
    // charged later, just before it is created.
    if (!Charge(context, count, sizeof(RTObjectData*))) {
        Log::Error(kSetVecName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetVecRTObjectData_h);
    }
    const std::optional<ResultCode> result = WithinMemory([&] {
        // Must follow the charge above: room is set aside up front only when a budget has accepted
        // the count. Without a budget the count is bounded by the limit alone, and nothing is
        // reserved on its word.
        if (context.budget != nullptr) objects->reserve(count);
        return ReadElements(*objects, count, ok, [&](RTObjectData*& slot) {
            return Deserialize<RTObjectData>(slot, version, buffer, context);
        });
    });
    // An empty result means the lambda gave no answer; it is reported with the same error as a
    // count that is too large.
    if (!result) {
        Log::Error(kSetVecName, "Single Attribute Too Large!");
        return SEDE_ERR(SingleAttributeTooLarge, SEDE_SetVecRTObjectData_h);
    }
    return *result;
}

}  // namespace Varnix::PF::Serializer
