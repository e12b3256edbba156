/*
 * Provides lookup tables as macros that take another macro: the code expanding a list passes its
 * own two-argument X, and the preprocessor writes out X once per row. Nothing is generated until
 * then, so the types named in the rows must be visible where a list is expanded. The aliases live
 * in a namespace while the macros ignore namespaces, so an expansion elsewhere has to bring the
 * aliases into scope. No separator stands between rows, so X must supply its own semicolon or
 * comma.
 */
#pragma once
// The value types that the typed-value converter knows by name, family by family: X(name, C++ type). The C++
// type is the one the object model gives a member of that type, so the member setters can fill it in place.
// Names match whole and case-sensitively; IEC 61131-3 aliases and classes held only inside vectors are not
// names of their own here.

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "objectmodel/DataClasses.h"

namespace Varnix::PF::Serializer {

// Enumerations that no schema member uses: stored in 4 bytes like every enumeration.
using UnusedEnumeration = std::uint32_t;
using Bytes = std::vector<std::uint8_t>;
using Strings = std::vector<std::string>;
using StringToString = std::map<std::string, std::string>;
using StringToUint8 = std::map<std::string, std::uint8_t>;
using StringToUint32 = std::map<std::string, std::uint32_t>;
using RoleToInt32 = std::map<eUMACRole, std::int32_t>;
using Uint8x16 = std::array<std::uint8_t, 16>;
using Uint8x20 = std::array<std::uint8_t, 20>;
using Uint8x128 = std::array<std::uint8_t, 128>;
using Uint16x8 = std::array<std::uint16_t, 8>;

}  // namespace Varnix::PF::Serializer

// The thirteen rows with UnusedEnumeration share one C++ type, std::uint32_t, so code made from
// this list can tell them apart by name only; an X that specialized a template for each type would
// define the same one repeatedly. The rows follow the ASCII order of their names, capitals before
// small letters, which puts eRTSection before eRapidNetMode. Each row but the last needs its
// backslash, or the list ends early. A line comment cannot stand between rows, because lines are
// joined before comments are removed and it would swallow the rest of the list.
#define ZV_TYPED_ENUMERATIONS(X)                              \
    X("DiagnosticsState", UnusedEnumeration)                  \
    X("DiagnosticsStateNamur", UnusedEnumeration)             \
    X("OperatingState", UnusedEnumeration)                    \
    X("RTCPUSwitch", RTCPUSwitch)                             \
    X("RTDRChanged", RTDRChanged)                             \
    X("RTExecutionState", RTExecutionState)                   \
    X("RTExecutionStateReq", RTExecutionStateReq)             \
    X("RTHWType", RTHWType)                                   \
    X("RTIOConsistency", UnusedEnumeration)                   \
    X("RTIOSystemType", RTIOSystemType)                       \
    X("RTInitCPUState", RTInitCPUState)                       \
    X("RTLed", RTLed)                                         \
    X("RTPLCStateReq", RTPLCStateReq)                         \
    X("RTSDType", RTSDType)                                   \
    X("RTStartup", RTStartup)                                 \
    X("RTSwitchStateReq", RTSwitchStateReq)                   \
    X("TCControlModeType", TCControlModeType)                 \
    X("TCDeviceType", TCDeviceType)                           \
    X("eAttrName", UnusedEnumeration)                         \
    X("eAttrType", UnusedEnumeration)                         \
    X("eCommunicationType", eCommunicationType)               \
    X("eINIType", eINIType)                                   \
    X("eL4State", UnusedEnumeration)                          \
    X("eMemberFlag", eMemberFlag)                             \
    X("eNetworkStatus", eNetworkStatus)                       \
    X("eNetworkType", eNetworkType)                           \
    X("eObjectType", eObjectType)                             \
    X("ePFStateSetReq", ePFStateSetReq)                       \
    X("eRTSection", eRTSection)                               \
    X("eRT_AttributeFlag", UnusedEnumeration)                 \
    X("eRT_TypeFlag", UnusedEnumeration)                      \
    X("eRapidNetMode", eRapidNetMode)                         \
    X("eRapidNetRouteMode", eRapidNetRouteMode)               \
    X("eRapidNetStatus", eRapidNetStatus)                     \
    X("eRapidNetSwitchModel", eRapidNetSwitchModel)           \
    X("eRapidNetTransmissionMode", eRapidNetTransmissionMode) \
    X("eRecordMode", eRecordMode)                             \
    X("eRecordState", eRecordState)                           \
    X("eRedunPairingStatus", eRedunPairingStatus)             \
    X("eRedunRole", eRedunRole)                               \
    X("eRedunSystemCmdReq", eRedunSystemCmdReq)               \
    X("eRequestDomain", eRequestDomain)                       \
    X("eRequestMode", eRequestMode)                           \
    X("eRequestType", eRequestType)                           \
    X("eResponseType", UnusedEnumeration)                     \
    X("eSessionDisconnectReason", eSessionDisconnectReason)   \
    X("eSessionState", UnusedEnumeration)                     \
    X("eSignalType", eSignalType)                             \
    X("eStoreMode", eStoreMode)                               \
    X("eStructType", UnusedEnumeration)                       \
    X("eSubscriptionMode", eSubscriptionMode)                 \
    X("eTaskType", eTaskType)                                 \
    X("eTimeTaskCycleType", eTimeTaskCycleType)               \
    X("eTraceFileEvent", eTraceFileEvent)                     \
    X("eTransactionParticipants", UnusedEnumeration)          \
    X("eTransactionType", eTransactionType)                   \
    X("eTriggerEvent", eTriggerEvent)                         \
    X("eTriggerEventType", eTriggerEventType)                 \
    X("eUMACRole", eUMACRole)                                 \
    X("eUpgradeEvent", eUpgradeEvent)                         \
    X("eUploadDiagMode", eUploadDiagMode)                     \
    X("eVisibleType", eVisibleType)                           \
    X("eWatchTableTrigger", eWatchTableTrigger)

