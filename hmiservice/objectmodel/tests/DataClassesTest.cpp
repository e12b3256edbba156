// Data classes: initial values, copies, moves, deletion through the root, the C++ type of each member kind and the
// names spelt from class ids.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>

#include "objectmodel/ClassIdPath.h"
#include "objectmodel/DataClasses.h"
#include "objectmodel/MemberTypeTraits.h"

namespace {

using Varnix::PF::Serializer::kClassIdPath;
using Varnix::PF::Serializer::MemberType;

// Pins the data classes at two stages: the static_asserts fix the C++ type behind the listed
// member type ids at compile time, and the tests then exercise the objects' initial values,
// copies, moves, deletion and raw bytes. Each test builds its own objects and shares no state with
// the others, so they can run in any order. AllZero supports the initial-value checks; it stops at
// the first non-zero element and is also true for an empty array, so the two parameter buffers
// have their sizes checked separately.
template <class Array>
bool AllZero(const Array& array) {
    for (auto element : array) {
        if (element != 0) {
            return false;
        }
    }
    return true;
}

// The member type id decides how a member is read and written; its field has exactly this type.
static_assert(std::is_same_v<MemberType<21>, std::uint8_t>);
static_assert(std::is_same_v<MemberType<63>, std::int8_t>);
// The size counts as much as the type: BoolMembersTakeAnyByte copies one received byte over such a
// member, which fills it exactly only while ByteBool is one byte wide.
static_assert(std::is_same_v<MemberType<26>, ByteBool> && sizeof(ByteBool) == 1);
static_assert(std::is_same_v<MemberType<5>, float> && std::is_same_v<MemberType<65>, double>);
static_assert(std::is_same_v<MemberType<23>, std::int64_t> && std::is_same_v<MemberType<0>, std::uint64_t>);
static_assert(std::is_same_v<MemberType<49>, eObjectType>);
static_assert(std::is_same_v<std::underlying_type_t<eObjectType>, std::uint32_t>);
static_assert(std::is_same_v<std::underlying_type_t<eTriggerEventType>, std::uint32_t>);
static_assert(std::is_same_v<MemberType<2034>, std::map<eUMACRole, std::int32_t>>);
static_assert(std::is_same_v<MemberType<80>, std::array<std::uint16_t, 8>>);
// Ids 53 and 54 hold raw pointers, although their canonical type names are spelt without the star.
// Copying such a member copies the address, not the object.
static_assert(std::is_same_v<MemberType<53>, RTObjectData*>);
static_assert(std::is_same_v<MemberType<54>, std::vector<RTObjectData*>>);
static_assert(std::is_same_v<MemberType<9>, ReturnInfo> && std::is_same_v<MemberType<52>, AttributeData>);
static_assert(std::is_same_v<decltype(SubscriptionRefData::Config), MemberType<7>>);
static_assert(std::is_same_v<decltype(ServerResponseData::ResponseType), std::uint32_t>);
static_assert(std::is_base_of_v<SubModuleData, CPUCoreData> && std::is_base_of_v<RTObjectData, CPUCoreData>);
// The class id 630 of RedunSystemData lies between those of HWObjectData (601) and
// RedundantPortData (631), yet the class does not derive from HWObjectData. A static_cast to
// HWObjectData chosen by id range would be invalid for it.
static_assert(!std::is_base_of_v<HWObjectData, RedunSystemData>);
// Deleting a derived object through a root pointer is undefined behaviour without a virtual
// destructor in the root.
static_assert(std::has_virtual_destructor_v<ReturnInfo> && std::has_virtual_destructor_v<RTObjectData>);

TEST(DataClasses, InitialValues) {
    const RTRootData root;
    EXPECT_EQ(root.StateSetReq, 2147483647u);
    EXPECT_EQ(root.ChangeCount, 0u);
    EXPECT_FALSE(root.BeginTransaction);
    EXPECT_FALSE(root.EndTransaction);
    EXPECT_TRUE(root.ResourceInfo.empty());
    // Plain construction leaves Type at 0; CreateObjectDataByClassId sets the id afterwards.
    // Requests differ: the one below carries its RequestType of 909 from construction.
    EXPECT_EQ(root.Type, 0u);

    const ServerRequestAcquireAccessData access;
    EXPECT_EQ(access.RequestType, 909u);
    EXPECT_EQ(access.SignalType, 1u);
    // One sum stands for four checks. When it fails, the message shows the total but not which
    // member is off.
    EXPECT_EQ(access.Count + access.RequestId + access.RequestMode + access.RequestDomain, 0u);
    EXPECT_EQ(access.Role + access.Challenge, 0u);
    EXPECT_TRUE(access.UserName.empty());
    EXPECT_TRUE(AllZero(access.Response));

    const ServerResponseSubscribeData reply;
    EXPECT_EQ(reply.ResponseType, 0u);
    EXPECT_EQ(reply.SignalType, 1u);
    EXPECT_EQ(reply.Retinfo.Msg, 0);
    EXPECT_TRUE(reply.Types.empty() && reply.TopicId.empty() && reply.ResponseResult.empty());

    const MemberDescription description;
    EXPECT_EQ(description.MemberFlag, 1u);
    EXPECT_FALSE(description.IsRetain);
    EXPECT_TRUE(description.Mask.empty());

    const TCAxisObjectData axis;
    EXPECT_EQ(axis.DirectCommandExecute.Cmd_Parameters.size(), 128u);
    EXPECT_TRUE(AllZero(axis.DirectCommandExecute.Cmd_Parameters));
    EXPECT_EQ(axis.DirectCommandPoll.Cmd_Parameters.size(), 16u);
    EXPECT_TRUE(AllZero(axis.DirectCommandPoll.Cmd_Parameters));
    EXPECT_TRUE(AllZero(axis.DIConfiguration));

    const CyclicTaskData task;
    EXPECT_EQ(task.RunState.OverlapCount + task.RunState.ExeCount, 0u);
    const TraceData trace;
    EXPECT_TRUE(trace.TraceLayouts.empty());
    const ServerRequestSessionData session;
    // A raw pointer member without an initialiser would hold an indeterminate value, so null has
    // to be set explicitly by the class.
    EXPECT_EQ(session.ObjectData, nullptr);
}

TEST(DataClasses, CopiesAreDeepExceptObjectPointers) {
    UMACData umac;
    umac.UserList.resize(2);
    umac.UserList[0].Name = "alice";
    umac.ExpiredSetting[static_cast<eUMACRole>(3)] = 30;
    umac.ExpiredRecord.resize(1);
    UMACData copy = umac;
    // The writes go to the copy and the checks read the original, so a list or map shared between
    // the two would show up as a changed name, size or age.
    copy.UserList[0].Name = "bob";
    copy.ExpiredSetting.clear();
    copy.ExpiredRecord[0].Age = 9;
    EXPECT_EQ(umac.UserList[0].Name, "alice");
    EXPECT_EQ(umac.ExpiredSetting.size(), 1u);
    EXPECT_EQ(umac.ExpiredRecord[0].Age, 0u);

    SessionData session;
    session.Type = static_cast<eObjectType>(901);
    session.Name = "s";
    session.Flags = 4;
    session.ParentName = "p";
    session.Address = "10.0.0.1";
    session.Roles = {"admin"};
    session.HWFullDiagnosis = true;
    // Declared first and assigned on the next line, so that the copy assignment operator runs; an
    // initialiser here would call the copy constructor instead.
    SessionData assigned;
    assigned = session;
    EXPECT_EQ(assigned.Type, 901u);
    EXPECT_EQ(assigned.Name, "s");
    EXPECT_EQ(assigned.Flags, 4u);
    EXPECT_EQ(assigned.ParentName, "p");
    EXPECT_EQ(assigned.Address, "10.0.0.1");
    EXPECT_TRUE(assigned.HWFullDiagnosis);
    assigned.Roles.push_back("guest");
    EXPECT_EQ(session.Roles.size(), 1u);

    NGVSRNImagePartData image;
    image.RNImageParts.resize(2);
    image.RNImageParts[1].InputParts.resize(1);
    image.RNImageParts[1].OutputParts.resize(2);
    NGVSRNImagePartData imageCopy = image;
    // The change is made two vectors deep, in an output part of an image part, where a copy that
    // duplicated only the outer list would still share data.
    imageCopy.RNImageParts[1].OutputParts[0].NGVSName = "changed";
    EXPECT_TRUE(image.RNImageParts[1].OutputParts[0].NGVSName.empty());

    // Object pointers are shared, never cloned or deleted by the holder.
    auto target = std::make_unique<SubscriptionRefData>();
    target->TopicId = "topic";
    {
        // The inner scope destroys the request and its copy before the target is read again. If
        // either one deleted SubscriptionRef, the read after the scope would touch freed memory
        // and the unique_ptr would delete the object a second time.
        ServerRequestSubscribeData request;
        request.SubscriptionRef = target.get();
        const ServerRequestSubscribeData requestCopy = request;
        EXPECT_EQ(requestCopy.SubscriptionRef, target.get());
    }
    EXPECT_EQ(target->TopicId, "topic");
}

TEST(DataClasses, MovesTakeContainersAndCopyScalars) {
    ReturnInfo result;
    result.SetMsg(-42);
    EXPECT_EQ(result.GetMsg(), -42);

    ESReturnInfo source;
    source.Msg = -5;
    source.ESReturn = {"first", "second"};
    ESReturnInfo target;
    target = std::move(source);
    EXPECT_EQ(target.Msg, -5);
    EXPECT_EQ(target.ESReturn, (std::vector<std::string>{"first", "second"}));
    // The source is read after the move on purpose: the scalar is still -5 because moving it is a
    // copy, while the list must be empty. A move that fell back to copying would leave both
    // strings behind.
    EXPECT_EQ(source.Msg, -5);
    EXPECT_TRUE(source.ESReturn.empty());
}

TEST(DataClasses, DeletingThroughTheRootFreesTheWholeObject) {
    RTObjectData* core = new CPUCoreData;
    auto& concrete = static_cast<CPUCoreData&>(*core);
    // Strings of 100 characters exceed the small-string buffer of the common standard libraries,
    // so each owns heap memory that a skipped derived destructor would leak.
    concrete.NTPServer.assign(3, std::string(100, 'n'));
    concrete.SourceZip.Blob.assign(1000, 1);
    concrete.TypeName.Blob.assign(1000, 2);
    delete core;

    RTObjectData* rapid = new RapidNetInterfaceData;
    static_cast<RapidNetInterfaceData&>(*rapid).DataRecordsActual.IndexBlobs.resize(4);
    static_cast<RapidNetInterfaceData&>(*rapid).DataRecordsActual.IndexBlobs[3].Blob.assign(64, 3);
    static_cast<RapidNetInterfaceData&>(*rapid).SubnetID.Blob.assign(64, 3);
    delete rapid;  // the leak checker fails the test if anything stays behind
}

TEST(DataClasses, BoolMembersTakeAnyByte) {
    Subconfig config;
    for (int byte : {0, 1, 2, 0x7F, 0xFF}) {
        const unsigned char received = static_cast<unsigned char>(byte);
        // Writes the byte past any conversion. In a plain bool, reading a byte such as 2 or 0xFF
        // would be undefined; ByteBool reads it as true and Raw still returns 0xFF, not 1.
        std::memcpy(&config.IsNotify, &received, 1);
        EXPECT_EQ(static_cast<bool>(config.IsNotify), byte != 0) << byte;
        EXPECT_EQ(config.IsNotify.Raw(), received);
        EXPECT_EQ(config.GetIsNotify(), byte != 0);
    }
    // Assigning a bool does normalise: the 0xFF left by the last pass becomes 1.
    config.IsNotify = true;
    EXPECT_EQ(config.IsNotify.Raw(), 1);
}

TEST(DataClasses, ClassIdPathsSpellTheClassIdInDecimal) {
    const std::pair<const char*, std::string> cases[] = {
        {kClassIdPath<RTObjectData>, "1"},
        {kClassIdPath<ServerSessionContainerData>, "902"},
        {kClassIdPath<ServerSessionContainerData, "DisconnectReason">, "902.DisconnectReason"},
        {kClassIdPath<ServerResponseSessionData>, "100001"},
        {kClassIdPath<ReturnInfo, "Msg">, "2000.Msg"},
    };
    for (const auto& [spelt, expected] : cases) {
        EXPECT_EQ(std::string(spelt), expected);
    }
}

}  // namespace
