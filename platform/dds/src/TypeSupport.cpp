/*
 * Hands a held data type to a participant and gives its name; with no type held, registering
 * answers 1.
 */
#include "zvdds/Entities.h"
#include "zvdds/TopicDataType.h"

namespace Varnix::dds {

int TypeSupport::RegisterType(IDomainParticipant* participant) const {
    if (participant == nullptr || !m_type) {
        return 1;
    }
    return participant->RegisterType(*this);
}

const std::string& TypeSupport::GetTypeName() const {
    static const std::string none;
    return m_type ? m_type->GetName() : none;
}

}  // namespace Varnix::dds
