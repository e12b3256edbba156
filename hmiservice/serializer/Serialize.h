#pragma once
// The object walks: Serialize<T> writes an object member by member in schema order, Deserialize<T>
// reads one back, DeserializeNoRam<T> streams a record's bytes into the context's file. Members newer
// than the peer's project version are neither written nor read (except by DeserializeNoRam, which
// reads every member). The bytes of each member are the business of its accessor.
//
// Instances: the value classes (records that members hold), and the polymorphic roots RTObjectData,
// ServerRequestData (written only) and ServerResponseData (read only), whose leading member names the
// object's actual class.

#include <cstdint>
#include <memory>
#include <string>

#include "objectmodel/AttributeContainer.h"
#include "objectmodel/ClassVersion.h"
#include "objectmodel/DataClasses.h"
#include "objectmodel/MemberAddress.h"
#include "serializer/AccessorFactory.h"
#include "serializer/GrowingRead.h"
#include "serializer/SerializerLog.h"
#include "serializer/WalkPlan.h"
#include "serializer/WalkDeclarations.h"

namespace Varnix::PF::Serializer {

inline constexpr const char* kSerializeName = "Varnix::PF::Serializer::Serialize";
inline constexpr const char* kDeserializeName = "Varnix::PF::Serializer::Deserialize";
inline constexpr const char* kDeserializeNoRamName = "Varnix::PF::Serializer::DeserializeNoRam";

// How a walk finds the class of its object and the address of one of its members.
template <class T>
struct WalkTraits {
    static std::uint32_t ClassId(const T*) { return T::kClassId; }
    static void MemberAddress(T* object, const std::uint32_t& memberId, void*& address) {
        T::GetMemberAddress(object, memberId, address);
    }
};

template <>
struct WalkTraits<RTObjectData> {
    static std::uint32_t ClassId(const RTObjectData* object) { return static_cast<std::uint32_t>(object->Type); }
    static void MemberAddress(RTObjectData* object, const std::uint32_t& memberId, void*& address) {
        GetAttributeAddress(object, memberId, address);
    }
};

template <>
struct WalkTraits<ServerRequestData> {
    static std::uint32_t ClassId(const ServerRequestData* object) {
        return static_cast<std::uint32_t>(object->RequestType);
    }
    static void MemberAddress(ServerRequestData* object, const std::uint32_t& memberId, void*& address) {
        GetRequestMemberAddress(object, memberId, address);
    }
};

template <>
struct WalkTraits<ServerResponseData> {
    static std::uint32_t ClassId(const ServerResponseData* object) { return object->ResponseType; }
    static void MemberAddress(ServerResponseData* object, const std::uint32_t& memberId, void*& address) {
        GetResponseMemberAddress(object, memberId, address);
    }
};

namespace WalkLog {
void ClassRefused(const char* function, std::uint32_t classId, std::uint32_t projectVersion);
void SerializeSkip(const StructMemberData& member, std::uint32_t projectVersion);
void SerializeFailed(std::uint32_t classId, const StructMemberData& member);
void DeserializeSkip(const StructMemberData& member, std::uint32_t projectVersion);
void DeserializeFailed(std::uint32_t classId, const StructMemberData& member);
void DeserializeNoRamFailed(std::uint32_t classId, const StructMemberData& member);
void IteratorNotFound(const char* function, std::uint32_t classId);
}  // namespace WalkLog

template <class T>
ResultCode Serialize(T* value, std::uint32_t projectVersion, IBuffer& buffer, Context& context) {
    if (value == nullptr) return ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_Serialize_h, 77);
    const std::uint32_t classId = WalkTraits<T>::ClassId(value);
    ResultCode status = CheckClassVersionCode(classId, projectVersion);
    if (status < 0) {
        WalkLog::ClassRefused(kSerializeName, classId, projectVersion);
        return status;
    }
    const WalkPlan* plan = FindWalkPlan(classId);
    if (plan == nullptr) {
        Log::ErrorNumber(kSerializeName, "Iterator Not Found! DataType", classId);
        return ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 93);
    }
    for (const PlannedMember& step : plan->members) {
        const StructMemberData& member = *step.member;
        if (member.m_sinceVersion > projectVersion) {
            WalkLog::SerializeSkip(member, projectVersion);
            continue;
        }
        void* address = nullptr;
        WalkTraits<T>::MemberAddress(value, member.m_nameId, address);
        status = step.Write(address, projectVersion, buffer, context);
        if (status < 0) {
            WalkLog::SerializeFailed(classId, member);
            return status;
        }
    }
    return status;
}

