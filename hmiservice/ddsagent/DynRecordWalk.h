#pragma once
// The walk over a composite record's schema members that the builders, readers and writers of nested records
// share: members newer than the controller's model version are left out and take no nested member id.

#include <cstdint>

#include "objectmodel/AttributeContainer.h"

namespace Varnix::PF::DDSAgent {

enum class WalkResult { Done, NotRegistered, Stopped };

// Calls visit(member, nestedId) for each member of the class whose since-version is at most modelVersion, the
// ids counting 0, 1, 2 ... over those; stops when visit answers false.
template <class Visit>
WalkResult WalkRecordMembers(std::uint32_t classId, std::uint32_t modelVersion, Visit visit) {
    Serializer::AttributeContainer* registry = Serializer::AttributeContainer::Instance();
    const Serializer::AttributeIterator end = registry->End();
    Serializer::AttributeIterator it = registry->Find(classId);
    if (it == end) {
        return WalkResult::NotRegistered;
    }
    std::uint32_t nestedId = 0;
    for (; !(it == end); it.Next()) {
        if (it->m_sinceVersion > modelVersion) {
            continue;
        }
        if (!visit(*it, nestedId)) {
            return WalkResult::Stopped;
        }
        ++nestedId;
    }
    return WalkResult::Done;
}

}  // namespace Varnix::PF::DDSAgent
