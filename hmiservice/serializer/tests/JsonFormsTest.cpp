/*
 * Converts structures to JSON and compares the compact text, which pins key names, key order,
 * number formats and the treatment of empty values all at once. The conversions add to a target
 * that the caller owns and report through a result whose Msg is negative on failure. Most checks
 * go through Text, which starts from a fresh target; the tests of repeated calls and failures pass
 * their own, because what the target already holds matters there. Keys come out sorted, as
 * nlohmann's default object type keeps them, not in the order the members were assigned.
 */
#include "serializer/JsonForms.h"

#include <gtest/gtest.h>

#include <limits>
#include <nlohmann/json.hpp>

#include "testsupport/ResultMatchers.h"

namespace Varnix::PF::Serializer {
namespace {

using nlohmann::json;
using Varnix::Testing::IsError;

template <class T>
std::string Text(const T& value) {
    // A fresh json is null, so a conversion that writes nothing yields the text "null". A failed
    // status is recorded without stopping, and the dump still shows what was written.
    json out;
    EXPECT_GE(ToJson(out, value).Msg, 0);
    return DumpCompact(out);
}

TEST(JsonForms, MembersFollowTheFamilyRule) {
    AttributeData attribute;
    attribute.DataType = "uint32_t";
    attribute.Name = "x";
    attribute.Value = {7, 0, 0, 0};
    EXPECT_EQ(Text(attribute), R"({"DataType":"uint32_t","Name":"x","Value":[7,0,0,0]})");

    // Members left at their defaults are written too: empty vectors appear as [] and are not
    // dropped.
    RTCommandReq request;
    request.Result = -1;
    EXPECT_EQ(Text(request), R"({"Command":0,"Request":[],"Response":[],"Result":-1,"State":0})");

    RTCPULeds leds;
    // The enum goes out as an unsigned number: all 32 bits set must give 4294967295, not -1.
    leds.ErrorLed = static_cast<RTLed>(0xFFFFFFFFu);
    EXPECT_EQ(Text(leds), R"({"ErrorLed":4294967295,"InfoLed":0,"RunStopLed":0})");

    RTCommandReply reply;
    // The largest 64-bit value must come out digit for digit; a detour through double would round
    // it.
    reply.CommandID = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(Text(reply), R"({"CommandID":18446744073709551615,"Result":0,"Status":0})");

    TaskRunState run;
    // Floats are widened to double before printing, so 0.1f shows its real value
    // 0.10000000149011612, while 3.0f is exact and prints as 3.0.
    run.CurrentExeTime = 0.1f;
    run.LastExeTime = 3.0f;
    EXPECT_EQ(Text(run), R"({"AverExeTime":0.0,"CurrentExeTime":0.10000000149011612,"ExeCount":0,"Jitter":0.0,)"
                         R"("LastExeTime":3.0,"MaxExeTime":0.0,"MaxJitter":0.0,"MinExeTime":0.0,"MinJitter":0.0,)"
                         R"("OverlapCount":0})");

    Certification certification;
    EXPECT_EQ(Text(certification), R"({"value":[]})");

    RecordStore store;
    store.IsStore = true;
    EXPECT_EQ(Text(store), R"({"IsStore":true,"StoreMode":0,"StoreNumber":0})");
}

TEST(JsonForms, FixedArraysKeepTheirLength) {
    const auto count = [](const json& out, const char* key) { return out.at(key).size(); };
    json poll, exec, user;
    ToJson(poll, DirectCmdPollST{});
    ToJson(exec, DirectCmdExecST{});
    UMACUser umac;
    // 0xAB is 171, checked at the last index, 19, to show that the array is copied to its end as
    // numbers.
    umac.Password.fill(0xAB);
    ToJson(user, umac);
    EXPECT_EQ(count(poll, "Cmd_Parameters"), 16u);
    EXPECT_EQ(count(exec, "Cmd_Parameters"), 128u);
    EXPECT_EQ(count(user, "Password"), 20u);
    EXPECT_EQ(user.at("Password")[19], 171);
}

TEST(JsonForms, MapsAndNestedVectors) {
    Subconfig config;
    EXPECT_EQ(Text(config), R"({"AlignInfo":{},"CycleValue":0,"IsBigEndian":false,"IsNotify":false,"Mode":0})");
    // Map keys sort by byte value, so "B" (0x42) comes before "a" (0x61) whatever order they were
    // inserted in.
    config.AlignInfo = {{"a", 4}, {"B", 1}};
    EXPECT_EQ(json::parse(Text(config)).at("AlignInfo").dump(), R"({"B":1,"a":4})");

    RNTaskImagePart part;
    part.TaskName = "t";
    part.OutputParts.resize(1);
    part.OutputParts[0].NGVSName = "n";
    EXPECT_EQ(Text(part),
              R"({"OutputParts":[{"IOOffset":0,"Length":0,"NGVSName":"n","PartOffset":0,"PortId":0}],"TaskName":"t"})");

    // A second call on the same target appends to the vector keys and replaces the others.
    json out;
    // The part holds one output part, so two calls leave two entries in the array. A caller that
    // wants only the current state must start from a fresh json.
    ToJson(out, part);
    part.TaskName = "u";
    ToJson(out, part);
    EXPECT_EQ(out.at("OutputParts").size(), 2u);
    EXPECT_EQ(out.at("TaskName"), "u");
}

// The five texts that reach the driver plug-in.
TEST(JsonForms, DeliveredTexts) {
    // An empty blob list gives "null" here, not an object with an empty array, whereas an empty
    // Blob inside an entry is still written as [].
    RTSPBlob blob;
    EXPECT_EQ(Text(blob), "null");
    blob.IndexBlobs.resize(2);
    blob.IndexBlobs[0].Index = -3;
    blob.IndexBlobs[0].Blob = {1, 255};
    blob.IndexBlobs[1].Index = 4;
    EXPECT_EQ(Text(blob), R"({"IndexBlobs":[{"Blob":[1,255],"Index":-3},{"Blob":[],"Index":4}]})");

    SessionDisconnectInfo disconnect;
    disconnect.SessionIdList = "s1,s2";
    disconnect.Reason = static_cast<eSessionDisconnectReason>(3);
    EXPECT_EQ(Text(disconnect), R"({"Reason":3,"SessionIdList":"s1,s2"})");

    TraceFileChangeInfo change;
    change.TraceFileEvent = static_cast<eTraceFileEvent>(1);
    change.ChangedDirectoryInfo = "d";
    EXPECT_EQ(Text(change), R"({"ChangedDirectoryInfo":"d","TraceFileEvent":1})");

    TraceValue trace;
    trace.TriggerTimeStamp = 1;
    trace.ActivationTimeStamp = 2;
    trace.SampleLength = 3;
    trace.SampleValues = {9};
    EXPECT_EQ(Text(trace), R"({"ActivationTimeStamp":2,"SampleLength":3,"SampleValues":[9],"TriggerTimeStamp":1})");

    // This overload replaces the caller's text and fills in a type name. An empty list becomes
    // "null" rather than "[]", but the type name is set all the same.
    std::string text = "old";
    std::string typeName;
    EXPECT_GE(ToJson(text, typeName, {}).Msg, 0);
    EXPECT_EQ(text, "null");
    EXPECT_EQ(typeName, "vector<NetworkStatusInfo>");
    std::vector<NetworkStatusInfo> states(2);
    states[0].Name = "eth0";
    states[0].Type = static_cast<eNetworkType>(1);
    states[1].ExtendedInfo = "x";
    states[1].Status = static_cast<eNetworkStatus>(2);
    EXPECT_GE(ToJson(text, typeName, states).Msg, 0);
    EXPECT_EQ(text, R"([{"ExtendedInfo":"","Name":"eth0","Status":0,"Type":1},)"
                    R"({"ExtendedInfo":"x","Name":"","Status":2,"Type":0}])");
}

TEST(JsonForms, StringsAreEscapedOnlyWhereJsonRequires) {
    CallInfo call;
    call.Callee = "a\nb\xC3\xA4";
    EXPECT_EQ(Text(call), "{\"Callee\":\"a\\nb\xC3\xA4\",\"Order\":0}");
}

TEST(JsonForms, FailuresAreReportedAndKeepWhatWasThere) {
    // An array has no place for named members, so the conversion must report an error and leave
    // the existing element alone.
    json array = json::array({1});
    EXPECT_TRUE(IsError<Codes::COM>(ToJson(array, CallInfo{}).Msg, Codes::COM::Error::DataFormattingError));
    EXPECT_EQ(array.dump(), "[1]");
    // Nothing to write: an empty blob list never touches the target.
    EXPECT_GE(ToJson(array, RTSPBlob{}).Msg, 0);

    // Here the target is an object, but its key already holds a number, to which no entries can be
    // appended.
    json clash = {{"IndexBlobs", 5}};
    RTSPBlob blob;
    blob.IndexBlobs.resize(1);
    EXPECT_TRUE(IsError<Codes::COM>(ToJson(clash, blob).Msg, Codes::COM::Error::DataFormattingError));

    std::vector<NetworkStatusInfo> states(1);
    // The byte FF never occurs in valid UTF-8, so the text cannot be produced. Both output strings
    // must keep their old content, so they may be assigned only after the conversion has
    // succeeded.
    states[0].Name = "\xFF";
    std::string text = "kept";
    std::string typeName = "kept";
    EXPECT_TRUE(IsError<Codes::COM>(ToJson(text, typeName, states).Msg, Codes::COM::Error::DataFormattingError));
    EXPECT_EQ(text, "kept");
    EXPECT_EQ(typeName, "kept");
}

}  // namespace
}  // namespace Varnix::PF::Serializer
