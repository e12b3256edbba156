#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace Varnix::PF::Serializer {

// What GetMemberTypeId answers for a name that is neither a member type name nor an alias.
inline constexpr std::uint32_t kUnknownMemberTypeId = 0xFFFFFFFF;

// Member type id -> canonical type name ("RTObjectData" and "vector<RTObjectData>" for ids 53 and 54).
const std::map<std::uint32_t, std::string>& MemberTypeNameMap();
// Type name -> member type id: every canonical name, then the IEC 61131-3 aliases ("BOOL" is 21, uint8_t).
const std::map<std::string, std::uint32_t>& MemberTypeIdMap();

// The member type id of a canonical name or alias, compared byte by byte; kUnknownMemberTypeId otherwise.
// Allocates nothing and takes no lock.
std::uint32_t GetMemberTypeId(const std::string& typeName);

}  // namespace Varnix::PF::Serializer
