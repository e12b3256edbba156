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
#include <cstring>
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
    static constexpr WalkRoot kRoot = WalkTraits<T>::kRoot;

    MemberFinder(T* object, std::uint32_t classId, const WalkPlan& plan)
        : mObject(object), mPlaced(plan.placed[static_cast<std::size_t>(kRoot)] && Fits(classId)) {}

    void* operator()(const PlannedMember& step) const {
        void* address = nullptr;
        if (!mPlaced) {
            WalkTraits<T>::MemberAddress(mObject, step.nameId, address);
        } else if (const std::int32_t place = step.place[static_cast<std::size_t>(kRoot)]; place != kNoPlace) {
            address = Base() + place;
        }
        return address;
    }

    // Whether the members are found by the plan's places, measured from Base.
    bool Placed() const { return mPlaced; }
    char* Base() const { return reinterpret_cast<char*>(mObject); }

private:
    bool Fits(std::uint32_t classId) const {
        if constexpr (kRoot == WalkRoot::kRecord) {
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

// One fixed-size member's bytes; the sizes of numbers are copied with one move each.
inline void CopyFixed(void* to, const void* from, std::uint32_t bytes) {
    switch (bytes) {
        case 1:
            std::memcpy(to, from, 1);
            break;
        case 2:
            std::memcpy(to, from, 2);
            break;
        case 4:
            std::memcpy(to, from, 4);
            break;
        case 8:
            std::memcpy(to, from, 8);
            break;
        default:
            std::memcpy(to, from, bytes);
    }
}

// The blocks of `run`, between the object at `base` as its walk's root places them and the wire.
[[gnu::always_inline]] inline void WriteRun(const WalkPlan& plan, const FixedRun& run, WalkRoot root, const char* base,
                                            std::uint8_t* wire) {
    const auto index = static_cast<std::size_t>(root);
    const FixedPiece* piece = plan.pieces.data() + run.firstPiece;
    for (const FixedPiece* const end = piece + run.pieces; piece != end; ++piece) {
        CopyFixed(wire, base + piece->place[index], piece->bytes);
        wire += piece->bytes;
    }
}
[[gnu::always_inline]] inline void ReadRun(const WalkPlan& plan, const FixedRun& run, WalkRoot root, char* base,
                                           const std::uint8_t* wire) {
    const auto index = static_cast<std::size_t>(root);
    const FixedPiece* piece = plan.pieces.data() + run.firstPiece;
    for (const FixedPiece* const end = piece + run.pieces; piece != end; ++piece) {
        CopyFixed(base + piece->place[index], wire, piece->bytes);
        wire += piece->bytes;
    }
}

// The plan of the class of an object about to be written for a peer of projectVersion, checked as Serialize
// checks it: null when the class cannot be written, the failure then in `status` and logged; otherwise
// `status` holds the class's verdict.
template <class T>
const WalkPlan* WritablePlan(std::uint32_t classId, std::uint32_t projectVersion, ResultCode& status) {
    const WalkPlan* plan = PlanOf<T>(classId);
    status = CheckVersion(plan, classId, projectVersion);
    if (status < 0) {
        WalkLog::ClassRefused(kSerializeName, classId, projectVersion);
        return nullptr;
    }
    if (plan == nullptr) {
        Log::ErrorNumber(kSerializeName, "Iterator Not Found! DataType", classId);
        status = ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 93);
    }
    return plan;
}

// Writes the members of `object` over its class's plan, starting from `status`; the first negative status
// ends the walk.
template <class T>
ResultCode WriteMembers(T* object, std::uint32_t classId, const WalkPlan& plan, std::uint32_t projectVersion,
                        IBuffer& buffer, Context& context, ResultCode status) {
    const MemberFinder<T> find(object, classId, plan);
    const bool runs = find.Placed() && context.mode != kModeWriteDefaults;
    const PlannedMember* const end = plan.members.data() + plan.members.size();
    for (const PlannedMember* step = plan.members.data(); step != end;) {
        if (runs && step->run.Serves(find.kRoot, projectVersion)) {
            if (std::uint8_t* wire = buffer.Free(step->run.bytes)) {
                WriteRun(plan, step->run, find.kRoot, find.Base(), wire);
                buffer.Commit(step->run.bytes);
                status = step->run.written;
                step += step->run.length;
                continue;
            }
        }
        if (step->sinceVersion > projectVersion) {
            WalkLog::SerializeSkip(*step->member, projectVersion);
        } else if ((status = step->Write(find(*step), projectVersion, buffer, context)) < 0) {
            WalkLog::SerializeFailed(classId, *step->member);
            return status;
        }
        ++step;
    }
    return status;
}

template <class T>
ResultCode Serialize(T* value, std::uint32_t projectVersion, IBuffer& buffer, Context& context) {
    if (value == nullptr) return ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_Serialize_h, 77);
    const std::uint32_t classId = WalkTraits<T>::ClassId(value);
    ResultCode status = 0;
    const WalkPlan* plan = WritablePlan<T>(classId, projectVersion, status);
    if (plan == nullptr) return status;
    return WriteMembers(value, classId, *plan, projectVersion, buffer, context, status);
}

