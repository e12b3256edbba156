/*
 * Exercises how the value and state drivers keep stations, topics and callbacks per station key.
 * The first fixture gives the value driver participants whose agents create no DDS entities, so
 * its tests look at result codes, lookups and log lines. The second runs real participants against
 * a simulated publisher on loopback and checks which callback gets which sample. The state
 * driver's tests register participants themselves before they create readers. Both drivers are
 * singletons that outlive a test, so the tests use station keys of their own and mostly delete
 * what they created.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/ResultCode.h"
#include "controller_sim/DdsPublisher.h"
#include "ddsagent/CLISubStateDriver.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "testsupport/CallLog.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"
#include "testsupport/StandInParticipant.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::PF::Service {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Varnix::Testing::Hex;
using Varnix::Testing::StandInParticipant;

constexpr std::int32_t kReliableMode = 2;

// Sets only the name, topic and mode; everything else in the subscription keeps its default.
SubscriptionRefData Subscription(const std::string& name, const std::string& topic, std::int32_t mode = kReliableMode) {
    SubscriptionRefData subscription;
    subscription.Name = name;
    subscription.TopicId = topic;
    subscription.Config.Mode = static_cast<eSubscriptionMode>(mode);
    return subscription;
}

// Holds the singleton driver with a factory that counts its calls. The count tells whether a
// station was newly made or shared, which the result codes alone do not show.
class SubDriverTest : public ::testing::Test {
protected:
    void SetUp() override {
        driver->SetParticipantFactory([this](const std::string& key) {
            ++participantsMade;
            return std::make_unique<StandInParticipant>(key == "10.0.0.9:60001" ? -5 : 1);
        });
    }
    void TearDown() override { driver->SetParticipantFactory({}); }

    ResultCode Create(const std::string& key, const std::string& name, const std::string& topic) {
        return driver->CreateReader(
            key, Subscription(name, topic), std::vector<std::string>{"<xml/>", "Sample"},
            [](const std::string&, const std::vector<AttributeData>&) {}, &version, stamps);
    }

    ClientSubDriver* driver = ClientSubDriver::GetInstance();
    std::uint32_t version = 11;
    SampleStampsPtr stamps = std::make_shared<SampleStamps>();
    int participantsMade = 0;
};

// Three callbacks on two topics share one station and therefore one participant. The station is
// counted by its callbacks, not by its topics or by the calls made for it.
TEST_F(SubDriverTest, StationsLiveFromTheirFirstToTheirLastCallback) {
    const std::string key = "10.0.0.1:60001";
    EXPECT_GT(Create(key, "a", "T1"), 0);
    EXPECT_GT(Create(key, "b", "T1"), 0);
    EXPECT_GT(Create(key, "c", "T2"), 0);
    EXPECT_EQ(participantsMade, 1);
    // The name a is taken by its subscription to T1, so it is refused although T3 is a different
    // topic: callback names are unique within a station.
    EXPECT_EQ(GetSubsystemCode(Create(key, "a", "T3")), 50u);  // SubscribeDuplicate
    EXPECT_EQ(driver->FindTopicOfCallback(key, "b"), "T1");
    EXPECT_EQ(driver->FindTopicOfCallback(key, "nobody"), "");

    EXPECT_GT(driver->DeleteReader(key, "a"), 0);
    EXPECT_GT(driver->DeleteReader(key, "b"), 0);
    EXPECT_EQ(driver->FindTopicOfCallback(key, "b"), "");
    // T1 has lost both its callbacks here, but c on T2 still holds the station. Deleting c removes
    // the station too, so a second delete of c fails at the station lookup with 64 and not at the
    // name.
    ASSERT_NE(driver->FindStation(key), nullptr);
    EXPECT_GT(driver->DeleteReader(key, "c"), 0);
    EXPECT_EQ(driver->FindStation(key), nullptr);
    EXPECT_EQ(GetSubsystemCode(driver->DeleteReader(key, "c")), 64u);  // StationNotFound
}

TEST_F(SubDriverTest, AStationWhoseParticipantFailsIsNotKept) {
    // The participant's own result comes back unchanged, and the half-made station is not left
    // behind for a later call to find.
    EXPECT_EQ(Create("10.0.0.9:60001", "x", "T"), -5);
    EXPECT_EQ(driver->FindStation("10.0.0.9:60001"), nullptr);
    // With no factory at all the driver cannot even obtain a participant. That is reported with a
    // code of its own, unlike the -5 passed through above.
    driver->SetParticipantFactory({});
    EXPECT_EQ(GetSubsystemCode(Create("10.0.0.2:60001", "x", "T")), 74u);  // CreateParticipantError
}

TEST_F(SubDriverTest, UpdateReaderAnswersNotFoundWithItsOwnWordAndLine) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
    const std::string known = "10.0.0.3:60001";
    ASSERT_GT(Create(known, "a", "T1"), 0);
    // Discards the lines logged while creating a, so that the first case below counts only its
    // own.
    log.Take();
    const std::vector<std::string> objects{"<xml/>", "Sample"};
    const DDSAgent::DynMemberList members{{"Speed", "INT", 0}};
    const std::vector<std::uint32_t> indexes{0};
    // Chooses between the two overloads of UpdateReader: the object list, or the member list with
    // its indexes. Both ask for a move to T2, so a wrongly accepted update would show in the topic
    // check at the end.
    const auto update = [&](const std::string& key, const std::string& name, bool objectForm) {
        const SubscribeDataCallback callback = [](const std::string&, const std::vector<AttributeData>&) {};
        return objectForm
                   ? driver->UpdateReader(key, Subscription(name, "T2"), objects, callback, &version, stamps)
                   : driver->UpdateReader(key, Subscription(name, "T2"), members, callback, indexes, &version, stamps);
    };
    // The first two cases share code 64 and the log text, but their words end in A0 and 8E, so the
    // word tells which overload answered. In the third the station exists and the lookup gets one
    // step further: the station itself reports the missing name with code 15.
    const struct {
        const char* what;
        std::function<ResultCode()> run;
        std::uint64_t word;  // 0: only the subsystem code is fixed
        std::uint32_t code;
        const char* line;
    } cases[] = {
        {"no station, object list", [&] { return update("10.0.0.7:60001", "a", true); }, 0x80100402005500A0, 64,
         "|ERROR|Varnix::PF::Service::ClientSubDriver::UpdateReader|Subscribe station connect to 10.0.0.7:60001 not "
         "found!\n"},
        {"no station, member list", [&] { return update("10.0.0.7:60001", "a", false); }, 0x801004020055008E, 64,
         "|ERROR|Varnix::PF::Service::ClientSubDriver::UpdateReader|Subscribe station connect to 10.0.0.7:60001 not "
         "found!\n"},
        {"name not registered at the station", [&] { return update(known, "z", true); }, 0, 15,
         "|ERROR|Varnix::PF::Service::ClientSubStation::UpdateReader|Callback: z's agent not found!\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ResultCode code = c.run();
        EXPECT_LT(code, 0);
        EXPECT_EQ(GetSubsystemCode(code), c.code);
        if (c.word != 0) {
            // The result is signed while the expected word is unsigned. A word starting with 0x80
            // has its top bit set, which is why the same value also passes the check for being
            // negative.
            EXPECT_EQ(static_cast<std::uint64_t>(code), c.word);
        }
        const std::string lines = log.Take();
        // Counting the line ends proves that nothing else was logged; the search that follows
        // leaves open what precedes the first bar.
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 1) << lines;
        EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
    }
    EXPECT_EQ(participantsMade, 1) << "no station is made for an update";
    // The refused updates must leave the existing registration as it was: a is still on T1, not on
    // the requested T2.
    EXPECT_EQ(driver->FindTopicOfCallback(known, "a"), "T1");
    EXPECT_GT(driver->DeleteReader(known, "a"), 0);
}

// A station that a session found silent is not taken by later subscriptions: the first one that finds no station
// deletes it, with what its sessions still hold there, and makes a new one. Until then the silent one keeps its
// subscriptions, which are deleted from it.
TEST_F(SubDriverTest, AStationFoundSilentIsNotTakenAgainAndGoesBeforeTheNextIsMade) {
    const std::string key = "10.0.0.4:60001";
    ASSERT_GT(Create(key, "a", "T1"), 0);
    ASSERT_GT(Create(key, "b", "T1"), 0);
    ClientSubStation* silent = driver->FindStation(key);
    // Retiring takes callback names as well as the key, and acts only if one of them is registered
    // at the station. A caller whose subscriptions are not there cannot retire a station that
    // others use.
    driver->RetireStation(key, {"nobody"});
    EXPECT_EQ(driver->FindStation(key), silent) << "the names of no subscription there retire nothing";
    driver->RetireStation(key, {"a"});
    EXPECT_EQ(driver->FindStation(key), nullptr);
    // A retired station is hidden from FindStation, but lookups and deletes by callback name still
    // reach it. Sessions can therefore clean up normally; after a is deleted, b alone remains
    // there.
    EXPECT_EQ(driver->FindTopicOfCallback(key, "b"), "T1");
    EXPECT_GT(driver->DeleteReader(key, "a"), 0);
    EXPECT_TRUE(driver->HoldsCallback("b"));

    // No usable station is found for c, so a second participant is made and the count goes from 1
    // to 2. The retired station goes with b still on it, and the later delete of b fails because
    // the new station knows only c.
    EXPECT_GT(Create(key, "c", "T1"), 0);
    EXPECT_EQ(participantsMade, 2);
    EXPECT_EQ(driver->FindTopicOfCallback(key, "b"), "") << "the silent station went before the new one was made";
    EXPECT_FALSE(driver->HoldsCallback("b"));
    EXPECT_LT(driver->DeleteReader(key, "b"), 0);
    EXPECT_GT(driver->DeleteReader(key, "c"), 0);
    EXPECT_EQ(driver->FindStation(key), nullptr);
}

// Callbacks moved between the topics of a DDS side on loopback that publishes raw object samples on two topics.
class UpdateReaderOnDds : public ::testing::Test {
protected:
    struct Call {
        std::string name;
        Bytes value;
    };

    void SetUp() override {
        driver->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
        ControllerSim::DdsConfig config;
        // Port 0 lets the system pick a free port. The real number is read back from the publisher
        // once it runs and becomes part of the station key.
        config.port = 0;
        config.period = 0ms;
        std::string error;
        publisher = ControllerSim::DdsPublisher::Start(config, error);
        ASSERT_NE(publisher, nullptr) << error;
        publisher->AddSubscription("T1", kObjectType);
        publisher->AddSubscription("T2", kObjectType);
        key = "127.0.0.1:" + std::to_string(publisher->Port());
    }
    // Runs even when a test stopped early at a failed assertion. The callbacks capture the
    // fixture, so they must be gone from the singleton before it is destroyed; for a name that is
    // not registered the error result is simply ignored.
    void TearDown() override {
        for (const char* name : {"a", "b"}) {
            driver->DeleteReader(key, name);
        }
    }

    SubscribeDataCallback Callback() {
        // Records the first attribute's bytes, or an empty value when the sample brought no
        // attributes. The description used here has a single member, so the first attribute is the
        // whole object.
        return [this](const std::string& name, const std::vector<AttributeData>& values) {
            calls.Add({name, values.empty() ? Bytes() : values.front().Value});
        };
    }
    ResultCode Create(const std::string& name, const std::string& topic) {
        return driver->CreateReader(key, Subscription(name, topic), objects, Callback(), &version, stamps);
    }
    ResultCode Update(const std::string& name, const std::string& topic) {
        return driver->UpdateReader(key, Subscription(name, topic), objects, Callback(), &version, stamps);
    }
    // Searches everything recorded since the test began, so it is only conclusive for a value not
    // published before. That is why the steps of the test use the distinct numbers 01 to 05.
    bool Received(const std::string& name, const Bytes& value) {
        const std::vector<Call> made = calls.Calls();
        return std::any_of(made.begin(), made.end(),
                           [&](const Call& call) { return call.name == name && call.value == value; });
    }
    // Publishes the value on the topic until the callback has it.
    bool Reaches(const std::string& topic, const Bytes& value, const std::string& name) {
        // Publishing is repeated because a reader just created may not have matched the publisher
        // yet. The same value can then arrive more than once, which Received tolerates.
        return Varnix::Testing::RepeatUntil([&] { return publisher->PublishValue(topic, value); },
                                            [&] { return Received(name, value); }, 200ms, 10s);
    }

    static constexpr const char* kObjectType = "Obj";
    // The XML description comes first, then the type name, which is the one the publisher
    // announces. A DINT takes four bytes, hence values such as 01 00 00 00.
    const std::vector<std::string> objects{
        R"(<Types><Type><Struct name="Obj"><M name="x" typeInfo="DINT" index="0"/></Struct></Type></Types>)",
        kObjectType};
    ClientSubDriver* driver = ClientSubDriver::GetInstance();
    std::uint32_t version = 11;
    SampleStampsPtr stamps = std::make_shared<SampleStamps>();
    std::unique_ptr<ControllerSim::DdsPublisher> publisher;
    std::string key;
    Varnix::Testing::CallLog<Call> calls;
};

// Callbacks of one topic are called in ascending name order, a before b: once b has a sample, a has had it too
// when a is still registered on that topic.
TEST_F(UpdateReaderOnDds, ACallbackFollowsItsSubscriptionAndTheTopicItLeftGoesWithItsLastCallback) {
    ASSERT_GT(Create("a", "T1"), 0);
    ASSERT_GT(Create("b", "T1"), 0);
    ASSERT_TRUE(Reaches("T1", Hex("01 00 00 00"), "a"));

    ASSERT_GT(Update("a", "T2"), 0);
    EXPECT_EQ(driver->FindTopicOfCallback(key, "a"), "T2");
    EXPECT_TRUE(Reaches("T2", Hex("02 00 00 00"), "a"));
    EXPECT_TRUE(Reaches("T1", Hex("03 00 00 00"), "b")) << "the topic keeps its reader for b";
    // One reader served both a and b on T1, and it must survive the departure of a.
    EXPECT_EQ(publisher->MatchedValueReaders("T1"), 1);
    // Means something only after the wait for b above: before that, a missing 03 could merely be
    // late.
    EXPECT_FALSE(Received("a", Hex("03 00 00 00")));

    ASSERT_GT(Update("b", "T2"), 0);
    // Polled because the publisher learns of the deleted reader through discovery, which may
    // happen after Update has returned.
    EXPECT_TRUE(Varnix::Testing::WaitUntil([&] { return publisher->MatchedValueReaders("T1") == 0; }, 10s))
        << "the reader of the topic without callbacks is deleted";
    EXPECT_TRUE(Reaches("T2", Hex("04 00 00 00"), "b"));
    EXPECT_TRUE(Received("a", Hex("04 00 00 00")));

    // Updating to the topic it is already on must neither be refused as a duplicate nor disturb a,
    // which shares that topic's reader.
    ASSERT_GT(Update("b", "T2"), 0) << "on its own topic the callback is replaced";
    EXPECT_TRUE(Reaches("T2", Hex("05 00 00 00"), "b"));
    EXPECT_TRUE(Received("a", Hex("05 00 00 00")));
}

// Each station key (a controller's address and DDS port) has its state station over its own participant; a new
// participant of the key takes the readers made from then on, and the station over a participant that goes goes too.
TEST(CLISubStateDriver, EachStationKeyKeepsItsStateReadersOnItsOwnParticipant) {
    CLISubStateDriver* driver = CLISubStateDriver::GetInstance();
    const std::string first = "10.0.1.2:60001";
    const std::string second = "10.0.1.2:60002";
    const std::uint32_t port = 60001;
    // Initial succeeds without a peer, which is enough here: the test needs participants on which
    // readers can be created, not any notices.
    const auto participant = [] {
        auto made = std::make_shared<DDSAgent::NorthCLIParticipant>();
        EXPECT_GE(made->Initial("127.0.0.1:9"), 0);  // nothing listens there
        return made;
    };
    bool created = true;
    const auto create = [&](const std::string& key, const std::string& name) {
        return driver->CreateReader(
            key, &port, "T" + name, name, [](const std::string&, const SubStateData&) {}, &created);
    };
    const auto firstParticipant = participant();
    const auto secondParticipant = participant();
    ASSERT_GT(driver->RegisterParticipant(first, firstParticipant), 0);
    ASSERT_GT(driver->RegisterParticipant(second, secondParticipant), 0);
    ASSERT_GT(create(first, "a"), 0);
    ASSERT_GT(create(second, "b"), 0);
    // The keys differ only in the port, 60001 against 60002. The station of the first key exists
    // but has no b, so the answer is 15 for the reader and not 64 for the station.
    EXPECT_EQ(GetSubsystemCode(driver->DeleteReader(first, "b")), 15u) << "TopicNotFound: another key's reader";

    const auto newer = participant();
    // Registering again under the same key does not replace the station that holds a. From here
    // the first key has two: the former one with a, and a new one that c brings about.
    // DeleteReader has to find the right one by name.
    ASSERT_GT(driver->RegisterParticipant(first, newer), 0);
    ASSERT_GT(create(first, "c"), 0);
    EXPECT_FALSE(created) << "a new station over the new participant made its reader";
    EXPECT_GT(driver->DeleteReader(first, "a"), 0) << "the station over the former one keeps its readers";

    // Dropping the participant removes its station together with b, without a DeleteReader for it.
    // The first key is unaffected, so c can still be deleted afterwards.
    driver->DropParticipant(second, secondParticipant);
    EXPECT_EQ(GetSubsystemCode(driver->DeleteReader(second, "b")), 64u) << "StationNotFound: it went";
    EXPECT_GT(driver->DeleteReader(first, "c"), 0);
}

TEST(CLISubStateDriver, StateReadersNeedTheParticipantOfTheirStation) {
    CLISubStateDriver* driver = CLISubStateDriver::GetInstance();
    const std::string key = "10.0.1.1:60001";
    const std::uint32_t port = 60001;
    // Starts as true because false is the answer that matters below; a driver that never wrote the
    // flag would fail that check.
    bool created = true;
    auto create = [&](const std::string& name) {
        return driver->CreateReader(
            key, &port, "TSubStateNotify", name, [](const std::string&, const SubStateData&) {}, &created);
    };
    EXPECT_EQ(GetSubsystemCode(create("aSubStateNotify")), 113u);  // RegisterParticipantError
    // A null participant is refused with the same code as a missing one.
    EXPECT_EQ(GetSubsystemCode(driver->RegisterParticipant(key, nullptr)), 113u);
    auto participant = std::make_shared<DDSAgent::NorthCLIParticipant>();
    ASSERT_GE(participant->Initial("127.0.0.1:9"), 0);  // nothing listens there
    EXPECT_GT(driver->RegisterParticipant(key, participant), 0);
    EXPECT_GT(create("aSubStateNotify"), 0);
    EXPECT_FALSE(created) << "this call made the topic's reader";
    // The name is already registered, so the repeated call is refused. Only one registration
    // exists, and the single delete below removes it along with the station, which makes the next
    // delete answer 64.
    EXPECT_LT(create("aSubStateNotify"), 0);
    EXPECT_GT(driver->DeleteReader(key, "aSubStateNotify"), 0);
    EXPECT_EQ(GetSubsystemCode(driver->DeleteReader(key, "aSubStateNotify")), 64u);  // StationNotFound
}

}  // namespace
}  // namespace Varnix::PF::Service
