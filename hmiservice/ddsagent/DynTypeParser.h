#pragma once
// Members of a sample's dynamic data turned into the value bytes of an AttributeData: little-endian scalars,
// texts without length, sequences as their items, string lists and maps as lines, five records as their
// in-memory image and five as compact JSON text.

#include <cstdint>
#include <functional>
#include <map>

#include "dds/dynamic/DynamicData.h"
#include "ddsagent/DynMember.h"
#include "objectmodel/DataClasses.h"

namespace Varnix::PF::DDSAgent {

// Reads one member and replaces the target's Value: (target, sample, member, model version). On false the
// target is left exactly as it was.
using DynDataParserFunc = std::function<bool(AttributeData&, dds::DynamicData*, const DynMemberRef&, const unsigned&)>;

// Member type code -> the reader of its member; the 38 codes of DynMemberFamilies().
const std::map<std::uint32_t, DynDataParserFunc>& DynDataParserMap();

class DynTypeParser {
public:
    // Reads the member through the reader of its type name's code; false, with an ERROR line, when the name
    // has no reader.
    static bool ParseDynData(AttributeData& target, dds::DynamicData* sample, const DynMemberRef& member,
                             const unsigned& modelVersion);
};

// The reader of one composite family (nested records and the sequence of network states).
DynDataParserFunc RecordParser(DynFamily family);

}  // namespace Varnix::PF::DDSAgent
