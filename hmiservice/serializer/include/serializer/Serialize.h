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
#include "objectmodel/DataClassList.h"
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
    static constexpr WalkRoot kRoot = WalkRoot::kRecord;
    static std::uint32_t ClassId(const T*) { return T::kClassId; }
    static void MemberAddress(T* object, const std::uint32_t& memberId, void*& address) {
        T::GetMemberAddress(object, memberId, address);
    }
};

template <>
struct WalkTraits<RTObjectData> {
    static constexpr WalkRoot kRoot = WalkRoot::kObject;
    static std::uint32_t ClassId(const RTObjectData* object) { return static_cast<std::uint32_t>(object->Type); }
    static void MemberAddress(RTObjectData* object, const std::uint32_t& memberId, void*& address) {
        GetAttributeAddress(object, memberId, address);
    }
};

template <>
struct WalkTraits<ServerRequestData> {
    static constexpr WalkRoot kRoot = WalkRoot::kRequest;
    static std::uint32_t ClassId(const ServerRequestData* object) {
        return static_cast<std::uint32_t>(object->RequestType);
    }
    static void MemberAddress(ServerRequestData* object, const std::uint32_t& memberId, void*& address) {
        GetRequestMemberAddress(object, memberId, address);
    }
};

template <>
struct WalkTraits<ServerResponseData> {
    static constexpr WalkRoot kRoot = WalkRoot::kResponse;
    static std::uint32_t ClassId(const ServerResponseData* object) { return object->ResponseType; }
    static void MemberAddress(ServerResponseData* object, const std::uint32_t& memberId, void*& address) {
        GetResponseMemberAddress(object, memberId, address);
    }
};

template <class T>
inline constexpr bool kIsDataClass = false;
#define ZV_MARK_DATA_CLASS(type) \
    template <>                  \
    inline constexpr bool kIsDataClass<type> = true;
ZV_FOR_EACH_DATA_CLASS(ZV_MARK_DATA_CLASS)
#undef ZV_MARK_DATA_CLASS

// Finds the members of one object walked over `plan`: by the places the plan took from an object of
// the class where they fit this object (a data class of the plan's class id, or a root object whose
// class-id member names it), otherwise by asking the lookup of the walk's root for every member.
template <class T>
class MemberFinder {
public:
    MemberFinder(T* object, std::uint32_t classId, const WalkPlan& plan)
        : mObject(object), mPlaced(plan.placed[static_cast<std::size_t>(WalkTraits<T>::kRoot)] && Fits(classId)) {}

    void* operator()(const PlannedMember& step) const {
        void* address = nullptr;
        if (!mPlaced) {
            WalkTraits<T>::MemberAddress(mObject, step.nameId, address);
        } else if (const std::int32_t place = step.place[static_cast<std::size_t>(WalkTraits<T>::kRoot)];
                   place != kNoPlace) {
            address = reinterpret_cast<char*>(mObject) + place;
        }
        return address;
    }

private:
    bool Fits(std::uint32_t classId) const {
        if constexpr (WalkTraits<T>::kRoot == WalkRoot::kRecord) {
            return kIsDataClass<T> && classId == T::kClassId;
        } else {
            return WalkTraits<T>::ClassId(mObject) == classId;
        }
    }

    T* mObject;
    bool mPlaced;
};

// The plan of the class that a walk's root names: for a value class, found once and kept with the walks
// of that class.
template <class T>
const WalkPlan* PlanOf(std::uint32_t classId) {
    if constexpr (WalkTraits<T>::kRoot == WalkRoot::kRecord) {
        static const WalkPlan* const plan = FindWalkPlan(T::kClassId);
        return plan;
    } else {
        return FindWalkPlan(classId);
    }
}

