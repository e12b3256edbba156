#pragma once

#include <vector>

#include "objectmodel/StructTypeData.h"

namespace Varnix::PF::Serializer {

// Every schema record in construction order, built at library load (or on first use, whichever comes first).
// AttributeContainer::Instance() takes the records over and empties the list; records that nobody took are
// deleted with the list when the library unloads.
std::vector<StructTypeData*>& StructTypeDataList();

// Builds the records of the whole schema, in construction order, into a new list.
std::vector<StructTypeData*> InitStructTypeDataList();

}  // namespace Varnix::PF::Serializer
