#pragma once
// Member-address lookups of the polymorphic trees. Each chooses the object's class by its class-id member and
// stores in `address` the address of the field that holds the member with `memberId`, own or inherited; for a
// member id that the class does not have, `address` is left as it was. Value classes have their own lookup,
// the static T::GetMemberAddress of each data class.

#include <cstdint>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Serializer {

// Runtime objects, chosen by Type. An object whose Type no class has resolves the RTObject members only.
void GetAttributeAddress(RTObjectData* object, const std::uint32_t& memberId, void*& address);
// Requests, chosen by RequestType; 920 and 928 are plain ServerRequestData objects.
void GetRequestMemberAddress(ServerRequestData* object, const std::uint32_t& memberId, void*& address);
// Replies, chosen by ResponseType.
void GetResponseMemberAddress(ServerResponseData* object, const std::uint32_t& memberId, void*& address);

}  // namespace Varnix::PF::Serializer
