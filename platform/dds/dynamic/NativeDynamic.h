#pragma once
// The engine's own objects behind the dynamic types and values, for the code of the DDS layer that registers a
// type with a participant and takes samples from a reader. Not a public header: it pulls in the engine.

#include <fastrtps/types/DynamicData.h>
#include <fastrtps/types/DynamicDataFactory.h>
#include <fastrtps/types/DynamicType.h>
#include <fastrtps/types/DynamicTypeBuilderFactory.h>
#include <fastrtps/types/DynamicTypePtr.h>

#include "dds/dynamic/DynamicData.h"
#include "dds/dynamic/DynamicType.h"

namespace Varnix::dds {

namespace native = eprosima::fastrtps::types;

struct DynamicType::Native {
    native::DynamicType_ptr type;
};

// The engine's type, for a DynamicPubSubType.
inline const native::DynamicType_ptr& NativeType(const DynamicType& type) { return type.GetNative().type; }

// The engine's value behind a view, for take_next_sample and the like.
inline native::DynamicData* NativeData(const DynamicData& data) {
    return static_cast<native::DynamicData*>(data.GetNative());
}

// The engine's factories of dynamic types and of values. The engine makes each at the first call that asks for it,
// without a lock: two threads that ask first at once make two, and the one that is lost keeps for good what was made
// through it. Both are made as the program or the library that holds this layer loads, before its threads ask; every
// use of them in this layer goes through these.
native::DynamicTypeBuilderFactory& TypeFactory();
native::DynamicDataFactory& DataFactory();

// Wraps a type the engine built.
DynamicTypePtr WrapType(native::DynamicType_ptr type);

}  // namespace Varnix::dds
