/*
 * Answers type lookups by id and by name from two maps, each built once from the schema rows.
 * Aliases are added only to the map by name; the map by id holds names from the type rows alone.
 */
#include "objectmodel/MemberTypeTable.h"

#include "SchemaRows.h"

namespace Varnix::PF::Serializer {

namespace {

std::map<std::uint32_t, std::string> InitMemberTypeNameMap() {
    std::map<std::uint32_t, std::string> map;
    for (const SchemaRows::MemberTypeRow& row : SchemaRows::MemberTypes()) {
        map.emplace(row.id, row.name);
    }
    return map;
}

std::map<std::string, std::uint32_t> InitMemberTypeIdMap() {
    std::map<std::string, std::uint32_t> map;
    for (const SchemaRows::MemberTypeRow& row : SchemaRows::MemberTypes()) {
        map.emplace(row.name, row.id);
    }
    // Added after the type rows, so an alias spelt like a type name cannot redirect that name to
    // another id.
    for (const SchemaRows::AliasRow& row : SchemaRows::Aliases()) {
        map.emplace(row.name, row.id);  // the first row of a name stands
    }
    return map;
}

// Both maps are filled at load; later lookups only read them and need no lock.
[[maybe_unused]] const bool kBuiltAtLoad = (MemberTypeNameMap(), MemberTypeIdMap(), true);

}  // namespace

const std::map<std::uint32_t, std::string>& MemberTypeNameMap() {
    static const std::map<std::uint32_t, std::string> map = InitMemberTypeNameMap();
    return map;
}

const std::map<std::string, std::uint32_t>& MemberTypeIdMap() {
    static const std::map<std::string, std::uint32_t> map = InitMemberTypeIdMap();
    return map;
}

std::uint32_t GetMemberTypeId(const std::string& typeName) {
    const auto& map = MemberTypeIdMap();
    const auto found = map.find(typeName);
    return found == map.end() ? kUnknownMemberTypeId : found->second;
}

}  // namespace Varnix::PF::Serializer