// The class's verdict on the peer's project version, from its plan where it has one.
inline ResultCode CheckVersion(const WalkPlan* plan, std::uint32_t classId, std::uint32_t projectVersion) {
    return plan != nullptr ? plan->CheckVersion(projectVersion) : CheckClassVersionCode(classId, projectVersion);
}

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
    const WalkPlan* plan = PlanOf<T>(classId);
    ResultCode status = CheckVersion(plan, classId, projectVersion);
    if (status < 0) {
        WalkLog::ClassRefused(kSerializeName, classId, projectVersion);
        return status;
    }
    if (plan == nullptr) {
        Log::ErrorNumber(kSerializeName, "Iterator Not Found! DataType", classId);
        return ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 93);
    }
    const MemberFinder<T> find(value, classId, *plan);
    for (const PlannedMember& step : plan->members) {
        if (step.sinceVersion > projectVersion) {
            WalkLog::SerializeSkip(*step.member, projectVersion);
            continue;
        }
        status = step.Write(find(step), projectVersion, buffer, context);
        if (status < 0) {
            WalkLog::SerializeFailed(classId, *step.member);
            return status;
        }
    }
    return status;
}

// One member of a reader's walk: the class-id members of the polymorphic roots (their readers consumed
// them) and members newer than the peer's version are skipped; `read` moves the member at the address
// that `locate` gives. False when it failed; `status` then holds its negative result.
template <class Locate, class Read>
bool ReadMember(std::uint32_t classId, const StructMemberData& member, std::uint32_t projectVersion, Locate&& locate,
                Read&& read, ResultCode& status) {
    const std::uint32_t id = member.m_nameId;
    if (id == 6 || id == 238 || id == 223 || member.m_sinceVersion > projectVersion) {
        if (member.m_sinceVersion > projectVersion) WalkLog::DeserializeSkip(member, projectVersion);
        return true;
    }
    status = read(locate());
    if (status >= 0) return true;
    WalkLog::DeserializeFailed(classId, member);
    return false;
}

// The member walk shared by every reader, over the class's plan; the first negative status ends it.
template <class T>
ResultCode ReadMembers(T* object, std::uint32_t classId, const WalkPlan& plan, std::uint32_t projectVersion,
                       IBuffer& buffer, Context& context, ResultCode status) {
    const MemberFinder<T> find(object, classId, plan);
    for (const PlannedMember& step : plan.members) {
        const auto locate = [&] { return find(step); };
        const auto read = [&](void* address) { return step.Read(address, projectVersion, buffer, context); };
        if (!ReadMember(classId, *step.member, projectVersion, locate, read, status)) break;
    }
    return status;
}

// The same walk driven by a registry iterator from where it stands, with an accessor made per member:
// for callers that hold an iterator.
template <class T>
ResultCode ReadMembers(T* object, std::uint32_t classId, AttributeIterator& member, const AttributeIterator& end,
                       std::uint32_t projectVersion, IBuffer& buffer, Context& context, ResultCode status) {
    for (; !(member == end); member.Next()) {
        const auto locate = [&] {
            void* address = nullptr;
            WalkTraits<T>::MemberAddress(object, member->m_nameId, address);
            return address;
        };
        const auto read = [&](void* address) {
            const std::unique_ptr<ISetData> setter(
                CreateSetData(projectVersion, buffer, member->m_typeId, address, context));
            return setter->SetData();
        };
        if (!ReadMember(classId, *member, projectVersion, locate, read, status)) break;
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
        const WalkPlan* plan = PlanOf<T>(T::kClassId);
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
        const WalkPlan* plan = PlanOf<T>(T::kClassId);
        if (plan == nullptr) {
            WalkLog::IteratorNotFound(kDeserializeNoRamName, T::kClassId);
            return ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 394);
        }
        ResultCode status = 0;
        const MemberFinder<T> find(value, T::kClassId, *plan);
        for (const PlannedMember& step : plan->members) {
            // A null record has no member addresses; file-mode setters never use them anyway.
            status = step.Read(value != nullptr ? find(step) : nullptr, projectVersion, buffer, context);
            if (status < 0) {
                WalkLog::DeserializeNoRamFailed(T::kClassId, *step.member);
                return status;
            }
        }
        return status;
    });
}

}  // namespace Varnix::PF::Serializer
