/*
 * Frees the runtime objects that a request holds, by walking its class's member records and
 * deleting the one pointer of a type 53 member or each pointer in a type 54 vector. The pointers
 * are not reset, so nothing may follow them afterwards.
 */
#include "WalkTestSupport.h"

namespace Varnix::PF::Serializer::Testing {

void DeleteHeldObjects(ServerRequestData& request) {
    AttributeContainer* registry = AttributeContainer::Instance();
    const AttributeIterator end = registry->End();
    for (AttributeIterator member = registry->Find(static_cast<std::uint32_t>(request.RequestType)); !(member == end);
         member.Next()) {
        void* address = nullptr;
        GetRequestMemberAddress(&request, member->m_nameId, address);
        if (address == nullptr) continue;
        if (member->m_typeId == 53) {
            delete *static_cast<RTObjectData**>(address);
        } else if (member->m_typeId == 54) {
            for (RTObjectData* object : *static_cast<std::vector<RTObjectData*>*>(address)) delete object;
        }
    }
}

}  // namespace Varnix::PF::Serializer::Testing