// The bool row stands for ByteBool, so code expanding the list must handle that type instead of
// counting on the built-in bool. The string row is the one whose values vary in length, so sizeof
// of its C++ type tells nothing about how many characters a value holds. The uint32_t row has the
// same C++ type as UnusedEnumeration in the list above, so a template specialized per type from
// both lists would clash. Names are plain text, which makes uint8_t and std::uint8_t two different
// names.
#define ZV_TYPED_PRIMITIVES(X)   \
    X("uint8_t", std::uint8_t)   \
    X("uint16_t", std::uint16_t) \
    X("uint32_t", std::uint32_t) \
    X("uint64_t", std::uint64_t) \
    X("int16_t", std::int16_t)   \
    X("int32_t", std::int32_t)   \
    X("int64_t", std::int64_t)   \
    X("float", float)            \
    X("double", double)          \
    X("bool", ByteBool)          \
    X("string", std::string)

// In each row the text and the class have the same spelling but serve different ends: the string
// is what a type name is matched with, the identifier is what the compiler resolves. Renaming a
// class therefore means changing the second column and keeping the string, or the type name is no
// longer found. Certification and RTAttribute also occur as elements in the vector list below. One
// X cannot serve both lists unchanged: for vector<RTAttribute> it would get RTAttribute and handle
// a single element instead of a vector.
#define ZV_TYPED_STRUCTURES(X)                          \
    X("Certification", Certification)                   \
    X("DirectCmdExecST", DirectCmdExecST)               \
    X("DirectCmdPollST", DirectCmdPollST)               \
    X("RTAttribute", RTAttribute)                       \
    X("RTBlob", RTBlob)                                 \
    X("RTCPULeds", RTCPULeds)                           \
    X("RTCPUStatistics", RTCPUStatistics)               \
    X("RTCommandReply", RTCommandReply)                 \
    X("RTCommandReq", RTCommandReq)                     \
    X("RTMemSize", RTMemSize)                           \
    X("RTModuleDevDiagReply", RTModuleDevDiagReply)     \
    X("RTModuleInfoReply", RTModuleInfoReply)           \
    X("RTSPBlob", RTSPBlob)                             \
    X("RTScanNetworkReply", RTScanNetworkReply)         \
    X("RTScanReply", RTScanReply)                       \
    X("RTScanSpecificDevReply", RTScanSpecificDevReply) \
    X("RTServiceReq", RTServiceReq)                     \
    X("RTStationDevDiagReply", RTStationDevDiagReply)   \
    X("RTStationInfoReply", RTStationInfoReply)         \
    X("RTStationMailBoxReply", RTStationMailBoxReply)   \
    X("RTSystemDevDiagReply", RTSystemDevDiagReply)     \
    X("RTSystemInfoReply", RTSystemInfoReply)           \
    X("RecordStore", RecordStore)                       \
    X("RedundancyInfo", RedundancyInfo)                 \
    X("ReturnInfo", ReturnInfo)                         \
    X("SessionDisconnectInfo", SessionDisconnectInfo)   \
    X("Subconfig", Subconfig)                           \
    X("TaskRunState", TaskRunState)                     \
    X("TraceFileChangeInfo", TraceFileChangeInfo)       \
    X("TraceValue", TraceValue)                         \
    X("TriggerCondition", TriggerCondition)

