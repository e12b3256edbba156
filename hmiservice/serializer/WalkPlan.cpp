#include "serializer/WalkPlan.h"

#include <algorithm>
#include <memory>

#include "objectmodel/AttributeContainer.h"

namespace Varnix::PF::Serializer {
namespace {

// Every class's plan by class id; the ids of the schema are small, so the table is dense.
class WalkPlanTable {
public:
    explicit WalkPlanTable(AttributeContainer& registry) {
        const StructTypeMap& types = registry.Types();
        if (types.empty()) return;
        mPlans.resize(std::size_t{types.rbegin()->first} + 1);
        mFound.resize(mPlans.size());
        const AttributeIterator end = registry.End();
        for (const auto& [classId, record] : types) {
            WalkPlan& plan = mPlans[classId];
            for (AttributeIterator member = registry.Find(classId); !(member == end); member.Next()) {
                plan.members.push_back({&*member, FindAccessorFamily(member->m_typeId)});
            }
            mFound[classId] = !plan.members.empty();
        }
    }

    const WalkPlan* Find(std::uint32_t classId) const {
        return classId < mPlans.size() && mFound[classId] ? &mPlans[classId] : nullptr;
    }

private:
    std::vector<WalkPlan> mPlans;
    std::vector<bool> mFound;
};

}  // namespace

ResultCode PlannedMember::Write(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const {
    if (family != nullptr) return family->runGetter(address, projectVersion, buffer, context);
    const std::unique_ptr<IGetData> getter(CreateGetData(projectVersion, buffer, member->m_typeId, address, context));
    return getter->GetData();
}

ResultCode PlannedMember::Read(void* address, std::uint32_t projectVersion, IBuffer& buffer, Context& context) const {
    if (family != nullptr) return family->runSetter(address, projectVersion, buffer, context);
    const std::unique_ptr<ISetData> setter(CreateSetData(projectVersion, buffer, member->m_typeId, address, context));
    return setter->SetData();
}

const WalkPlan* FindWalkPlan(std::uint32_t classId) {
    // Never destroyed: walks may still run on threads that outlive static destruction.
    static const WalkPlanTable* const table = new WalkPlanTable(*AttributeContainer::Instance());
    return table->Find(classId);
}

}  // namespace Varnix::PF::Serializer
