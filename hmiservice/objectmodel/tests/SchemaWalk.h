#pragma once
// Helpers of the object-model tests: walking a class through the registry.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "objectmodel/AttributeContainer.h"

namespace objectmodel_test {

using Varnix::PF::Serializer::AttributeContainer;
using Varnix::PF::Serializer::AttributeIterator;
using Varnix::PF::Serializer::StructMemberData;

// The members a walk of the class visits, keeping those a peer of the given project version has.
inline std::vector<const StructMemberData*> Walk(std::uint32_t classId,
                                                 std::uint32_t version = std::numeric_limits<std::uint32_t>::max()) {
    AttributeContainer* registry = AttributeContainer::Instance();
    const AttributeIterator end = registry->End();
    std::vector<const StructMemberData*> members;
    for (AttributeIterator it = registry->Find(classId); !(it == end); it = it.Next()) {
        if (it->m_sinceVersion <= version) {
            members.push_back(&*it);
        }
    }
    return members;
}

inline std::vector<std::string> WalkNames(std::uint32_t classId,
                                          std::uint32_t version = std::numeric_limits<std::uint32_t>::max()) {
    std::vector<std::string> names;
    for (const StructMemberData* member : Walk(classId, version)) {
        names.push_back(member->m_name);
    }
    return names;
}

}  // namespace objectmodel_test
