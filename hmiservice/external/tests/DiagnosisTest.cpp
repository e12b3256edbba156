/*
 * Checks how diagnosis records, kept by the controller as one byte stream, come out of a session
 * as texts. SetUp stores two records and connects; the tests then read them with GetDiagData, swap
 * or refuse the stored value, or publish the same bytes to a SubscribeDiag callback. The language
 * is chosen by the caller, per read or per subscription, since the records carry only numbers and
 * parameters.
 */
#include "ExternalFixture.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr std::int32_t kEnglish = 1;
constexpr std::int32_t kChinese = 0;

// A refused state change of an EtherCAT slave, then a power outage.
std::vector<std::uint8_t> TwoRecords() {
    // The expected descriptions put the interface and slave last although they come first here, so
    // parameters are placed by number, not by order.
    std::vector<std::uint8_t> stream = Sim::DiagnosisRecord(0x400b, 0, {"eth0", "3", "PREOP", "OP"});
    const std::vector<std::uint8_t> outage = Sim::DiagnosisRecord(0x1007, 1000);
    stream.insert(stream.end(), outage.begin(), outage.end());
    return stream;
}

class Diagnosis : public ExternalSessionTest {
protected:
    void SetUp() override {
        server = StartController();
        ASSERT_NE(server, nullptr);
        server->Model().Store("DiagFile", "DiagData", {"vector<uint8_t>", TwoRecords()});
        session = NewSession(*server);
        info = Info();
        ASSERT_GT(session->Connect(info, {}, Option()), 0);
    }

    // Outlives the session, whose readers call it.
    Varnix::Testing::CallLog<std::tuple<std::string, std::string, std::vector<DiagText>>> diagnoses;
    // Declared before the session, as members are destroyed in reverse order: the session goes
    // while its controller still runs.
    std::unique_ptr<Sim::Server> server;
    SessionPtr session;
    ConnectInfo info;
};

TEST_F(Diagnosis, StoredRecordsInBothLanguages) {
    std::vector<DiagText> english;
    ASSERT_GT(session->GetDiagData(kEnglish, english), 0);
    ASSERT_EQ(english.size(), 2u);
    EXPECT_EQ(english[0].EventNo, 0x400b);
    EXPECT_EQ(english[0].Description,
              "EtherCAT: slave can't convert state PREOP to state OP.(Interface: eth0, Slave: 3)");
    // Searching backwards from position 0 can match only at the start, so this is a prefix check.
    // The help keeps its placeholder {0}, unlike the description.
    EXPECT_EQ(english[0].Help.rfind("Resolution:\nCheck interface {0}", 0), 0u);
    EXPECT_EQ(english[1].Description, "PLC Abnormal Power outage - Failure");

    std::vector<DiagText> chinese;
    ASSERT_GT(session->GetDiagData(kChinese, chinese), 0);
    ASSERT_EQ(chinese.size(), 2u);
    EXPECT_EQ(chinese[0].Description,
              "EtherCAT：从站无法从状态 PREOP 转换到指定状态 OP。（接口名称：eth0，从站编号：3）");
    EXPECT_EQ(chinese[1].Description, "PLC 异常断电");
}

// In ECMAScript replacement syntax "$'" means the text after the match, so parameters expanded
// that way would copy the remaining text again and again.
TEST_F(Diagnosis, ARecordWhoseParametersRepeatTheTextGivesBoundedTexts) {
    // 49 bytes that would make a description of 105 MB.
    server->Model().Store("DiagFile", "DiagData",
                          {"vector<uint8_t>", Sim::DiagnosisRecord(0x2012, 0, {"$'$'$'", "$'$'$'", "$'$'$'", "$'"})});
    std::vector<DiagText> records;
    ASSERT_GT(session->GetDiagData(kEnglish, records), 0);
    ASSERT_EQ(records.size(), 1u);
    // At most 8192 bytes of text plus the five of "[...]", 8197 in all.
    EXPECT_LE(records[0].Description.size(), 8u * 1024 + 5);
    EXPECT_TRUE(records[0].Description.ends_with("[...]"));
}

TEST_F(Diagnosis, AFailedReadLeavesTheRecords) {
    Sim::ScriptedAnswer refuse;
    refuse.requestType = Sim::kGetAttributesRequest;
    refuse.result = Sim::ResultCodes::Error(Sim::ResultCodes::kAttributeNameError);
    server->Script(refuse);
    // Filled beforehand, so that clearing or overwriting the list on failure would show.
    std::vector<DiagText> records(3);
    records[0].EventNo = 7;
    EXPECT_LT(session->GetDiagData(kEnglish, records), 0);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].EventNo, 7);
}

TEST_F(Diagnosis, NewRecordsReachTheCallbackWithTheSubscribedLanguage) {
    ScriptRecordStream(*server);
    DiagSubscribeInfo subscribe;
    subscribe.Language = kChinese;
    ASSERT_GE(session->SubscribeDiag(
                  subscribe,
                  [&](const std::string& name, const std::string& sessionId, const std::vector<DiagText>& records) {
                      diagnoses.Add({name, sessionId, records});
                  }),
              0);
    ASSERT_EQ(subscribe.TopicId.size(), 12u);
    const auto sent = server->Model().Subscriptions();
    std::string topic;
    for (const auto& [id, subscription] : sent) {
        // The map key is the controller's topic id, needed for publishing; subscribe.TopicId is
        // the name the callback receives.
        if (subscription.name == subscribe.TopicId) {
            topic = id;
            EXPECT_EQ(subscription.config.mode, 2u);
            EXPECT_EQ(subscription.objectRef[0].objectName, "DiagFile");
            EXPECT_EQ(subscription.objectRef[0].attributeNames, std::vector<std::string>{"IncrementData"});
        }
    }
    const std::vector<std::uint8_t> records = TwoRecords();
    const std::vector<std::uint8_t> body = ListBody(topic, {"vector<uint8_t>"}, {&records});
    ASSERT_TRUE(PublishUntil(*server, topic, body, [&] { return !diagnoses.Calls().empty(); }));
    // Publishing repeats until a call arrives, so there may be several; only the first is
    // examined.
    const auto received = diagnoses.Calls();
    EXPECT_EQ(std::get<0>(received[0]), subscribe.TopicId);
    EXPECT_EQ(std::get<1>(received[0]), info.SessionId);
    ASSERT_EQ(std::get<2>(received[0]).size(), 2u);
    EXPECT_EQ(std::get<2>(received[0])[1].Description, "PLC 异常断电");
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
