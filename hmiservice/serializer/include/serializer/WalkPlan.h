#pragma once
// The walk plan of a class: its members in wire order, each with the accessor family that moves it,
// found once in the registries and kept for the life of the process. The walks run plans instead of
// looking members, chains and accessor factories up again for every object.

#include <array>
#include <cstdint>
#include <vector>

#include "objectmodel/StructTypeData.h"
#include "serializer/AccessorTable.h"

namespace Varnix::PF::Serializer {

// The ways into an object that a walk takes: its own class's member lookup (a value record), or the
// lookup of one of the polymorphic roots, which chooses the class by the object's class-id member.
enum class WalkRoot : std::uint8_t { kRecord, kObject, kRequest, kResponse };
inline constexpr std::size_t kWalkRoots = 4;

// A member's place in an object: its distance in bytes from the address through which the object is
// walked, or kNoPlace where the lookup gives the member no address.
inline constexpr std::int32_t kNoPlace = INT32_MIN;

struct PlannedMember {
    const StructMemberData* member;     // the registry's record, never freed
    const AccessorFamilyEntry* family;  // null when no family serves the member's type id
    std::uint32_t nameId;               // the record's member id and since-version, kept at hand
    std::uint32_t sinceVersion;
    std::array<std::int32_t, kWalkRoots> place;  // by root, where the plan has places for that root
    GetDataRun write;                            // the family's runs, null with the family
    SetDataRun read;

    ResultCode Write(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const {
        return write != nullptr ? write(address, projectVersion, buffer, context)
                                : WriteUnserved(address, projectVersion, buffer, context);
    }
    ResultCode Read(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const {
        return read != nullptr ? read(address, projectVersion, buffer, context)
                               : ReadUnserved(address, projectVersion, buffer, context);
    }

private:
    // A member type that no family serves goes to the factories, which answer it as they always have.
    ResultCode WriteUnserved(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const;
    ResultCode ReadUnserved(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const;
};

struct WalkPlan {
    std::vector<PlannedMember> members;  // what the registry's iterator visits, in its order
    // Per root, whether the members' places were taken from an object of the class: true for every
    // data class through its own lookup, and through the lookup of the root it derives from.
    std::array<bool, kWalkRoots> placed{};
    // The class's verdict on a peer's project version, as CheckClassVersionCode gives it: `fits` from
    // `classSince` on, `tooOld` below it.
    std::uint32_t classSince = 0;
    ResultCode fits = 0;
    ResultCode tooOld = 0;

    ResultCode CheckVersion(std::uint32_t projectVersion) const { return projectVersion < classSince ? tooOld : fits; }
};

// The plan of a class of the process registry, or null where its iterator stands at the end at once
// (an unknown class id, or a class without members to start on). The plans are made together on the
// first call and never change afterwards, so any thread may run them without locks.
const WalkPlan* FindWalkPlan(std::uint32_t classId);

}  // namespace Varnix::PF::Serializer
