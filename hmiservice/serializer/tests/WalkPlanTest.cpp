// The walk plans against the registry's iterator: the same members in the same order with the accessor
// family of each member's type, and walks over plans writing and reading exactly what walks that make
// an accessor per member from the iterator write and read, for every class at every peer version used.

#include <memory>
#include <string>
#include <thread>
#include <type_traits>

#include "SchemaFiller.h"
#include "WalkTestSupport.h"
#include "serializer/WalkPlan.h"

namespace Varnix::PF::Serializer::Testing {
namespace {

constexpr std::uint32_t kVersions[] = {1, 2, 10, 11, 12};

TEST(WalkPlan, EveryPlanVisitsTheIteratorsMembersWithTheirFamilies) {
    AttributeContainer* registry = AttributeContainer::Instance();
    const AttributeIterator end = registry->End();
    for (const auto& [classId, record] : registry->Types()) {
        SCOPED_TRACE(classId);
        std::vector<const StructMemberData*> visited;
        for (AttributeIterator member = registry->Find(classId); !(member == end); member.Next()) {
            visited.push_back(&*member);
        }
        const WalkPlan* plan = FindWalkPlan(classId);
        ASSERT_EQ(plan == nullptr, visited.empty());
        if (plan == nullptr) continue;
        ASSERT_EQ(plan->members.size(), visited.size());
        for (std::size_t i = 0; i < visited.size(); ++i) {
            EXPECT_EQ(plan->members[i].member, visited[i]) << i;
            const bool served = GetDataFactoryMap().contains(visited[i]->m_typeId);
            ASSERT_EQ(plan->members[i].family != nullptr, served) << i;
            if (served) {
                EXPECT_EQ(plan->members[i].family->memberTypeId, visited[i]->m_typeId) << i;
            }
        }
        EXPECT_EQ(FindWalkPlan(classId), plan);  // made once
    }
    EXPECT_EQ(FindWalkPlan(0), nullptr);
    EXPECT_EQ(FindWalkPlan(0xFFFFFFFFu), nullptr);
}

// The root through which a class is written: its polymorphic base, or itself for a value class.
template <class T>
using RootOf = std::conditional_t<
    std::is_base_of_v<RTObjectData, T>, RTObjectData,
    std::conditional_t<std::is_base_of_v<ServerRequestData, T>, ServerRequestData,
                       std::conditional_t<std::is_base_of_v<ServerResponseData, T>, ServerResponseData, T>>>;

template <class T>
void NameOwnClass(T& object) {
    if constexpr (std::is_base_of_v<RTObjectData, T>) object.Type = static_cast<eObjectType>(T::kClassId);
    if constexpr (std::is_base_of_v<ServerRequestData, T>) object.RequestType = static_cast<eRequestType>(T::kClassId);
    if constexpr (std::is_base_of_v<ServerResponseData, T>) object.ResponseType = T::kClassId;
}

template <class T>
void DeleteHeld(T& object) {
    if constexpr (std::is_base_of_v<ServerRequestData, T>) DeleteHeldObjects(object);
    if constexpr (std::is_base_of_v<ServerResponseData, T>) ReleaseResponseObjects(object);
}

// What the walk wrote before plans: an accessor made from the factory for every member the iterator visits.
template <class Root>
std::vector<std::uint8_t> IteratorEncoded(Root* object, std::uint32_t version) {
    MemoryBuffer out;
    Context context;
    AttributeContainer* registry = AttributeContainer::Instance();
    const AttributeIterator end = registry->End();
    for (AttributeIterator member = registry->Find(WalkTraits<Root>::ClassId(object)); !(member == end);
         member.Next()) {
        if (member->m_sinceVersion > version) continue;
        void* address = nullptr;
        WalkTraits<Root>::MemberAddress(object, member->m_nameId, address);
        const std::unique_ptr<IGetData> getter(CreateGetData(version, out, member->m_typeId, address, context));
        if (getter->GetData() < 0) break;
    }
    return out.Bytes();
}

// Reads `bytes` into a new object of class T by the plan's walk or the iterator's; returns the status
// and leaves the unread byte count in `remaining`.
template <class T>
ResultCode ReadBack(const std::vector<std::uint8_t>& bytes, std::uint32_t version, bool byPlan, T& into,
                    std::size_t& remaining) {
    using Root = RootOf<T>;
    MemoryBuffer in(bytes);
    if constexpr (!std::is_same_v<Root, T>) {
        std::uint32_t classId = 0;
        in.Read(&classId, sizeof classId);
    }
    NameOwnClass(into);
    Root* target = &into;
    Context context;
    ResultCode status = 0;
    if (byPlan) {
        status = ReadMembers(target, T::kClassId, *FindWalkPlan(T::kClassId), version, in, context, 0);
    } else {
        AttributeIterator member = AttributeContainer::Instance()->Find(T::kClassId);
        status =
            ReadMembers(target, T::kClassId, member, AttributeContainer::Instance()->End(), version, in, context, 0);
    }
    remaining = in.Remaining();
    return status;
}

template <class T>
struct PickAll : std::true_type {};

TEST(WalkPlan, PlanWalksWriteAndReadWhatIteratorWalksDo) {
    int compared = 0;
    ForEachDataClass<PickAll>([&]<class T>(T*) {
        using Root = RootOf<T>;
        for (std::uint32_t version : kVersions) {
            if (CheckClassVersion(T::kClassId, version) != 0) continue;
            SCOPED_TRACE(SchemaClassName(T::kClassId) + " at version " + std::to_string(version));
            T original;
            NameOwnClass(original);
            SchemaFiller filler;
            filler.Fill(original);
            ResultCode status = 0;
            const std::vector<std::uint8_t> bytes = Encoded<Root>(&original, version, &status);
            ASSERT_GE(status, 0);
            EXPECT_EQ(ToHex(bytes), ToHex(IteratorEncoded<Root>(&original, version)));
            ++compared;
            if constexpr (std::is_base_of_v<RTObjectData, T>) continue;  // its readers create objects of their own
            T byPlan, byIterator;
            std::size_t planRemaining = 0, iteratorRemaining = 0;
            const ResultCode planStatus = ReadBack(bytes, version, true, byPlan, planRemaining);
            EXPECT_EQ(planStatus, ReadBack(bytes, version, false, byIterator, iteratorRemaining));
            EXPECT_GE(planStatus, 0);
            EXPECT_EQ(planRemaining, iteratorRemaining);
            EXPECT_EQ(ToHex(Encoded<Root>(&byPlan, version)), ToHex(Encoded<Root>(&byIterator, version)));
            DeleteHeld(byPlan);
            DeleteHeld(byIterator);
        }
    });
    EXPECT_GT(compared, 500);
}

// Every data class's plan knows where its members lie, through its own lookup and through its root's,
// so no walk of a known class asks a lookup per member.
TEST(WalkPlan, EveryDataClassHasItsMembersPlaced) {
    ForEachDataClass<PickAll>([&]<class T>(T*) {
        const WalkPlan* plan = FindWalkPlan(T::kClassId);
        if (plan == nullptr) return;
        SCOPED_TRACE(SchemaClassName(T::kClassId));
        EXPECT_TRUE(plan->placed[static_cast<std::size_t>(WalkRoot::kRecord)]);
        EXPECT_TRUE(plan->placed[static_cast<std::size_t>(WalkTraits<RootOf<T>>::kRoot)]);
    });
}

// The plans are made on first use, which threads may reach together: each of them writes the same bytes.
TEST(WalkPlan, ThreadsMeetingAtFirstUseWriteTheSameBytes) {
    ServerRequestGetAttributeData request;
    NameOwnClass(request);
    SchemaFiller filler;
    filler.Fill(request);
    std::vector<std::vector<std::uint8_t>> images(8);
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < images.size(); ++i) {
            threads.emplace_back([&, i] { images[i] = Encoded<ServerRequestData>(&request, 11); });
        }
    }
    ASSERT_FALSE(images[0].empty());
    for (const std::vector<std::uint8_t>& image : images) EXPECT_EQ(ToHex(image), ToHex(images[0]));
}

}  // namespace
}  // namespace Varnix::PF::Serializer::Testing