// Members a reader passes by: the class-id members of the polymorphic roots (their readers consumed them)
// and members newer than the peer's version.
inline bool ReaderSkips(std::uint32_t nameId, std::uint32_t sinceVersion, const StructMemberData& member,
                        std::uint32_t projectVersion) {
    if (sinceVersion > projectVersion) {
        WalkLog::DeserializeSkip(member, projectVersion);
        return true;
    }
    return IsClassIdMember(nameId);
}

// The member walk shared by every reader, over the class's plan; the first negative status ends it.
template <class T>
ResultCode ReadMembers(T* object, std::uint32_t classId, const WalkPlan& plan, std::uint32_t projectVersion,
                       IBuffer& buffer, Context& context, ResultCode status) {
    const MemberFinder<T> find(object, classId, plan);
    const bool runs = find.Placed() && context.mode != kModeNoRam;
    const PlannedMember* const end = plan.members.data() + plan.members.size();
    for (const PlannedMember* step = plan.members.data(); step != end;) {
        if (runs && step->run.Serves(find.kRoot, projectVersion)) {
            if (const std::uint8_t* wire = buffer.Unread(step->run.bytes)) {
                ReadRun(plan, step->run, find.kRoot, find.Base(), wire);
                buffer.Take(step->run.bytes);
                status = step->run.read;
                step += step->run.length;
                continue;
            }
        }
        if (!ReaderSkips(step->nameId, step->sinceVersion, *step->member, projectVersion) &&
            (status = step->Read(find(*step), projectVersion, buffer, context)) < 0) {
            WalkLog::DeserializeFailed(classId, *step->member);
            return status;
        }
        ++step;
    }
    return status;
}

// The same walk driven by a registry iterator from where it stands, with an accessor made per member:
// for callers that hold an iterator.
template <class T>
ResultCode ReadMembers(T* object, std::uint32_t classId, AttributeIterator& member, const AttributeIterator& end,
                       std::uint32_t projectVersion, IBuffer& buffer, Context& context, ResultCode status) {
    for (; !(member == end); member.Next()) {
        if (ReaderSkips(member->m_nameId, member->m_sinceVersion, *member, projectVersion)) continue;
        void* address = nullptr;
        WalkTraits<T>::MemberAddress(object, member->m_nameId, address);
        const std::unique_ptr<ISetData> setter(
            CreateSetData(projectVersion, buffer, member->m_typeId, address, context));
        if ((status = setter->SetData()) < 0) {
            WalkLog::DeserializeFailed(classId, *member);
            break;
        }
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

// Fills an existing value record over its class's plan `plan` (PlanOf<T>), as Deserialize does once it has
// an object: what a vector of records does for each element with the plan it found once.
template <class T>
ResultCode ReadRecord(T* value, const WalkPlan* plan, std::uint32_t projectVersion, IBuffer& buffer, Context& context) {
    return GuardedRead([&]() -> ResultCode {
        if (plan == nullptr) {
            WalkLog::IteratorNotFound(kDeserializeName, T::kClassId);
            return ZV_RESULT_CODE_AT(ERR, SEDE, IteratorNotFound, SEDE_Serialize_h, 255);
        }
        return ReadMembers(value, T::kClassId, *plan, projectVersion, buffer, context,
                           ZV_RESULT_CODE_AT(SUCCESS, SEDE, OK, SEDE_Serialize_h, 209));
    });
}

// Value classes: fills the existing object in place.
template <class T>
ResultCode Deserialize(T*& value, std::uint32_t projectVersion, IBuffer& buffer, Context& context) {
    if (value == nullptr) return ZV_RESULT_CODE_AT(ERR, SEDE, PointerNull, SEDE_Serialize_h, 240);
    return ReadRecord(value, PlanOf<T>(T::kClassId), projectVersion, buffer, context);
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
