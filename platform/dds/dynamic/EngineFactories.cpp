#include "NativeDynamic.h"

namespace Varnix::dds {

namespace {

// Both made as the program or the library that holds this layer loads, before any of its threads asks for them.
[[maybe_unused]] const bool gMadeAtLoad =
    (native::DynamicTypeBuilderFactory::get_instance(), native::DynamicDataFactory::get_instance(), true);

}  // namespace

native::DynamicTypeBuilderFactory& TypeFactory() { return *native::DynamicTypeBuilderFactory::get_instance(); }

native::DynamicDataFactory& DataFactory() { return *native::DynamicDataFactory::get_instance(); }

}  // namespace Varnix::dds
