#include "serializer/WalkPlan.h"

#include <algorithm>
#include <memory>
#include <type_traits>

#include "common/ProcessObject.h"
#include "objectmodel/AttributeContainer.h"
#include "objectmodel/ClassVersion.h"
#include "objectmodel/DataClassList.h"
#include "objectmodel/MemberAddress.h"
#include "FixedRuns.h"

namespace Varnix::PF::Serializer {
namespace {

// Takes the members' places from `object` through `locate`, the lookup of `root` called on `origin`
// (the object seen as that root). A place outside the object leaves the plan without places for the
// root, so its walks keep asking the lookup.
template <class Class, class Origin, class Locate>
void TakePlaces(WalkPlan& plan, WalkRoot root, const Class& object, Origin* origin, Locate&& locate) {
    const auto* first = reinterpret_cast<const char*>(&object);
    const auto* from = reinterpret_cast<const char*>(origin);
    const auto index = static_cast<std::size_t>(root);
    for (PlannedMember& step : plan.members) {
        void* address = nullptr;
        locate(origin, step.nameId, address);
        const auto* at = static_cast<const char*>(address);
        if (at == nullptr) {
            step.place[index] = kNoPlace;
        } else if (at >= first && at < first + sizeof(Class)) {
            step.place[index] = static_cast<std::int32_t>(at - from);
        } else {
            return;
        }
    }
    plan.placed[index] = true;
}

// Every class's plan by class id; the ids of the schema are small, so the table is dense.
class WalkPlanTable {
public:
    explicit WalkPlanTable(AttributeContainer& registry) {
        const StructTypeMap& types = registry.Types();
        if (types.empty()) return;
        mPlans.resize(std::size_t{types.rbegin()->first} + 1);
        mFound.resize(mPlans.size(), nullptr);
        const AttributeIterator end = registry.End();
        for (const auto& [classId, record] : types) {
            WalkPlan& plan = mPlans[classId];
            for (AttributeIterator member = registry.Find(classId); !(member == end); member.Next()) {
                const AccessorFamilyEntry* family = FindAccessorFamily(member->m_typeId);
                plan.members.push_back({&*member,
                                        family,
                                        member->m_nameId,
                                        member->m_sinceVersion,
                                        {},
                                        family != nullptr ? family->runGetter : nullptr,
                                        family != nullptr ? family->runSetter : nullptr,
                                        {}});
            }
            if (!plan.members.empty()) mFound[classId] = &plan;
            TakeVerdicts(plan, classId);
        }
#define ZV_PLACE_MEMBERS(type) Place<type>();
        ZV_FOR_EACH_DATA_CLASS(ZV_PLACE_MEMBERS)
#undef ZV_PLACE_MEMBERS
        for (WalkPlan& plan : mPlans) {
            FindFixedRuns(plan, [this](std::uint32_t classId) { return Find(classId); });
        }
    }

    const WalkPlan* Find(std::uint32_t classId) const { return classId < mFound.size() ? mFound[classId] : nullptr; }

private:
    // The verdict changes at most once along the versions: at the class's since-version.
    static void TakeVerdicts(WalkPlan& plan, std::uint32_t classId) {
        const auto& versions = ClassVersionMap();
        const auto since = versions.find(classId);
        plan.classSince = since != versions.end() ? since->second : 0;
        plan.fits = CheckClassVersionCode(classId, plan.classSince);
        plan.tooOld = plan.classSince > 0 ? CheckClassVersionCode(classId, plan.classSince - 1) : plan.fits;
    }

    // The places of a data class's members, from a default object of it: through its own lookup, and
    // through its root's lookup with the object's class-id member naming the class, as a walk finds it.
    template <class C>
    void Place() {
        if (Find(C::kClassId) == nullptr) return;
        WalkPlan& plan = mPlans[C::kClassId];
        const auto object = std::make_unique<C>();
        TakePlaces(plan, WalkRoot::kRecord, *object, object.get(), &C::GetMemberAddress);
        if constexpr (std::is_base_of_v<RTObjectData, C>) {
            object->Type = static_cast<eObjectType>(C::kClassId);
            TakePlaces(plan, WalkRoot::kObject, *object, static_cast<RTObjectData*>(object.get()),
                       &GetAttributeAddress);
        }
        if constexpr (std::is_base_of_v<ServerRequestData, C>) {
            object->RequestType = static_cast<eRequestType>(C::kClassId);
            TakePlaces(plan, WalkRoot::kRequest, *object, static_cast<ServerRequestData*>(object.get()),
                       &GetRequestMemberAddress);
        }
        if constexpr (std::is_base_of_v<ServerResponseData, C>) {
            object->ResponseType = C::kClassId;
            TakePlaces(plan, WalkRoot::kResponse, *object, static_cast<ServerResponseData*>(object.get()),
                       &GetResponseMemberAddress);
        }
    }

    std::vector<WalkPlan> mPlans;
    std::vector<const WalkPlan*> mFound;  // null where the iterator stands at the end at once
};

}  // namespace

ResultCode PlannedMember::WriteUnserved(void* address, std::uint32_t projectVersion, IBuffer& buffer,
                                        Context& context) const {
    const std::unique_ptr<IGetData> getter(CreateGetData(projectVersion, buffer, member->m_typeId, address, context));
    return getter->GetData();
}

ResultCode PlannedMember::ReadUnserved(void* address, std::uint32_t projectVersion, IBuffer& buffer,
                                       Context& context) const {
    const std::unique_ptr<ISetData> setter(CreateSetData(projectVersion, buffer, member->m_typeId, address, context));
    return setter->SetData();
}

namespace {

Utility::ProcessObject<const WalkPlanTable> WalkPlanHolder;

}  // namespace

const WalkPlan* FindWalkPlan(std::uint32_t classId) {
    static const WalkPlanTable* const table = WalkPlanHolder.Keep(new WalkPlanTable(*AttributeContainer::Instance()));
    return table->Find(classId);
}

}  // namespace Varnix::PF::Serializer
