#pragma once
// Dynamic struct types of value topics, built from a subscription's member list: one struct member per
// subscribed variable, typed by the member type code of its type name. Composite records become nested structs
// taken from the schema and trimmed to the controller's model version.

#include <cstdint>
#include <functional>
#include <map>
#include <string>

#include "dds/dynamic/DynamicType.h"
#include "ddsagent/DynMember.h"

namespace Varnix::PF::DDSAgent {

// Adds exactly one member to the target: (target, entry, model version, member id); true when it was added.
using DynTypeBuilderFunc =
    std::function<bool(dds::DynamicTypeBuilder*, const DynMemberInfo&, const unsigned&, const unsigned&)>;

// Member type code -> the builder function of its member; the 38 codes of DynMemberFamilies().
const std::map<std::uint32_t, DynTypeBuilderFunc>& DynTypeBuilderMap();

class DynTypeBuilder {
public:
    // BuildDynTypewithName with an empty type name: the struct is named "dyn" followed by the topic name.
    static dds::DynamicTypePtr BuildDynType(const std::string& topicName, const DynMemberList& members,
                                            unsigned modelVersion);
    // The struct named typeName (when not empty) with one member per entry whose type name is not "?", ids
    // counting from 0; null when a type name has no builder or the engine refuses a member.
    static dds::DynamicTypePtr BuildDynTypewithName(const std::string& topicName, const DynMemberList& members,
                                                    unsigned modelVersion, const std::string& typeName);
};

// The builder function of one composite family (nested records and the sequence of network states).
DynTypeBuilderFunc RecordTypeBuilder(DynFamily family);

}  // namespace Varnix::PF::DDSAgent
