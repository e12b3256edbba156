#pragma once
// JSON forms of the object model's composite value types: ToJson<T> writes one key per member of T into a
// JSON value, keys named as the schema names the members. Five of these texts are delivered to the driver
// plug-in, so keys, their order (ascending byte order, the library's default object) and number forms are
// external formats.

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "objectmodel/DataClasses.h"

// Every type with a JSON form.
#define ZV_JSON_FORM_TYPES(X)     \
    X(AttributeData)              \
    X(CallInfo)                   \
    X(Certification)              \
    X(DirectCmdExecST)            \
    X(DirectCmdPollST)            \
    X(ExpiredInfo)                \
    X(IOVariable)                 \
    X(MemberDescription)          \
    X(ModifyRequest)              \
    X(ModifyResponse)             \
    X(MulticastInfo)              \
    X(NGVSPart)                   \
    X(NetworkStatusInfo)          \
    X(RNNGVSPart)                 \
    X(RNTaskImagePart)            \
    X(RTAttribute)                \
    X(RTBlob)                     \
    X(RTCPULeds)                  \
    X(RTCPUStatistics)            \
    X(RTCommandReply)             \
    X(RTCommandReq)               \
    X(RTHWInterruptConfig)        \
    X(RTIndextedBlob)             \
    X(RTMemSize)                  \
    X(RTModuleDevDiagReply)       \
    X(RTModuleInfoReply)          \
    X(RTOnboardDIInterruptConfig) \
    X(RTSPBlob)                   \
    X(RTScanNetworkReply)         \
    X(RTScanReply)                \
    X(RTScanSpecificDevReply)     \
    X(RTServiceReq)               \
    X(RTStationDevDiagReply)      \
    X(RTStationInfoReply)         \
    X(RTStationMailBoxReply)      \
    X(RTSystemDevDiagReply)       \
    X(RTSystemInfoReply)          \
    X(RTTaskImagePart)            \
    X(RecordStore)                \
    X(RedundancyInfo)             \
    X(ReturnInfo)                 \
    X(SessionDisconnectInfo)      \
    X(Subconfig)                  \
    X(SubscribeObject)            \
    X(TaskRunState)               \
    X(TraceFileChangeInfo)        \
    X(TraceLayout)                \
    X(TraceValue)                 \
    X(TriggerCondition)           \
    X(UMACUser)

namespace Varnix::PF::Serializer {

// Writes the keys of `value` into `out`: a null `out` becomes an object; an object keeps its other keys.
// A key of a vector of composites is written only when the vector holds elements, and appends to what is
// there. Result: success, or COM:DataFormattingError when the library refused (out of memory, `out` of
// another kind); what was written before the failure stays.
template <class T>
ReturnInfo ToJson(nlohmann::json& out, const T& value);

#define ZV_DECLARE_TO_JSON(T) \
    template <>               \
    ReturnInfo ToJson<T>(nlohmann::json & out, const T& value);
ZV_JSON_FORM_TYPES(ZV_DECLARE_TO_JSON)
#undef ZV_DECLARE_TO_JSON

// The JSON value of a list of network states: an array of one object per element, null for an empty list.
nlohmann::json NetworkStatusArray(const std::vector<NetworkStatusInfo>& list);
// The compact text of that value, and the type name "vector<NetworkStatusInfo>". Both are left alone when the
// text cannot be made.
ReturnInfo ToJson(std::string& jsonText, std::string& typeName, const std::vector<NetworkStatusInfo>& list);

// The compact text of a JSON value as every JSON text of the library is written: no blanks, non-ASCII bytes
// unchanged, invalid UTF-8 refused with an exception.
std::string DumpCompact(const nlohmann::json& value);
// The same text, where every byte sequence that is not UTF-8 is written as U+FFFD instead of being refused.
std::string DumpCompactReplacing(const nlohmann::json& value);

}  // namespace Varnix::PF::Serializer
