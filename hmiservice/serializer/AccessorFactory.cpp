/*
 * Turns a member type id into a getter or setter object bound to one value address, buffer and
 * context. Two maps, filled once from the accessor table and constant afterwards, give the factory
 * for each id. The create functions fall back to a null accessor built with an error code, so
 * callers receive an object even for an unknown id. The objects come from `new` and nothing here
 * keeps them, so they pass to the caller.
 */
#include "serializer/AccessorFactory.h"

#include "serializer/AccessorTable.h"
#include "NullAccessors.h"

namespace Varnix::PF::Serializer {
namespace {

template <class Factory, class Pick>
std::map<std::uint32_t, Factory> BuildMap(Pick pick) {
    std::map<std::uint32_t, Factory> map;
    // `emplace` keeps the first entry if an id occurs twice.
    for (const AccessorFamilyEntry& entry : AccessorTable()) map.emplace(entry.memberTypeId, pick(entry));
    return map;
}

// Built during library load, before any exported function can run.
[[maybe_unused]] const bool kRegistriesBuilt = (GetDataFactoryMap(), SetDataFactoryMap(), true);

}  // namespace

const std::map<std::uint32_t, GetDataFactory>& GetDataFactoryMap() {
    static const auto map = BuildMap<GetDataFactory>([](const AccessorFamilyEntry& e) { return e.getter; });
    return map;
}

const std::map<std::uint32_t, SetDataFactory>& SetDataFactoryMap() {
    static const auto map = BuildMap<SetDataFactory>([](const AccessorFamilyEntry& e) { return e.setter; });
    return map;
}

IGetData* CreateGetData(std::uint32_t projectVersion, IBuffer& buffer, const std::uint32_t& memberTypeId,
                        void* valueAddress, Context& context) {
    const auto& map = GetDataFactoryMap();
    if (const auto it = map.find(memberTypeId); it != map.end()) {
        // A factory that returns null ends in the same fallback as an id that is not in the map.
        if (IGetData* getter = it->second(valueAddress, projectVersion, buffer, context)) return getter;
    }
    return new GetNullData(SEDE_ERR(NotFoundGetData, SEDE_IGetDataFactory_cpp));
}

ISetData* CreateSetData(std::uint32_t projectVersion, IBuffer& buffer, const std::uint32_t& memberTypeId,
                        void* valueAddress, Context& context) {
    const auto& map = SetDataFactoryMap();
    if (const auto it = map.find(memberTypeId); it != map.end()) {
        if (ISetData* setter = it->second(valueAddress, projectVersion, buffer, context)) return setter;
    }
    return new SetNullData(ZV_RESULT_CODE_AT(ERR, SEDE, NotFoundSetData, SEDE_ISetDataFactory_cpp, 433));
}

}  // namespace Varnix::PF::Serializer
