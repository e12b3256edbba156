#pragma once
// The two registries that map a member type id to the factory of its getter and its setter, and the
// functions through which the walks obtain accessors.

#include <cstdint>
#include <map>

#include "serializer/Context.h"
#include "serializer/IBuffer.h"
#include "serializer/IGetData.h"
#include "serializer/ISetData.h"

namespace Varnix::PF::Serializer {

using GetDataFactory = IGetData* (*)(void* valueAddress, std::uint32_t projectVersion, IBuffer& buffer,
                                     Context& context);
using SetDataFactory = ISetData* (*)(void* valueAddress, std::uint32_t projectVersion, IBuffer& buffer,
                                     Context& context);

// Filled when the library loads, read-only afterwards; both hold the same member type ids.
const std::map<std::uint32_t, GetDataFactory>& GetDataFactoryMap();
const std::map<std::uint32_t, SetDataFactory>& SetDataFactoryMap();

// A new accessor for one member, owned by the caller, never null: an id without a factory gets a
// null accessor that fails with NotFoundGetData or NotFoundSetData.
IGetData* CreateGetData(std::uint32_t projectVersion, IBuffer& buffer, const std::uint32_t& memberTypeId,
                        void* valueAddress, Context& context);
ISetData* CreateSetData(std::uint32_t projectVersion, IBuffer& buffer, const std::uint32_t& memberTypeId,
                        void* valueAddress, Context& context);

}  // namespace Varnix::PF::Serializer
