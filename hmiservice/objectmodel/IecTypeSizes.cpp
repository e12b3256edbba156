/*
 * Builds the map from IEC type name to size once from the schema rows; if a name occurs twice, its
 * first row stands.
 */
#include "objectmodel/IecTypeSizes.h"

#include "SchemaRows.h"

namespace Varnix::PF::Serializer {

namespace {

std::map<std::string, std::uint8_t> InitIecTypeSizeMap() {
    std::map<std::string, std::uint8_t> map;
    for (const SchemaRows::IecSizeRow& row : SchemaRows::IecSizes()) {
        map.emplace(row.name, row.size);
    }
    return map;
}

// Forces the build while the library loads.
[[maybe_unused]] const bool kBuiltAtLoad = (IecTypeSizeMap(), true);

}  // namespace

const std::map<std::string, std::uint8_t>& IecTypeSizeMap() {
    static const std::map<std::string, std::uint8_t> map = InitIecTypeSizeMap();
    return map;
}

}  // namespace Varnix::PF::Serializer