// X(name, element class): a vector of the element class.
#define ZV_TYPED_STRUCTURE_VECTORS(X)                                   \
    X("vector<AttributeData>", AttributeData)                           \
    X("vector<CallInfo>", CallInfo)                                     \
    X("vector<Certification>", Certification)                           \
    X("vector<ExpiredInfo>", ExpiredInfo)                               \
    X("vector<IOVariable>", IOVariable)                                 \
    X("vector<MemberDescription>", MemberDescription)                   \
    X("vector<ModifyRequest>", ModifyRequest)                           \
    X("vector<ModifyResponse>", ModifyResponse)                         \
    X("vector<MulticastInfo>", MulticastInfo)                           \
    X("vector<NGVSPart>", NGVSPart)                                     \
    X("vector<NetworkStatusInfo>", NetworkStatusInfo)                   \
    X("vector<RNNGVSPart>", RNNGVSPart)                                 \
    X("vector<RNTaskImagePart>", RNTaskImagePart)                       \
    X("vector<RTAttribute>", RTAttribute)                               \
    X("vector<RTHWInterruptConfig>", RTHWInterruptConfig)               \
    X("vector<RTIndextedBlob>", RTIndextedBlob)                         \
    X("vector<RTOnboardDIInterruptConfig>", RTOnboardDIInterruptConfig) \
    X("vector<RTTaskImagePart>", RTTaskImagePart)                       \
    X("vector<SubscribeObject>", SubscribeObject)                       \
    X("vector<TraceLayout>", TraceLayout)                               \
    X("vector<UMACUser>", UMACUser)

// The maps and arrays go by alias because the preprocessor splits macro arguments at commas and
// angle brackets do not shield them: std::map<std::string, std::uint8_t> written in a row would
// give X three arguments instead of two. The commas in the quoted names do no harm, being inside
// string literals. Those names hold no spaces, so map<string, uint8_t> with a space would not
// match. An array's length is stated twice, as 20 in array<uint8_t,20> and in the alias Uint8x20;
// nothing compares the two, so they have to change together.
#define ZV_TYPED_CONTAINERS(X)                \
    X("vector<uint8_t>", Bytes)               \
    X("vector<string>", Strings)              \
    X("map<string,string>", StringToString)   \
    X("map<string,uint8_t>", StringToUint8)   \
    X("map<string,uint32_t>", StringToUint32) \
    X("map<eUMACRole,int32_t>", RoleToInt32)  \
    X("array<uint8_t,16>", Uint8x16)          \
    X("array<uint8_t,20>", Uint8x20)          \
    X("array<uint8_t,128>", Uint8x128)        \
    X("array<uint16_t,8>", Uint16x8)
