// The registry and its member walk: creation, registration codes, iterators and the walk order of real classes.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <latch>
#include <string>
#include <thread>
#include <vector>

#include "SchemaWalk.h"
#include "SchemaBuilder.h"
#include "testsupport/WaitUntil.h"

namespace {

using namespace Varnix::PF;
using namespace Varnix::PF::Serializer;
using objectmodel_test::Walk;
using objectmodel_test::WalkNames;
using Names = std::vector<std::string>;

// Error class, error code and file of a code; the line differs per statement.
struct CodeParts {
    std::uint32_t errorClass, subsystem, error, file;
    bool operator==(const CodeParts&) const = default;
};

CodeParts PartsOf(ResultCode code) {
    return {GetErrorClass(code), GetSubsystem(code), GetSubsystemCode(code), GetFileNo(code)};
}

constexpr std::uint32_t kContainerFile = 0x6011F;
constexpr std::uint32_t kIteratorFile = 0x60121;

StructTypeData* MakeRecord(std::uint32_t classId, std::uint32_t baseClassId, std::vector<std::string> members) {
    std::vector<StructMemberData*> own;
    std::uint32_t memberId = classId * 10;
    for (std::string& name : members) {
        own.push_back(new StructMemberData(std::move(name), "uint32_t", 0, memberId++, 37, 0, 1, 0));
    }
    return new StructTypeData("Test" + std::to_string(classId), classId, baseClassId, 1, 0, std::move(own));
}

Names WalkOf(AttributeContainer& registry, std::uint32_t classId) {
    Names names;
    const AttributeIterator end = registry.End();
    for (AttributeIterator it = registry.Find(classId); !(it == end); it = it.Next()) {
        names.push_back(it->m_name);
    }
    return names;
}

TEST(Registry, TwoThreadsRacingOnFirstUseGetOneFilledRegistry) {
    std::latch start(2);
    AttributeContainer* seen[2] = {};
    std::thread first([&] {
        start.arrive_and_wait();
        seen[0] = AttributeContainer::Instance();
    });
    std::thread second([&] {
        start.arrive_and_wait();
        seen[1] = AttributeContainer::Instance();
    });
    first.join();
    second.join();
    ASSERT_NE(seen[0], nullptr);
    EXPECT_EQ(seen[0], seen[1]);
    EXPECT_EQ(AttributeContainer::Instance(), seen[0]);
    EXPECT_EQ(seen[0]->Types().size(), 190u);
    EXPECT_TRUE(StructTypeDataList().empty());
}

TEST(Registry, RegisterCodes) {
    AttributeContainer registry;
    EXPECT_EQ(PartsOf(registry.LastCode()), (CodeParts{0, 0, 0, kContainerFile}));

    StructTypeData* first = MakeRecord(7, 0, {"A", "B"});
    EXPECT_EQ(PartsOf(registry.Register(first)), (CodeParts{0, 0, 0, kContainerFile}));
    EXPECT_EQ(PartsOf(registry.Register(first)), (CodeParts{2, 0, 47, kContainerFile}));  // AlreadyInContainer
    EXPECT_EQ(registry.Types().size(), 1u);

    // Another record under a held class id replaces (and deletes) the old one.
    EXPECT_EQ(PartsOf(registry.Register(MakeRecord(7, 0, {"C"}))), (CodeParts{2, 0, 75, kContainerFile}));
    EXPECT_EQ(WalkOf(registry, 7), Names{"C"});

    // Null records and class id 0 are refused and not taken.
    EXPECT_EQ(PartsOf(registry.Register(nullptr)), (CodeParts{8, 0, 35, kContainerFile}));
    StructTypeData* zero = MakeRecord(0, 0, {"Z"});
    const ResultCode refused = registry.Register(zero);
    EXPECT_LT(refused, 0);
    EXPECT_EQ(PartsOf(refused), (CodeParts{8, 0, 35, kContainerFile}));
    EXPECT_EQ(registry.Types().size(), 1u);
    delete zero;  // still ours

    // Clear deletes the records and keeps the last code.
    EXPECT_EQ(registry.Clear(), refused);
    EXPECT_TRUE(registry.Types().empty());
    EXPECT_EQ(registry.LastCode(), refused);
}

TEST(Registry, UnknownClassesGiveTheEndIterator) {
    AttributeContainer* registry = AttributeContainer::Instance();
    const AttributeIterator end = registry->End();
    for (std::uint32_t classId : {0u, 4u, 309u, 1000u, 100003u, 0xFFFFFFFFu}) {
        const AttributeIterator it = registry->Find(classId);
        EXPECT_TRUE(it == end) << classId;
        EXPECT_EQ(PartsOf(it.LastCode()), (CodeParts{8, 0, 72, kIteratorFile})) << classId;  // UnknownTypeId
        EXPECT_TRUE(registry->GetIterator(classId) == end);
    }
    EXPECT_EQ(&*end, &EndMemberData());
    EXPECT_TRUE(end->m_name.empty());
}

TEST(Registry, WalkSkipsMemberlessClassesAndSurvivesBrokenChains) {
    AttributeContainer registry;
    registry.Register(MakeRecord(1, 0, {"Root1", "Root2"}));
    registry.Register(MakeRecord(2, 1, {}));
    registry.Register(MakeRecord(3, 2, {"Leaf"}));
    registry.Register(MakeRecord(4, 99, {"Orphan"}));  // base not registered: walk covers the class alone
    registry.Register(MakeRecord(5, 6, {"Five"}));     // a cycle of base ids ends without looping forever
    registry.Register(MakeRecord(6, 5, {"Six"}));
    EXPECT_EQ(WalkOf(registry, 3), (Names{"Root1", "Root2", "Leaf"}));
    EXPECT_EQ(WalkOf(registry, 2), (Names{"Root1", "Root2"}));
    EXPECT_EQ(WalkOf(registry, 4), Names{"Orphan"});
    EXPECT_EQ(WalkOf(registry, 5), (Names{"Six", "Five"}));
}

TEST(Registry, IteratorEndAssignmentAndComparison) {
    AttributeContainer* registry = AttributeContainer::Instance();
    const AttributeIterator end = registry->End();

    // Iterators standing on the same record compare equal whatever class they walk.
    EXPECT_TRUE(registry->Find(2) == registry->Find(1));
    EXPECT_EQ(registry->Find(2)->m_name, "Type");

    AttributeIterator it = registry->Find(2000);
    it = it.Next();
    EXPECT_TRUE(it == end);
    it = it.Next();
    EXPECT_TRUE(it == end);
    EXPECT_EQ(PartsOf(it.LastCode()), (CodeParts{0, 0, 0, kIteratorFile}));

    AttributeIterator walker = registry->Find(2002);
    walker = walker.Next();
    const AttributeIterator& self = walker;
    walker = self;
    EXPECT_EQ(walker->m_name, "ESReturn");
    EXPECT_EQ(PartsOf(walker.LastCode()), (CodeParts{0, 0, 0, kIteratorFile}));
    walker = walker.Next();
    EXPECT_TRUE(walker == end);
}

TEST(Registry, WalkOrderOfSchemaClasses) {
    const Names rtObject = {"Type", "Name", "Flags", "ParentName"};
    const Names hwObject = {"RTLogEntries",
                            "CommandReq",
                            "CommandReply",
                            "Deactivated",
                            "DeactivateStartup",
                            "DiagUUID",
                            "HWType",
                            "HWIdentifier",
                            "IOSystemType",
                            "GeoAddress",
                            "SourceZip",
                            "TypeName",
                            "Comment",
                            "ScanReply",
                            "SystemInfoReply",
                            "StationInfoReply",
                            "ModuleInfoReply",
                            "SystemDevDiagReply",
                            "StationDevDiagReply",
                            "ModuleDevDiagReply",
                            "StationMailBoxReply",
                            "ScanNetworkReply",
                            "ScanSpecificDevReply"};
    auto join = [](std::initializer_list<Names> parts) {
        Names all;
        for (const Names& part : parts) {
            all.insert(all.end(), part.begin(), part.end());
        }
        return all;
    };
    EXPECT_EQ(WalkNames(2000), Names{"Msg"});
    EXPECT_EQ(WalkNames(2002), (Names{"Msg", "ESReturn"}));

    // IODevice: RTObject, HWObject, IODeviceBase; Device and IODevice add nothing.
    const Names ioDevice = WalkNames(607);
    ASSERT_EQ(ioDevice.size(), 4u + 23u + 6u);
    EXPECT_EQ(Names(ioDevice.begin(), ioDevice.begin() + 27), join({rtObject, hwObject}));
    EXPECT_EQ(ioDevice.back(), WalkNames(606).back());

    // WebServer walks two Deactivated members, the inherited one first.
    std::vector<std::uint32_t> deactivated;
    for (const StructMemberData* member : Walk(620)) {
        if (member->m_name == "Deactivated") {
            deactivated.push_back(member->m_nameId);
        }
    }
    EXPECT_EQ(deactivated, (std::vector<std::uint32_t>{136, 208}));

    // The access request: the request header, then its own members; version 1 has no RequestMode/RequestDomain.
    const Names header = {"RequestType", "SignalType", "Count", "RequestId", "RequestMode", "RequestDomain"};
    const Names access = {"UserName", "Role", "Challenge", "Response"};
    EXPECT_EQ(WalkNames(919), join({header, access}));
    EXPECT_EQ(WalkNames(919, 1), join({Names(header.begin(), header.begin() + 4), access}));
    EXPECT_EQ(WalkNames(928), header);  // the heartbeat adds nothing

    // The session object: RTObject's members, then its own with ServerSessionId sixth.
    const Names session = WalkNames(901);
    EXPECT_EQ(Names(session.begin(), session.begin() + 4), rtObject);
    EXPECT_EQ(session.at(4 + 5), "ServerSessionId");

    // The motion axis: RTObject, SWObject's two members, then its 83; below version 11 it ends at DIConfiguration.
    const Names axis = WalkNames(1201);
    ASSERT_EQ(axis.size(), 4u + 2u + 83u);
    EXPECT_EQ(Names(axis.begin() + 4, axis.begin() + 6), (Names{"SourceZip", "IsSystem"}));
    EXPECT_EQ(axis.at(6), "AxisAddress");
    EXPECT_EQ(axis.back(), "MaxTorqueRamp");
    EXPECT_EQ(WalkNames(1201, 10).size(), axis.size() - 7);
    EXPECT_EQ(WalkNames(1201, 10).back(), "DIConfiguration");

    // RTRoot's ResourceInfo only from version 11 on.
    auto has = [](const Names& names, const std::string& name) {
        return std::find(names.begin(), names.end(), name) != names.end();
    };
    EXPECT_FALSE(has(WalkNames(5, 1), "ResourceInfo"));
    EXPECT_FALSE(has(WalkNames(5, 2), "ResourceInfo"));
    EXPECT_TRUE(has(WalkNames(5, 11), "ResourceInfo"));
}

// Threads that outlive static destruction may still walk the registry while the process ends.
TEST(RegistryDeathTest, WalksDuringProcessExitStaySafe) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            AttributeContainer::Instance();
            static std::atomic<bool> walked{false};
            std::thread([] {
                while (true) {
                    Walk(1201);
                    walked.store(true);
                }
            }).detach();
            // A walker that never got going would let the exit pass without testing anything.
            std::exit(Varnix::Testing::WaitUntil([] { return walked.load(); }, std::chrono::seconds(10)) ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
