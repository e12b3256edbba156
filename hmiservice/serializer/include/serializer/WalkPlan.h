#pragma once
// The walk plan of a class: its members in wire order, each with the static writer and reader of its type,
// found once in the registries and kept for the life of the process, or until the library unloads
// (common/ProcessObject.h). The walks run plans instead of looking members, chains and accessors up again
// for every object.

#include <array>
#include <cstdint>
#include <vector>

#include "objectmodel/DataClasses.h"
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

// The members that hold a polymorphic root's class id: that root's reader has read them before its walk.
inline constexpr bool IsClassIdMember(std::uint32_t nameId) {
    return nameId == RTObjectData::MemberId::Type || nameId == ServerRequestData::MemberId::RequestType ||
           nameId == ServerResponseData::MemberId::ResponseType;
}

// One block of a run of fixed-size members: a member, or a member of a record member, at its place by root.
struct FixedPiece {
    std::array<std::int32_t, kWalkRoots> place;
    std::uint32_t bytes;
};

// Members of fixed size that follow each other (numbers, enumerations, truth values, fixed arrays of them,
// and records made of nothing else), which a walk moves as one block where the buffer shows the room or the
// bytes for all of them: one space check instead of one per member, and no nested walk.
struct FixedRun {
    std::uint32_t length = 0;      // plan members the run covers from the one it starts at; 0: none starts there
    std::uint32_t bytes = 0;       // their bytes on the wire
    std::uint32_t since = 0;       // the newest since-version among them and their records' classes: older peers
                                   // take them one by one
    std::uint8_t roots = 0;        // a bit per root through which the plan has the places of all of them
    std::uint32_t firstPiece = 0;  // the run's blocks in the plan's pieces
    std::uint32_t pieces = 0;
    ResultCode written = 0;  // what the walk's status becomes after the run: the word of its last member
    ResultCode read = 0;

    bool Serves(WalkRoot root, std::uint32_t projectVersion) const {
        return length > 0 && (roots >> static_cast<unsigned>(root) & 1u) != 0 && projectVersion >= since;
    }
};

struct PlannedMember {
    const StructMemberData* member;     // the registry's record, never freed
    const AccessorFamilyEntry* family;  // null when no family serves the member's type id
    std::uint32_t nameId;               // the record's member id and since-version, kept at hand
    std::uint32_t sinceVersion;
    std::array<std::int32_t, kWalkRoots> place;  // by root, where the plan has places for that root
    GetDataRun write;                            // the family's writer and reader, null with the family
    SetDataRun read;
    FixedRun run;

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
    std::vector<FixedPiece> pieces;  // the blocks of the members' runs

    ResultCode CheckVersion(std::uint32_t projectVersion) const { return projectVersion < classSince ? tooOld : fits; }
};

// The plan of a class of the process registry, or null where its iterator stands at the end at once
// (an unknown class id, or a class without members to start on). The plans are made together on the
// first call and never change afterwards, so any thread may run them without locks.
const WalkPlan* FindWalkPlan(std::uint32_t classId);

}  // namespace Varnix::PF::Serializer
