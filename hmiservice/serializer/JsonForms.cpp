/*
 * Converts data records to JSON and JSON to compact text. Overloads of `Field` turn a single
 * member into a value by its C++ type, and `Members` runs a record's list of members and turns
 * exceptions into a `ReturnInfo`. Most records get their `ToJson` from a macro that lists their
 * members, while those holding lists of other records are written by hand and call `ToJson` for
 * each element. A member missing from its list is silently left out of the JSON, so the lists must
 * follow the data classes.
 */
#include "serializer/JsonForms.h"

#include <exception>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/ResultCode.h"

namespace Varnix::PF::Serializer {

namespace {

using nlohmann::json;

// One member's JSON value by the member's C++ type.
json Field(const std::string& value) { return value; }
// Without the cast to `bool` the value would not be sure to appear as true or false.
json Field(const ByteBool& value) { return static_cast<bool>(value); }
// Widening is exact but shows the float's real value: 0.1f is written as 0.10000000149011612.
json Field(float value) { return static_cast<double>(value); }

template <class T>
requires std::is_integral_v<T> || std::is_enum_v<T> json Field(T value) {
    // Enumerations are written as unsigned 32-bit numbers, not as names, so an enumerator of -1
    // appears as 4294967295. Integers keep their sign by going through the 64-bit type of the same
    // signedness.
    if constexpr (std::is_enum_v<T>) {
        return static_cast<std::uint32_t>(value);
    } else if constexpr (std::is_signed_v<T>) {
        return static_cast<std::int64_t>(value);
    } else {
        return static_cast<std::uint64_t>(value);
    }
}

template <class Sequence>
json SequenceField(const Sequence& items) {
    // Starting from an explicit array makes an empty sequence come out as [] and not as null.
    json array = json::array();
    for (const auto& item : items) {
        array.push_back(Field(item));
    }
    return array;
}

// Bytes become an array of numbers: the bytes 1 and 255 give [1,255].
json Field(const std::vector<std::uint8_t>& value) { return SequenceField(value); }
json Field(const std::vector<std::string>& value) { return SequenceField(value); }
template <std::size_t N>
json Field(const std::array<std::uint8_t, N>& value) {
    return SequenceField(value);
}
json Field(const std::map<std::string, std::uint8_t>& value) {
    // An explicit object makes an empty map come out as {} and not as null.
    json object = json::object();
    for (const auto& [key, item] : value) {
        object[key] = Field(item);
    }
    return object;
}

// Writes the members that `write` names into `out`, turning the library's exceptions into the result.
template <class Write>
ReturnInfo Members(json& out, Write write) {
    ReturnInfo result;
    // Success is assumed first and replaced only in the handler below. Members stored before an
    // exception remain in `out`.
    result.Msg = ZV_RESULT_CODE(SUCCESS, COM, OK, MDD_JsonConverter_cpp);
    try {
        // `out` must be null or an object, because indexing any other JSON value by key throws. A
        // null value becomes an object with the first key, and a key that exists already is
        // overwritten.
        const auto put = [&out](const char* key, const auto& member) { out[key] = Field(member); };
        // The key is created by the first element, so an empty list leaves no key at all. Unlike
        // `put`, this adds to an array already stored under the key, so filling the same `out`
        // twice doubles the elements.
        const auto append = [&out](const char* key, const auto& elements) {
            for (const auto& element : elements) {
                json item;
                ToJson(item, element);  // an element that fails keeps what it got
                out[key].push_back(std::move(item));
            }
        };
        write(put, append);
    } catch (const std::exception&) {
        result.Msg = ZV_RESULT_CODE(ERR, COM, DataFormattingError, MDD_JsonConverter_cpp);
    }
    return result;
}

// ZV_JSON_FORM(T, members...): the form of a type whose members are all written by the family rule, in the
// order given; each key is the member's name.
#define ZV_PARENS ()
// Each level scans its arguments four times, which gives at least 64 rescans in total. A rescan
// unfolds one more member, so this bounds the length of a list; the longest one below has eleven.
#define ZV_EXPAND(...) ZV_EXPAND3(ZV_EXPAND3(ZV_EXPAND3(ZV_EXPAND3(__VA_ARGS__))))
#define ZV_EXPAND3(...) ZV_EXPAND2(ZV_EXPAND2(ZV_EXPAND2(ZV_EXPAND2(__VA_ARGS__))))
#define ZV_EXPAND2(...) ZV_EXPAND1(ZV_EXPAND1(ZV_EXPAND1(ZV_EXPAND1(__VA_ARGS__))))
#define ZV_EXPAND1(...) __VA_ARGS__
// Emits one `put` and leaves a call for the rest that only the next rescan completes, because
// `ZV_PARENS` is not yet a pair of parentheses when `ZV_PUT_AGAIN` is read. The list Index, Blob
// gives put("Index", v.Index); and then put("Blob", v.Blob);. With no members left, `__VA_OPT__`
// yields nothing and the recursion ends.
#define ZV_PUT_EACH(first, ...) \
    put(#first, v.first);       \
    __VA_OPT__(ZV_PUT_AGAIN ZV_PARENS(__VA_ARGS__))
// Needed because the preprocessor does not expand a macro inside its own expansion; the name is
// handed back here for a later scan.
#define ZV_PUT_AGAIN() ZV_PUT_EACH
// The names `put` and `v` in this body are used by `ZV_PUT_EACH`, so they must be changed
// together. The unnamed second parameter is `append`, which these forms do not need.
#define ZV_JSON_FORM(T, ...)                                                              \
    template <>                                                                           \
    ReturnInfo ToJson<T>(json & out, const T& v) {                                        \
        return Members(out, [&](auto put, auto) { ZV_EXPAND(ZV_PUT_EACH(__VA_ARGS__)) }); \
    }

}  // namespace

// Gives one line without extra spaces. A string that is not valid UTF-8 makes it throw, so callers
// need a handler.
std::string DumpCompact(const json& value) { return value.dump(-1, ' ', false, json::error_handler_t::strict); }

// Puts the Unicode replacement character in place of invalid UTF-8 instead of throwing.
std::string DumpCompactReplacing(const json& value) {
    return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The order of members does not reach the text, since the library's default object sorts its keys:
// Index, Blob is dumped with Blob first.
ZV_JSON_FORM(AttributeData, DataType, Name, Value)
ZV_JSON_FORM(CallInfo, Callee, Order)
ZV_JSON_FORM(Certification, value)
ZV_JSON_FORM(DirectCmdExecST, Command_Code, Rsv1, Rsv2, AxisName, Cmd_Parameters)
ZV_JSON_FORM(DirectCmdPollST, Command_Code, Rsv1, Rsv2, AxisName, Cmd_Parameters)
ZV_JSON_FORM(ExpiredInfo, Name, Timestamp, Age)
ZV_JSON_FORM(IOVariable, Name, ImagePartOffset, IOBitMask, VariableType, IOType)
ZV_JSON_FORM(MemberDescription, MemberSection, MemberName, MemberType, NonRetainOffset, RetainOffset, Length,
             MemberFlag, ElemType, ValueInitial, IsRetain, Mask)
ZV_JSON_FORM(ModifyRequest, ObjectName, AttributeName, ModifyValue, Trigger)
ZV_JSON_FORM(ModifyResponse, AttributeName, ModifyValue)
ZV_JSON_FORM(MulticastInfo, MulticastAddress, Port)
ZV_JSON_FORM(NGVSPart, Name, PartOffset, Length)
ZV_JSON_FORM(NetworkStatusInfo, Type, Status, Name, ExtendedInfo)
ZV_JSON_FORM(RNNGVSPart, PortId, IOOffset, PartOffset, Length, NGVSName)

template <>
ReturnInfo ToJson<RNTaskImagePart>(json& out, const RNTaskImagePart& v) {
    // The two part lists go through `append`, so each part is built by the `ToJson` of its own
    // type, and an empty list leaves its key out.
    return Members(out, [&](auto put, auto append) {
        put("TaskName", v.TaskName);
        append("InputParts", v.InputParts);
        append("OutputParts", v.OutputParts);
    });
}

ZV_JSON_FORM(RTAttribute, Version, ObjName, AttrName, DataType, Value)
ZV_JSON_FORM(RTBlob, Blob)
ZV_JSON_FORM(RTCPULeds, RunStopLed, ErrorLed, InfoLed)
ZV_JSON_FORM(RTCPUStatistics, PrgLoad, CommLoad, IoLoad, DataMemLoad, CodeMemLoad, RetainMemLoad)
ZV_JSON_FORM(RTCommandReply, CommandID, Result, Status)
ZV_JSON_FORM(RTCommandReq, Command, Result, State, Request, Response)
ZV_JSON_FORM(RTHWInterruptConfig, TaskName, InterType, FD)
ZV_JSON_FORM(RTIndextedBlob, Index, Blob)
ZV_JSON_FORM(RTMemSize, Total, Code, Data, Retain)
ZV_JSON_FORM(RTModuleDevDiagReply, GetModuleDevDiagID, GetModuleDevDiagResult, GetModuleDevDiagStatus)
ZV_JSON_FORM(RTModuleInfoReply, GetModuleInfoID, GetModuleInfoResult, GetModuleInfoStatus)
ZV_JSON_FORM(RTOnboardDIInterruptConfig, TaskName, Mask, FD)

template <>
ReturnInfo ToJson<RTSPBlob>(json& out, const RTSPBlob& v) {
    // With no blobs nothing touches `out`, so a value that came in as null is still null.
    return Members(out, [&](auto, auto append) { append("IndexBlobs", v.IndexBlobs); });
}

ZV_JSON_FORM(RTScanNetworkReply, ScanNetworkID, ScanNetworkResult, ScanNetworkStatus)
ZV_JSON_FORM(RTScanReply, ScanID, ScanResult, ScanStatus)
ZV_JSON_FORM(RTScanSpecificDevReply, ScanSpecificDevID, ScanSpecificDevResult, ScanSpecificDevStatus)
ZV_JSON_FORM(RTServiceReq, ServiceId, Request)
ZV_JSON_FORM(RTStationDevDiagReply, GetStationDevDiagID, GetStationDevDiagResult, GetStationDevDiagStatus)
ZV_JSON_FORM(RTStationInfoReply, GetStationInfoID, GetStationInfoResult, GetStationInfoStatus)
ZV_JSON_FORM(RTStationMailBoxReply, GetStationMailBoxID, GetStationMailBoxResult, GetStationMailBoxStatus)
ZV_JSON_FORM(RTSystemDevDiagReply, GetSystemDevDiagID, GetSystemDevDiagResult, GetSystemDevDiagStatus)
ZV_JSON_FORM(RTSystemInfoReply, GetSystemInfoID, GetSystemInfoResult, GetSystemInfoStatus)
ZV_JSON_FORM(RTTaskImagePart, TaskName, IOType, DataType, IOOffset, ImagePartOffset, Length, ImagePartTotalLength)
ZV_JSON_FORM(RecordStore, IsStore, StoreNumber, StoreMode)
ZV_JSON_FORM(RedundancyInfo, Role, Rackid)
ZV_JSON_FORM(ReturnInfo, Msg)
ZV_JSON_FORM(SessionDisconnectInfo, SessionIdList, Reason)
ZV_JSON_FORM(Subconfig, Mode, CycleValue, IsNotify, IsBigEndian, AlignInfo)
ZV_JSON_FORM(SubscribeObject, ObjectName, AttributeNames)
ZV_JSON_FORM(TaskRunState, OverlapCount, ExeCount, CurrentExeTime, LastExeTime, AverExeTime, MaxExeTime, MinExeTime,
             Jitter, MaxJitter, MinJitter)
ZV_JSON_FORM(TraceFileChangeInfo, TraceFileEvent, ChangedDirectoryInfo)
ZV_JSON_FORM(TraceLayout, VarName, AttrName, Type, Offset)
ZV_JSON_FORM(TraceValue, TriggerTimeStamp, ActivationTimeStamp, SampleLength, SampleValues)
ZV_JSON_FORM(TriggerCondition, TriggerVar, TriggerAttr, TriggerTagType, TriggerExpression, TriggerEvent,
             PreTriggerNumber)
ZV_JSON_FORM(UMACUser, Name, Role, Password)

json NetworkStatusArray(const std::vector<NetworkStatusInfo>& list) {
    // Starts as null and turns into an array at the first `push_back`, so an empty list gives null
    // and not [].
    json array;
    for (const NetworkStatusInfo& element : list) {
        json item;
        ToJson(item, element);
        array.push_back(std::move(item));
    }
    return array;
}

ReturnInfo ToJson(std::string& jsonText, std::string& typeName, const std::vector<NetworkStatusInfo>& list) {
    ReturnInfo result;
    result.Msg = ZV_RESULT_CODE(SUCCESS, COM, OK, MDD_JsonConverter_cpp);
    try {
        // The text is dumped before either output is assigned. If a name holds invalid UTF-8 the
        // strict dump throws, and both `jsonText` and `typeName` keep their former contents.
        jsonText = DumpCompact(NetworkStatusArray(list));
        typeName = "vector<NetworkStatusInfo>";
    } catch (const std::exception&) {
        result.Msg = ZV_RESULT_CODE(ERR, COM, DataFormattingError, MDD_JsonConverter_cpp);
    }
    return result;
}

}  // namespace Varnix::PF::Serializer
