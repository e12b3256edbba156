// The schema lookups that every encoded or decoded object goes through: the member walk of a class, the
// member-address lookup of a runtime object and the type-name lookup.

#include <benchmark/benchmark.h>

#include <string>

#include "objectmodel/AttributeContainer.h"
#include "objectmodel/MemberAddress.h"
#include "objectmodel/MemberTypeTable.h"

namespace {

using namespace Varnix::PF::Serializer;

// Walks the largest class (the motion axis: 89 members over three classes).
void WalkAxisObject(benchmark::State& state) {
    AttributeContainer* registry = AttributeContainer::Instance();
    for (auto _ : state) {
        const AttributeIterator end = registry->End();
        std::uint32_t sum = 0;
        for (AttributeIterator it = registry->Find(1201); !(it == end); it = it.Next()) {
            sum += it->m_nameId;
        }
        benchmark::DoNotOptimize(sum);
    }
}
BENCHMARK(WalkAxisObject);

// Resolves every member of a CPU core object, as a walk over it does.
void AddressesOfCpuCore(benchmark::State& state) {
    AttributeContainer* registry = AttributeContainer::Instance();
    std::vector<std::uint32_t> ids;
    const AttributeIterator end = registry->End();
    for (AttributeIterator it = registry->Find(615); !(it == end); it = it.Next()) {
        ids.push_back(it->m_nameId);
    }
    CPUCoreData core;
    core.Type = static_cast<eObjectType>(615);
    for (auto _ : state) {
        for (const std::uint32_t& id : ids) {
            void* address = nullptr;
            GetAttributeAddress(&core, id, address);
            benchmark::DoNotOptimize(address);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(ids.size()));
}
BENCHMARK(AddressesOfCpuCore);

void TypeNameLookup(benchmark::State& state) {
    const std::string names[] = {"uint32_t", "DWORD", "vector<RTAttribute>", "LREAL", "NoSuchType"};
    for (auto _ : state) {
        for (const std::string& name : names) {
            benchmark::DoNotOptimize(GetMemberTypeId(name));
        }
    }
}
BENCHMARK(TypeNameLookup);

}  // namespace

BENCHMARK_MAIN();
