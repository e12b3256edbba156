// The walks of the polymorphic roots, the readers that create their object from the class id at the
// head of its image, and the log lines the walks share.

#include <algorithm>

#include "objectmodel/DataClassList.h"
#include "objectmodel/ObjectFactories.h"
#include "serializer/ReadBudget.h"
#include "serializer/Serialize.h"

namespace Varnix::PF::Serializer {
namespace {

// What a created object is charged to a read's budget: the size of the largest class.
#define ZV_SIZE_OF(type) sizeof(type),
constexpr std::size_t kLargestObject = std::max({ZV_FOR_EACH_DATA_CLASS(ZV_SIZE_OF)});
#undef ZV_SIZE_OF

// Charges one created object to the read's budget.
ResultCode ChargeObject(const Context& context) {
    if (Charge(context, 1, kLargestObject)) return ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_Serialize_h, 23);
    Log::Error(kDeserializeName, "Single Attribute Too Large!");
    return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_Serialize_h, 25);
}

// The class id that leads a polymorphic image. A read that delivers fewer than 4 bytes is a read
// error: the id it would leave behind is not what the peer sent.
ResultCode ReadClassId(IBuffer& buffer, std::uint32_t& classId) {
    const std::int64_t read = buffer.Get(&classId, sizeof classId);
    if (read < 0) return read;
    if (read != sizeof classId) {
        Log::Error(kDeserializeName, "Read Buffer Error!");
        return ZV_RESULT_CODE_AT(ERR, SEDE, BufferReadError, SEDE_Serialize_h, 35);
    }
    return ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_Serialize_h, 37);
}

void LogNoClassForId(std::uint32_t classId) {
    Log::Composed(Log::kError, kDeserializeName,
                  [&] { return "data Type: " + std::to_string(classId) + " not Found!"; });
}

// Reads a polymorphic image: its class id, checked against the peer's version and the read's budget,
// then an object of that class made by `create` (aside, so no stream is ever read into an object of
// another class) and stored in `slot`, then its members. `read` is told of the object once its
// members were read, whatever their outcome.
template <class Root, class Create, class Read>
ResultCode ReadPolymorphic(Root*& slot, std::uint32_t projectVersion, IBuffer& buffer, Context& context,
                           Create&& create, Read&& read) {
    return GuardedRead([&]() -> ResultCode {
        std::uint32_t classId = 0;
        if (const ResultCode head = ReadClassId(buffer, classId); head < 0) return head;
        const WalkPlan* plan = FindWalkPlan(classId);
        const ResultCode check = CheckVersion(plan, classId, projectVersion);
        if (check < 0) {
            WalkLog::ClassRefused(kDeserializeName, classId, projectVersion);
            return check;
        }
        if (const ResultCode charged = ChargeObject(context); charged < 0) return charged;
        Root* created = nullptr;
        create(created, classId);
        if (created == nullptr) {
            LogNoClassForId(classId);
            return ZV_RESULT_CODE_AT(ERR, SEDE, TypeNotFound, SEDE_Serialize_h, 232);
        }
        slot = created;
        ResultCode status = check;
        if (plan == nullptr) {
            WalkLog::IteratorNotFound(kDeserializeName, classId);
            status = ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 255);
        } else {
            status = ReadMembers(created, classId, *plan, projectVersion, buffer, context, status);
        }
        read(*created, classId);
        return status;
    });
}

}  // namespace

template <>
ResultCode Deserialize<RTObjectData>(RTObjectData*& slot, std::uint32_t projectVersion, IBuffer& buffer,
                                     Context& context) {
    return ReadPolymorphic(
        slot, projectVersion, buffer, context, &CreateObjectDataByClassId,
        [](const RTObjectData& created, std::uint32_t classId) {
            if (classId == SessionData::kClassId) return;
            Log::Composed(Log::kTrace, kDeserializeName, [&] {
                return "RTObjectData Create Address: " + std::to_string(reinterpret_cast<std::intptr_t>(&created)) +
                       " Name :" + created.Name;
            });
        });
}

template <>
ResultCode Deserialize<ServerResponseData>(ServerResponseData*& response, std::uint32_t projectVersion, IBuffer& buffer,
                                           Context& context) {
    return ReadPolymorphic(response, projectVersion, buffer, context, &CreateResponseDataByKind,
                           [](const ServerResponseData&, std::uint32_t) {});
}

template ResultCode Serialize<RTObjectData>(RTObjectData*, std::uint32_t, IBuffer&, Context&);
template ResultCode Serialize<ServerRequestData>(ServerRequestData*, std::uint32_t, IBuffer&, Context&);
template ResultCode Serialize<ServerResponseData>(ServerResponseData*, std::uint32_t, IBuffer&, Context&);

namespace WalkLog {

void ClassRefused(const char* function, std::uint32_t classId, std::uint32_t projectVersion) {
    Log::Composed(Log::kError, function, [&] {
        return "typeid:  " + std::to_string(classId) + "  projectVersion: " + std::to_string(projectVersion) +
               " not match or not found";
    });
}

void SerializeSkip(const StructMemberData& member, std::uint32_t projectVersion) {
    Log::Composed(Log::kDebug, kSerializeName, [&] {
        return "NameId " + std::to_string(member.m_nameId) + " TypeId: " + std::to_string(member.m_typeId) +
               " Serialize Skip ";
    });
    Log::Composed(Log::kDebug, kSerializeName, [&] {
        return "NameId Version: " + std::to_string(member.m_sinceVersion) +
               " project Version: " + std::to_string(projectVersion);
    });
}

void SerializeFailed(std::uint32_t classId, const StructMemberData& member) {
    Log::Error(kSerializeName, "Getdata Error!");
    Log::ErrorNumber(kSerializeName, "data Type ", classId);
    Log::Composed(Log::kError, kSerializeName, [&] {
        return "iterator Name " + member.m_name + " iterator NameId " + std::to_string(member.m_nameId);
    });
}

void DeserializeSkip(const StructMemberData& member, std::uint32_t projectVersion) {
    Log::Composed(Log::kDebug, kDeserializeName, [&] {
        return "NameId " + std::to_string(member.m_nameId) + "TypeId: " + std::to_string(member.m_typeId) +
               " DeSerialize Skip ";
    });
    Log::Composed(Log::kDebug, kDeserializeName, [&] {
        return "NameId Version: " + std::to_string(member.m_sinceVersion) +
               "project Version: " + std::to_string(projectVersion);
    });
}

void DeserializeFailed(std::uint32_t classId, const StructMemberData& member) {
    Log::Error(kDeserializeName, "Setdata Error!");
    Log::ErrorNumber(kDeserializeName, "data Type ", classId);
    Log::Composed(Log::kError, kDeserializeName, [&] {
        return "iterator Name: " + member.m_name + " iterator NameId :" + std::to_string(member.m_nameId) +
               " Iterator TypeId:" + std::to_string(member.m_typeId);
    });
}

void DeserializeNoRamFailed(std::uint32_t classId, const StructMemberData& member) {
    Log::Error(kDeserializeNoRamName, "Setdata Error!");
    Log::ErrorNumber(kDeserializeNoRamName, "data Type ", classId);
    Log::Composed(Log::kError, kDeserializeNoRamName, [&] {
        return "iterator Name: " + member.m_name + "iterator NameId :" + std::to_string(member.m_nameId);
    });
}

void IteratorNotFound(const char* function, std::uint32_t classId) {
    Log::Composed(Log::kError, function, [&] { return "Iterator Not Found! DataType: " + std::to_string(classId); });
}

}  // namespace WalkLog
}  // namespace Varnix::PF::Serializer
