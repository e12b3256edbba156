#pragma once
// Constant rows of the schema as the generator writes them from schema.txt; the builders below turn them into
// records and maps at load.

#include <cstdint>
#include <span>

namespace Varnix::PF::Serializer::SchemaRows {

struct MemberRow {
    const char* name;
    const char* typeName;
    std::uint64_t flags;
    std::uint32_t memberId;
    std::uint32_t typeId;
    std::uint32_t since;
};

struct ClassRow {
    const char* name;
    std::uint32_t classId;
    std::uint32_t baseClassId;
    std::uint32_t since;
    std::uint32_t typeFlags;
    std::uint32_t firstMember;  // index of the class's first own member in Members()
    std::uint32_t memberCount;
};

struct MemberTypeRow {
    std::uint32_t id;
    const char* name;
};

struct AliasRow {
    const char* name;
    std::uint32_t id;
};

struct IecSizeRow {
    const char* name;
    std::uint8_t size;
};

std::span<const ClassRow> Classes();           // construction order
std::span<const MemberRow> Members();          // class by class, each in wire order
std::span<const MemberTypeRow> MemberTypes();  // ascending id
std::span<const AliasRow> Aliases();           // in the order they are added
std::span<const IecSizeRow> IecSizes();

}  // namespace Varnix::PF::Serializer::SchemaRows