// One member of a reader's walk: the class-id members of the polymorphic roots (their readers consumed
// them) and members newer than the peer's version are skipped; `read` moves the member at its address.
// False when it failed; `status` then holds its negative result.
template <class T, class Read>
bool ReadMember(T* object, std::uint32_t classId, const StructMemberData& member, std::uint32_t projectVersion,
                Read&& read, ResultCode& status) {
    const std::uint32_t id = member.m_nameId;
    if (id == 6 || id == 238 || id == 223 || member.m_sinceVersion > projectVersion) {
        if (member.m_sinceVersion > projectVersion) WalkLog::DeserializeSkip(member, projectVersion);
        return true;
    }
    void* address = nullptr;
    WalkTraits<T>::MemberAddress(object, id, address);
    status = read(address);
    if (status >= 0) return true;
    WalkLog::DeserializeFailed(classId, member);
    return false;
}

// The member walk shared by every reader, over the class's plan; the first negative status ends it.
template <class T>
ResultCode ReadMembers(T* object, std::uint32_t classId, const WalkPlan& plan, std::uint32_t projectVersion,
                       IBuffer& buffer, Context& context, ResultCode status) {
    for (const PlannedMember& step : plan.members) {
        const auto read = [&](void* address) { return step.Read(address, projectVersion, buffer, context); };
        if (!ReadMember(object, classId, *step.member, projectVersion, read, status)) break;
    }
    return status;
}

// The same walk driven by a registry iterator from where it stands, with an accessor made per member:
// for callers that hold an iterator.
template <class T>
ResultCode ReadMembers(T* object, std::uint32_t classId, AttributeIterator& member, const AttributeIterator& end,
                       std::uint32_t projectVersion, IBuffer& buffer, Context& context, ResultCode status) {
    for (; !(member == end); member.Next()) {
        const auto read = [&](void* address) {
            const std::unique_ptr<ISetData> setter(
                CreateSetData(projectVersion, buffer, member->m_typeId, address, context));
            return setter->SetData();
        };
        if (!ReadMember(object, classId, *member, projectVersion, read, status)) break;
    }
    return status;
}

// A reader never lets an exhausted allocation escape: it becomes a negative status.
template <class Read>
ResultCode GuardedRead(Read&& read) {
    if (const std::optional<ResultCode> status = WithinMemory(read)) return *status;
    Log::Error(kDeserializeName, "Single Attribute Too Large!");
    return ZV_RESULT_CODE_AT(ERR, SEDE, SingleAttributeTooLarge, SEDE_Serialize_h, 147);
}

// Value classes: fills the existing object in place.
template <class T>
ResultCode Deserialize(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context) {
    const ResultCode ok = ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_Serialize_h, 209);
    if (value == nullptr) return ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_Serialize_h, 240);
    return GuardedRead([&]() -> ResultCode {
        const WalkPlan* plan = FindWalkPlan(T::kClassId);
        if (plan == nullptr) {
            WalkLog::IteratorNotFound(kDeserializeName, T::kClassId);
            return ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 255);
        }
        return ReadMembers(value, T::kClassId, *plan, projectVersion, buffer, context, ok);
    });
}

// Every member is read, whatever its since-version; in file mode the setters stream the bytes into the
// context's file and leave the record alone.
template <class T>
ResultCode DeserializeNoRam(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context) {
    return GuardedRead([&]() -> ResultCode {
        const WalkPlan* plan = FindWalkPlan(T::kClassId);
        if (plan == nullptr) {
            WalkLog::IteratorNotFound(kDeserializeNoRamName, T::kClassId);
            return ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 394);
        }
        ResultCode status = 0;
        for (const PlannedMember& step : plan->members) {
            const StructMemberData& member = *step.member;
            // A null record has no member addresses; file-mode setters never use them anyway.
            void* address = nullptr;
            if (value != nullptr) T::GetMemberAddress(value, member.m_nameId, address);
            status = step.Read(address, projectVersion, buffer, context);
            if (status < 0) {
                WalkLog::DeserializeNoRamFailed(T::kClassId, member);
                return status;
            }
        }
        return status;
    });
}

}  // namespace Varnix::PF::Serializer
