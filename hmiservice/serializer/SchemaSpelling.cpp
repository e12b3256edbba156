/*
 * Looks a class id up in the registry's type map and hands the caller its own copy of the name.
 */
#include "SchemaSpelling.h"

#include "objectmodel/AttributeContainer.h"

namespace Varnix::PF::Serializer {

std::string SchemaClassName(std::uint32_t classId) {
    const StructTypeMap& types = AttributeContainer::Instance()->Types();
    const auto it = types.find(classId);
    return it == types.end() ? std::string() : it->second->m_name;
}

}  // namespace Varnix::PF::Serializer
