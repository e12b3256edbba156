// Object factories by class id, and releasing what an upload reply holds.

#include <gtest/gtest.h>

#include <cxxabi.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "objectmodel/ObjectFactories.h"

namespace {

// Checks both factories against tables of class id and class name, and then the release of
// replies. CheckFactory carries the first part: it creates an object for each id in a table,
// compares its stored id and its real class, deletes it, and then offers ids outside the table,
// which must change nothing. ClassName supplies the real class by demangling the run-time type, so
// it sees the derived class behind a root reference. The release test builds an upload reply by
// hand, as a decoder would, and relies on a leak checker to notice objects left behind.
template <class T>
std::string ClassName(const T& object) {
    int status = 0;
    // __cxa_demangle returns a buffer allocated with malloc, so the unique_ptr has to release it
    // with std::free; the default delete would not match the allocation.
    std::unique_ptr<char, decltype(&std::free)> name(
        abi::__cxa_demangle(typeid(object).name(), nullptr, nullptr, &status), &std::free);
    // On failure the returned pointer is null, and building a std::string from null is undefined,
    // hence the status test first. The names come out without a namespace because the data classes
    // are declared in the global one, which is how the tables spell them.
    return status == 0 ? name.get() : "?";
}

// The gaps are part of the expectation: 4, 18, 308, 309, 327, 618, 624, 625 and 903, among others,
// are absent, so CheckFactory demands that the factory refuse them. When the factory starts to
// serve another id, add its row here and raise the count in ServesTheRuntimeClassesOnly; without
// the row the refusal loop fails.
const std::map<std::uint32_t, std::string> kObjectClasses = {{1, "RTObjectData"},
                                                             {2, "ContainerData"},
                                                             {3, "FileObjectData"},
                                                             {5, "RTRootData"},
                                                             {6, "UserFileContainerData"},
                                                             {7, "DiagContainerData"},
                                                             {8, "UMACData"},
                                                             {9, "RTVersionData"},
                                                             {10, "ESDataData"},
                                                             {11, "DiagFileData"},
                                                             {12, "UpgradePackageData"},
                                                             {13, "LOGConfigureData"},
                                                             {14, "TraceContainerData"},
                                                             {15, "TraceRecordManagerData"},
                                                             {16, "TraceDirectoryData"},
                                                             {17, "TraceFileData"},
                                                             {19, "CmdContainerData"},
                                                             {20, "OPCUAStatusData"},
                                                             {21, "DSFNodeStatusData"},
                                                             {22, "DSFNodeConfigData"},
                                                             {23, "VisibleInfoData"},
                                                             {24, "NetworkViewData"},
                                                             {25, "SystemTagData"},
                                                             {301, "SWObjectData"},
                                                             {302, "DataInterfaceData"},
                                                             {303, "PUData"},
                                                             {304, "FunctionBlockData"},
                                                             {305, "FunctionData"},
                                                             {306, "ProgramData"},
                                                             {307, "TaskData"},
                                                             {310, "VariableData"},
                                                             {311, "SWContainerData"},
                                                             {312, "CyclicTaskData"},
                                                             {313, "ContinueTaskData"},
                                                             {314, "StructData"},
                                                             {315, "EnumData"},
                                                             {316, "IOVariableSetData"},
                                                             {317, "NGVSData"},
                                                             {318, "NGVSTaskImagePartData"},
                                                             {319, "NGVSVariableData"},
                                                             {320, "NGVSSettingData"},
                                                             {321, "RecvNGVSSettingData"},
                                                             {322, "SendNGVSSettingData"},
                                                             {323, "TimeTaskData"},
                                                             {324, "StartUpEventTaskData"},
                                                             {325, "TimeOutEventTaskData"},
                                                             {326, "ProgrammingErrorEventTaskData"},
                                                             {328, "ServoInitTaskData"},
                                                             {329, "ServoTaskData"},
                                                             {330, "NGVSRNImagePartData"},
                                                             {331, "GVSData"},
                                                             {332, "HWTriggerTaskData"},
                                                             {333, "DiagnosticErrorTaskData"},
                                                             {334, "IOAccessErrorTaskData"},
                                                             {335, "VariableV2Data"},
                                                             {336, "NGVSVariableV2Data"},
                                                             {337, "VarValueInitialData"},
                                                             {338, "VarFlagsData"},
                                                             {339, "DataInterfaceV2Data"},
                                                             {340, "PUV2Data"},
                                                             {341, "FunctionBlockV2Data"},
                                                             {342, "FunctionV2Data"},
                                                             {343, "ProgramV2Data"},
                                                             {344, "StructV2Data"},
                                                             {345, "MembersV2Data"},
                                                             {346, "IORedundancyErrorTaskData"},
                                                             {347, "IORedundancyChangeTaskData"},
                                                             {348, "EnterSyncTaskData"},
                                                             {349, "ExitSyncTaskData"},
                                                             {350, "PulseVarTaskData"},
                                                             {601, "HWObjectData"},
                                                             {602, "DeviceData"},
                                                             {603, "IOSystemData"},
                                                             {604, "RemoteIOSystemData"},
                                                             {605, "LocalIOSystemData"},
                                                             {606, "IODeviceBaseData"},
                                                             {607, "IODeviceData"},
                                                             {608, "IntelligentIODeviceData"},
                                                             {609, "CentralDeviceData"},
                                                             {610, "SubModuleBaseData"},
                                                             {611, "IOSubModuleData"},
                                                             {612, "SubModuleData"},
                                                             {613, "InterfaceData"},
                                                             {614, "OnBoardIOData"},
                                                             {615, "CPUCoreData"},
                                                             {616, "PortData"},
                                                             {617, "CPUExecutionSystemData"},
                                                             {619, "CardControllerData"},
                                                             {620, "WebServerData"},
                                                             {621, "IOInterfaceData"},
                                                             {622, "HWContainerData"},
                                                             {623, "IOTagContainerData"},
                                                             {626, "ModuleData"},
                                                             {627, "CPUData"},
                                                             {628, "RapidNetInterfaceData"},
                                                             {629, "OPCUAData"},
                                                             {630, "RedunSystemData"},
                                                             {631, "RedundantPortData"},
                                                             {901, "SessionData"},
                                                             {902, "ServerSessionContainerData"},
                                                             {904, "SubscriptionRefData"},
                                                             {905, "TCSSubscriptionRefData"},
                                                             {906, "TCSJobBaseData"},
                                                             {907, "TCSWatchJobData"},
                                                             {908, "TCSMonitorJobData"},
                                                             {929, "TraceData"},
                                                             {1201, "TCAxisObjectData"}};

// Id 100000 is the root reply class itself. The ids 100003, 100009 and 100012 are missing from the
// run and must be refused. Unlike the runtime table, this one has no size check, so a lost row
// shows only when the factory still serves its id.
const std::map<std::uint32_t, std::string> kReplyClasses = {{100000, "ServerResponseData"},
                                                            {100001, "ServerResponseSessionData"},
                                                            {100002, "ServerResponseDownloadData"},
                                                            {100004, "ServerResponseDeleteObjectData"},
                                                            {100005, "ServerResponseSubscribeData"},
                                                            {100006, "ServerResponseTCSSubscribeData"},
                                                            {100007, "ServerResponseUnSubscribeData"},
                                                            {100008, "ServerResponseSetAttributeData"},
                                                            {100010, "ServerResponseAcquireAccessData"},
                                                            {100011, "ServerResponseDisconnectData"},
                                                            {100013, "ServerResponseUploadData"},
                                                            {100014, "ServerResponseGetAttributeData"}};

// Every id of the table gives a new object of the listed class with its class-id member set; every other id
// (all below 7000, a band around the reply ids, the largest) leaves the output as it was.
template <class Root, class Factory, class ClassIdOf>
void CheckFactory(const std::map<std::uint32_t, std::string>& served, Factory factory, ClassIdOf classIdOf) {
    for (const auto& [classId, name] : served) {
        // Starting from null on each pass makes a factory that did nothing visible; a pointer kept
        // from the pass before would look like a success.
        Root* object = nullptr;
        factory(object, classId);
        // A fatal assertion leaves only the function it stands in. If one id fails, the remaining
        // ids and the refusal checks below are skipped, but the test that called CheckFactory
        // carries on after the call.
        ASSERT_NE(object, nullptr) << classId;
        EXPECT_EQ(classIdOf(*object), classId);
        // The id check alone would accept an object of the wrong class, because the factory writes
        // the id itself. For 615, a SubModuleData stamped with 615 would pass the line above and
        // fail here, where CPUCoreData is expected.
        EXPECT_EQ(ClassName(*object), name) << classId;
        // The caller owns what the factory made. The pointer has the root type, so this relies on
        // the virtual destructor of the root class.
        delete object;
    }
    // A real object serves as the marker rather than null: a factory that cleared its output for
    // an unknown id would go unnoticed if the pointer had started as null.
    Root sentinel;
    auto refuse = [&](std::uint32_t classId) {
        // Ids in the table are skipped because the factory would create an object for them, which
        // would replace the sentinel's address and never be deleted.
        if (served.count(classId) == 0) {
            Root* object = &sentinel;
            factory(object, classId);
            EXPECT_EQ(object, &sentinel) << classId;
        }
    };
    // For the runtime table this leaves 7000 - 107 = 6893 ids to refuse. For the reply table all
    // 7000 are refused, which includes every runtime class id, so the two factories cannot overlap
    // in this range.
    for (std::uint32_t classId = 0; classId < 7000; ++classId) {
        refuse(classId);
    }
    // The band holds 110 ids, 99990 to 100099. The reply factory must refuse 110 - 12 = 98 of
    // them, the gaps between its own ids included, and the runtime factory all 110.
    for (std::uint32_t classId = 99990; classId < 100100; ++classId) {
        refuse(classId);
    }
    // The largest 32-bit value, the id most likely to expose wrapping index arithmetic or a
    // missing upper bound.
    refuse(0xFFFFFFFF);
}

TEST(ObjectFactory, ServesTheRuntimeClassesOnly) {
    // A std::map silently drops a repeated key from its initialiser list, so a row entered under
    // an id already in use would leave 106 entries. The count catches that before the factory is
    // tried.
    ASSERT_EQ(kObjectClasses.size(), 107u);
    // Only the root class is named; the factory and accessor types are deduced. Type is an
    // enumeration, so the accessor converts it to uint32_t, which the reply accessor needs no cast
    // for.
    CheckFactory<RTObjectData>(kObjectClasses, CreateObjectDataByClassId,
                               [](const RTObjectData& object) { return static_cast<std::uint32_t>(object.Type); });

    RTObjectData* core = nullptr;
    CreateObjectDataByClassId(core, 615);
    // A directly constructed object is the reference: the factory sets the class id and must leave
    // the other members at their initial values. One side reads Total through its getter and the
    // other reads the field, so the two have to agree as well.
    const CPUCoreData defaults;
    EXPECT_EQ(static_cast<CPUCoreData&>(*core).MemSize.GetTotal(), defaults.MemSize.Total);
    EXPECT_TRUE(static_cast<CPUCoreData&>(*core).NTPServer.empty());
    delete core;
}

TEST(ResponseFactory, ServesTheReplyClassesOnly) {
    CheckFactory<ServerResponseData>(kReplyClasses, CreateResponseDataByKind,
                                     [](const ServerResponseData& reply) { return reply.ResponseType; });
    ServerResponseData* reply = nullptr;
    CreateResponseDataByKind(reply, 100001);
    // The factory changes ResponseType only, so SignalType keeps the initial 1 that direct
    // construction gives it.
    EXPECT_EQ(reply->SignalType, 1u);
    // A plain delete is enough for this reply, because only an upload reply holds decoded objects
    // that need releasing first.
    delete reply;
}

TEST(ResponseRelease, UploadReplyReleasesTheObjectsDecodedIntoIt) {
    ServerResponseData* reply = nullptr;
    CreateResponseDataByKind(reply, 100013);
    ASSERT_NE(reply, nullptr);
    // This reference points into the reply, so it must not be used once DeleteResponse has run.
    auto& objects = static_cast<ServerResponseUploadData&>(*reply).ObjectData;
    // Three classes from distant id ranges, CPUCoreData, SessionData and TCAxisObjectData, are
    // mixed in one list, so the release has to delete each through the root pointer.
    for (std::uint32_t classId : {615u, 901u, 1201u}) {
        RTObjectData* object = nullptr;
        CreateObjectDataByClassId(object, classId);
        // From here the reply's holder answers for the object. The test keeps no other pointer to
        // it and deletes nothing itself.
        objects.push_back(object);
    }
    // The objects have to go before the reply does: ObjectData is the only record of their
    // addresses, and the reply's own destructor would free the list but not what it points to.
    DeleteResponse(reply);  // the leak checker fails the test if an object stays behind
    EXPECT_EQ(reply, nullptr);

    // Other replies own nothing through pointers: releasing leaves them as they are.
    ServerResponseData* getReply = nullptr;
    CreateResponseDataByKind(getReply, 100014);
    // Value is a container held by value, freed by the reply's destructor. Its 256 elements must
    // survive ReleaseResponseObjects, which may empty the list of an upload reply only.
    static_cast<ServerResponseGetAttributeData&>(*getReply).ObjectAttribute.Value.assign(256, 7);
    ReleaseResponseObjects(*getReply);
    EXPECT_EQ(static_cast<ServerResponseGetAttributeData&>(*getReply).ObjectAttribute.Value.size(), 256u);
    DeleteResponse(getReply);
    EXPECT_EQ(getReply, nullptr);

    ServerResponseData* none = nullptr;
    // A null pointer is accepted and stays null. As DeleteResponse also nulls the pointer it was
    // given, a second call on the same variable does no harm.
    DeleteResponse(none);
    EXPECT_EQ(none, nullptr);
}

}  // namespace
