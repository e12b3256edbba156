// What a client of the exported session interface receives from the simulated controller over DDS: list samples
// of the stored values in the subscribed layout, first at once and then as they change, numbers of every size and
// strings whole, the first sample of every new subscription whatever the period, ticking variables in both
// subscription modes, writes answered while a large list subscription ticks, new diagnosis records and execution
// states, and the role notice of a redundant pair's member that becomes Active as the other one stops; the last ones
// with a period and without one, as the program publishes with --dds-period 0.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <condition_variable>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "controller_sim/ControllerStates.h"
#include "controller_sim/DiagnosisRecords.h"
#include "controller_sim/ObjectImage.h"
#include "controller_sim/RedundantPair.h"
#include "controller_sim/Server.h"
#include "controller_sim/TestClient.h"
#include "controller_sim/Ticker.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "external/SessionExternalService.h"
#include "testsupport/CallLog.h"
#include "testsupport/WaitUntil.h"

namespace Varnix::ControllerSim {
namespace {

using namespace std::chrono_literals;
using namespace Varnix::PF::External;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kUser = "admin";
constexpr const char* kPassword = "secret";
constexpr auto kWait = 10s;

// How a controller's DDS side publishes by itself.
struct Publishing {
    const char* name;
    std::chrono::milliseconds period;
    bool listSamplesWithoutPeriod = false;
};

void PrintTo(const Publishing& publishing, std::ostream* out) { *out << publishing.name; }
std::string NameOf(const ::testing::TestParamInfo<Publishing>& info) { return info.param.name; }

const Publishing kPeriodic{"Periodic", 50ms};
// A period far longer than the test: a subscription's first sample is the one that goes out once its reader has
// matched.
const Publishing kLongPeriod{"LongPeriod", std::chrono::hours(1)};
// As the program with --dds-period 0: no periodic samples; changes go out as they come.
const Publishing kWithoutPeriod{"WithoutPeriod", 0ms, true};

struct SessionDestroyer {
    void operator()(ISessionExternal* session) const { SessionExternalService::DestroySessionExternal(session); }
};
using SessionPtr = std::unique_ptr<ISessionExternal, SessionDestroyer>;

Bytes Le32(std::uint32_t number) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &number, 4);
    return bytes;
}

// A text in the object model's encoding: its length, then its characters.
Bytes EncodedText(const std::string& text) {
    Bytes bytes = Le32(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

// A string variable's value in a list sample: its characters in the room the variable has.
Bytes ListString(const std::string& text) {
    Bytes bytes(text.begin(), text.end());
    bytes.resize(kStringRoom, 0);
    return bytes;
}

// The established TCP connections that 127.0.0.1 took at `port`.
int ConnectionsTakenAt(std::uint16_t port) {
    char local[16];
    std::snprintf(local, sizeof local, "0100007F:%04X", port);
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);
    int count = 0;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, from, to, state;
        fields >> slot >> from >> to >> state;
        count += from == local && state == "01" ? 1 : 0;
    }
    return count;
}

class Samples : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        PF::Service::ClientSubDriver::GetInstance()->SetParticipantFactory(PF::DDSAgent::NorthCLIParticipantFactory());
    }
    void TearDown() override { unsetenv("ZV_TLS_PIN_SHA256"); }

    // A controller, or a pair's, with the test's user and a DDS side that publishes by itself.
    static ServerConfig Config(const Publishing& publishing = kPeriodic) {
        ServerConfig config;
        config.controller.users.push_back({kUser, kPassword, 1});
        config.dds = DdsConfig{};
        config.dds->port = 0;
        config.dds->period = publishing.period;
        config.dds->listSamplesWithoutPeriod = publishing.listSamplesWithoutPeriod;
        return config;
    }

    // A controller that publishes as told, and Obj.A stored as 7; null, the reason told, when it cannot start.
    static std::unique_ptr<Server> StartWithObjA(const Publishing& publishing) {
        std::string error;
        std::unique_ptr<Server> server = Server::Start(Config(publishing), error);
        if (!server) {
            ADD_FAILURE() << error;
            return nullptr;
        }
        server->Model().Store("Obj.A", "ValueActual", {"int32_t", Le32(7)});
        return server;
    }

    // A session connected to `server` at `address`, logged in, its changes going to `changes`; DDS at `ddsPort`
    // (0: the server's DDS side's).
    SessionPtr Connect(Server& server, const std::string& address, bool redundancy = false, std::uint16_t ddsPort = 0) {
        setenv("ZV_TLS_PIN_SHA256", server.Fingerprint().c_str(), 1);
        SessionPtr session(SessionExternalService::CreateSessionExternal());
        EXPECT_GT(session->SetPort(server.Port(), ddsPort != 0 ? ddsPort : server.Dds()->Port()), 0);
        ConnectInfo info;
        info.Address = address;
        info.Family = server.Model().Config().family;
        info.HWSKU = server.Model().Config().hwsku;
        info.UserName = kUser;
        info.Password = kPassword;
        ConnectOption option;
        option.ConnectTimeout = 10;
        option.Redundancy = redundancy;
        EXPECT_GE(session->Connect(info, changes.Callback(), option), 0) << address;
        return session;
    }

    // Subscribes the variables in object mode or list mode; the samples go to `samples`. The subscription's id.
    std::string Subscribe(ISessionExternal& session, const std::vector<std::string>& variables, bool objectMode) {
        SubscribeInfo subscribe;
        subscribe.IsHMIMode = objectMode;
        subscribe.Mode = 1;
        subscribe.VariableNames = {variables};
        EXPECT_GE(session.Subscribe(subscribe,
                                    [this](const std::string& topic, const std::vector<AttributeInfo>& sample) {
                                        samples.Add({topic, sample});
                                    }),
                  0);
        return subscribe.TopicId;
    }

    // The samples of one subscription that arrived so far, each as variable name to bytes.
    std::vector<std::map<std::string, Bytes>> SamplesOf(const std::string& topic) const {
        std::vector<std::map<std::string, Bytes>> found;
        for (const auto& [received, sample] : samples.Calls()) {
            if (received == topic) {
                std::map<std::string, Bytes>& values = found.emplace_back();
                for (const AttributeInfo& value : sample) {
                    values[value.Name] = value.Value;
                }
            }
        }
        return found;
    }

    struct ChangeLog : Varnix::Testing::CallLog<std::pair<std::string, eSubChangeState>> {
        SubChangeCallback Callback() {
            return [this](const std::string&, const std::vector<std::string>& items, eSubChangeState reason) {
                Add({items.empty() ? std::string() : items.front(), reason});
            };
        }
    } changes;
    Varnix::Testing::CallLog<std::pair<std::string, std::vector<AttributeInfo>>> samples;
};

// Three 4-byte variables of different types, beside one that the controller does not have: each carries its
// value, and the missing one stays zero.
TEST_F(Samples, ListSampleOfFourByteVariablesCarriesTheirValues) {
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(), error);
    ASSERT_TRUE(server) << error;
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::string topic = Subscribe(*session, {"Obj::A", "Obj::B", "Obj::C", "Obj::Missing"}, false);
    const std::map<std::string, StoredValue> stored = {
        {"Obj::A", {"int32_t", Le32(0xFFFFFFF5)}},
        {"Obj::B", {"uint32_t", Le32(22)}},
        {"Obj::C", {"float", Le32(0x40490FDB)}},
    };
    const std::map<std::string, Bytes> expected = {{"Obj.A", stored.at("Obj::A").value},
                                                   {"Obj.B", stored.at("Obj::B").value},
                                                   {"Obj.C", stored.at("Obj::C").value},
                                                   {"Obj.Missing", Le32(0)}};
    // Stored again until a sample arrives: the reader may not have found the writer yet.
    ASSERT_TRUE(Varnix::Testing::RepeatUntil(
        [&] {
            for (const auto& [variable, value] : stored) {
                const StoredKey key = WrittenKey(variable);
                server->Model().Store(key.first, key.second, value);
            }
            return true;
        },
        [&] {
            const auto arrived = SamplesOf(topic);
            return !arrived.empty() && arrived.back() == expected;
        },
        50ms, kWait));
    for (const auto& sample : SamplesOf(topic)) {
        EXPECT_EQ(sample.at("Obj.Missing"), Le32(0)) << "a variable the controller does not have has no value";
    }
}

// Values stored before the subscription: its first sample carries them, with nothing stored after.
TEST_F(Samples, ListSubscriptionsFirstSampleCarriesTheStoredValues) {
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(), error);
    ASSERT_TRUE(server) << error;
    server->Model().Store("Obj.A", "ValueActual", {"int32_t", Le32(0xFFFFFFF5)});
    server->Model().Store("Obj.B", "ValueActual", {"float", Le32(0x40490FDB)});
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::string topic = Subscribe(*session, {"Obj::A", "Obj::B", "Obj::Missing"}, false);
    ASSERT_TRUE(Varnix::Testing::WaitUntil([&] { return !SamplesOf(topic).empty(); }, kWait)) << "no first sample";
    EXPECT_EQ(SamplesOf(topic).front(),
              (std::map<std::string, Bytes>{
                  {"Obj.A", Le32(0xFFFFFFF5)}, {"Obj.B", Le32(0x40490FDB)}, {"Obj.Missing", Le32(0)}}));
}

// Subscriptions of a controller that publishes as the parameter says.
class PublishedSamples : public Samples, public ::testing::WithParamInterface<Publishing> {};

// A period far longer than the test, or none: the first sample of every new subscription, in object and in list mode,
// arrives all the same, carrying the stored value, since it goes out once the client's reader has matched.
class FirstSample : public PublishedSamples {};

TEST_P(FirstSample, OfEveryNewSubscriptionArrivesWhateverThePeriod) {
    constexpr int kRounds = 5;
    std::unique_ptr<Server> server = StartWithObjA(GetParam());
    ASSERT_TRUE(server);
    SessionPtr session = Connect(*server, "127.0.0.1");
    std::vector<std::string> topics;
    for (int round = 0; round < kRounds; ++round) {
        for (const bool objectMode : {true, false}) {
            topics.push_back(Subscribe(*session, {"Obj::A"}, objectMode));
        }
    }
    const auto withoutSample = [&] {
        std::vector<std::string> missing;
        for (const std::string& topic : topics) {
            if (SamplesOf(topic).empty()) {
                missing.push_back(topic);
            }
        }
        return missing;
    };
    EXPECT_TRUE(Varnix::Testing::WaitUntil([&] { return withoutSample().empty(); }, kWait))
        << withoutSample().size() << " of " << topics.size() << " subscriptions got no sample";
    for (const std::string& topic : topics) {
        for (const auto& sample : SamplesOf(topic)) {
            EXPECT_EQ(sample.at("Obj.A"), Le32(7)) << topic;
        }
    }
}

// Another client: the demo program on the exported interface, in a process of its own, which the DDS side finds as a
// new client as the program connects. It ends with the object.
class OtherClient {
public:
    OtherClient(const Server& server, std::uint16_t ddsPort) {
        const std::vector<std::string> arguments = {ZV_DEMO_CLIENT_PATH,
                                                    "--port",
                                                    std::to_string(server.Port()),
                                                    "--dds-port",
                                                    std::to_string(ddsPort),
                                                    "--idle",
                                                    "60"};
        std::vector<std::string> environment = {"ZV_SIM_PASSWORD=" + std::string(kPassword),
                                                "ZV_TLS_PIN_SHA256=" + server.Fingerprint()};
        for (const char* inherited : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS", "TSAN_OPTIONS", "LSAN_OPTIONS"}) {
            if (const char* value = std::getenv(inherited)) {
                environment.push_back(std::string(inherited) + "=" + value);
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
        if (posix_spawn(&mPid, arguments.front().c_str(), &actions, nullptr, Pointers(arguments).data(),
                        Pointers(environment).data()) != 0) {
            mPid = -1;
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    ~OtherClient() {
        if (mPid > 0) {
            kill(mPid, SIGKILL);
            waitpid(mPid, nullptr, 0);
        }
    }
    OtherClient(const OtherClient&) = delete;
    OtherClient& operator=(const OtherClient&) = delete;
    bool Started() const { return mPid > 0; }

private:
    // The texts as the null-ended list posix_spawn takes.
    static std::vector<char*> Pointers(const std::vector<std::string>& texts) {
        std::vector<char*> pointers;
        for (const std::string& text : texts) {
            pointers.push_back(const_cast<char*>(text.c_str()));
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    pid_t mPid = -1;
};

// Clients that come one after another, each well within a second of the one before: they hold back the first sample
// of no subscription of a client that came before them.
TEST_F(Samples, ClientsThatKeepComingHoldBackNoFirstSampleOfAnother) {
    std::unique_ptr<Server> server = StartWithObjA(kLongPeriod);
    ASSERT_TRUE(server);
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::string topic = Subscribe(*session, {"Obj::A"}, true);
    std::vector<std::unique_ptr<OtherClient>> others;
    EXPECT_TRUE(Varnix::Testing::RepeatUntil(
        [&] {
            others.push_back(std::make_unique<OtherClient>(*server, server->Dds()->Port()));
            return others.back()->Started();
        },
        [&] { return !SamplesOf(topic).empty(); }, 400ms, kWait))
        << "no first sample while " << others.size() << " other clients came";
}

// Variables of one, two and eight bytes, signed and unsigned, beside a DINT: the list sample carries each in its
// size.
TEST_F(Samples, ListSampleCarriesValuesOfEverySize) {
    const struct {
        const char* variable;
        StoredValue stored;
        Bytes delivered;
    } cases[] = {
        {"Obj::Sint", {"SINT", {0xF6}}, {0xF6}},
        {"Obj::Int8", {"int8_t", {0x85}}, {0x85}},
        {"Obj::Usint", {"USINT", {0x0A}}, {0x0A}},
        {"Obj::Byte", {"uint8_t", {0x0B}}, {0x0B}},
        {"Obj::Bool", {"bool", {1}}, {1}},
        {"Obj::Int", {"INT", {0xD4, 0xFE}}, {0xD4, 0xFE}},
        {"Obj::Lreal", {"LREAL", {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}}, {0, 0, 0, 0, 0, 0, 0xF8, 0x3F}},
        {"Obj::Dint", {"DINT", Le32(0x01020304)}, Le32(0x01020304)},
    };
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(), error);
    ASSERT_TRUE(server) << error;
    std::vector<std::string> variables;
    for (const auto& c : cases) {
        const StoredKey key = WrittenKey(c.variable);
        server->Model().Store(key.first, key.second, c.stored);
        variables.push_back(c.variable);
    }
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::string topic = Subscribe(*session, variables, false);
    ASSERT_TRUE(Varnix::Testing::WaitUntil([&] { return !SamplesOf(topic).empty(); }, kWait)) << "no sample";
    const std::map<std::string, Bytes> sample = SamplesOf(topic).front();
    for (const auto& c : cases) {
        std::string name = c.variable;
        name.replace(name.find("::"), 2, ".");
        ASSERT_EQ(sample.count(name), 1u) << name;
        EXPECT_EQ(sample.at(name), c.delivered) << name;
    }
}

// A string after two other variables comes back with all its characters, in the room a string variable has.
TEST_F(Samples, ListSampleCarriesAStringWhole) {
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(), error);
    ASSERT_TRUE(server) << error;
    const std::string text = "s2-g0";
    server->Model().Store("Obj.S", "ValueActual", {"STRING", EncodedText(text)});
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::string topic = Subscribe(*session, {"Obj::A", "Obj::B", "Obj::S"}, false);
    // Stored again until a sample arrives, so that the string's length alone is at stake.
    ASSERT_TRUE(Varnix::Testing::RepeatUntil(
        [&] {
            server->Model().Store("Obj.S", "ValueActual", {"STRING", EncodedText(text)});
            return true;
        },
        [&] { return !SamplesOf(topic).empty(); }, 50ms, kWait));
    EXPECT_EQ(SamplesOf(topic).back().at("Obj.S"), ListString(text));
}

// Two ticking variables, each a DINT counting up, in a list subscription and in an object subscription: each
// subscription receives the counts the controller stores, the two variables' counts side by side.
TEST_P(PublishedSamples, TickingVariablesChangeInBothModes) {
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(GetParam()), error);
    ASSERT_TRUE(server) << error;
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::vector<std::string> ticking = {"Demo::Speed", "Demo::Load"};
    Ticker ticker(ticking, 20ms);
    for (bool objectMode : {false, true}) {
        const std::string topic = Subscribe(*session, ticking, objectMode);
        std::set<Bytes> counts;
        EXPECT_TRUE(Varnix::Testing::RepeatUntil(
            [&] {
                ticker.Step({&server->Model()});
                return true;
            },
            [&] {
                for (const auto& sample : SamplesOf(topic)) {
                    if (sample.size() == 2 && sample.begin()->second == sample.rbegin()->second &&
                        sample.begin()->second != Le32(0)) {
                        counts.insert(sample.begin()->second);
                    }
                }
                return counts.size() >= 2;
            },
            5ms, kWait))
            << (objectMode ? "object mode" : "list mode");
        EXPECT_GE(session->UnSubscribe(topic), 0);
    }
}

// A thousand variables, every tenth a string, and three that tick, in one list subscription: a hundred writes are
// answered as they would be without it, and the subscription's samples take them up.
TEST_F(Samples, WritesAreAnsweredWhileALargeListSubscriptionTicks) {
    constexpr int kVariables = 1000;
    constexpr int kWrites = 100;
    constexpr auto kWritesAnswered = 5s;  // taken without the subscription: well under a second
    constexpr auto kSampleMade = 30s;     // a sample of a hundred strings takes a while to make and to read
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(), error);
    ASSERT_TRUE(server) << error;
    SessionPtr session = Connect(*server, "127.0.0.1");
    const std::vector<std::string> ticking = {"Big::T1", "Big::T2", "Big::T3"};
    std::vector<std::string> variables = ticking;
    std::vector<AttributeInfo> writes;
    std::string lastWritten;  // as the samples name it
    for (int i = 0; i < kVariables; ++i) {
        variables.push_back("Big::V" + std::to_string(i));
        if (i % 10 == 0) {
            server->Model().Store("Big.V" + std::to_string(i), "ValueActual",
                                  {"STRING", EncodedText(variables.back())});
        } else if (writes.size() < kWrites) {
            writes.push_back({variables.back(), Le32(static_cast<std::uint32_t>(i)), "int32_t"});
            lastWritten = "Big.V" + std::to_string(i);
        }
    }
    const std::string topic = Subscribe(*session, variables, false);

    std::mutex mutex;
    std::condition_variable stop;
    bool stopping = false;
    std::thread ticker([&] {
        Ticker counts(ticking, 100ms);
        std::unique_lock lock(mutex);
        while (!stop.wait_for(lock, 10ms, [&] { return stopping; })) {
            counts.Step({&server->Model()});
        }
    });
    std::future<std::int64_t> written = std::async(std::launch::async, [&] { return session->SetValues(writes); });
    const bool answeredInTime = written.wait_for(kWritesAnswered) == std::future_status::ready;
    {
        std::lock_guard lock(mutex);
        stopping = true;
    }
    stop.notify_all();
    ticker.join();
    EXPECT_TRUE(answeredInTime) << "the writes are answered while the variables tick";
    EXPECT_GT(written.get(), 0);
    EXPECT_TRUE(Varnix::Testing::WaitUntil(
        [&] {
            const auto arrived = SamplesOf(topic);
            return !arrived.empty() && arrived.back().at(lastWritten) == writes.back().Value;
        },
        kSampleMade))
        << "the last write reaches the subscription";
}

// A controller logs an event and its CPU stops and runs again, a single one (also alone on 127.0.0.2, where no
// interface lets the DDS engine listen) and each member of a pair: a client's diagnosis subscription receives the new
// record with the event's texts, and its change callback each execution state, as they come.
TEST_P(PublishedSamples, NewDiagnosisRecordsAndExecutionStatesReachTheClient) {
    std::string error;
    std::unique_ptr<Server> single = Server::Start(Config(GetParam()), error);
    ASSERT_TRUE(single) << error;
    StoreExecutionState(single->Model(), true);
    StoreDiagnosisRecords(single->Model());  // as the program does; a pair's members hold their own
    ServerConfig aside = Config(GetParam());
    aside.address = aside.dds->address = RedundantPair::kSecondAddress;
    std::unique_ptr<Server> singleAside = Server::Start(aside, error);  // where no interface lets DDS listen
    ASSERT_TRUE(singleAside) << error;
    StoreExecutionState(singleAside->Model(), true);
    StoreDiagnosisRecords(singleAside->Model());
    std::unique_ptr<RedundantPair> pair = RedundantPair::Start(Config(GetParam()), error);
    ASSERT_TRUE(pair) << error;
    const struct {
        const char* name;
        Server& server;
        const char* address;
        std::uint16_t ddsPort;
    } cases[] = {
        {"single", *single, "127.0.0.1", 0},
        {"single on 127.0.0.2", *singleAside, RedundantPair::kSecondAddress, 0},
        {"pair, first member", pair->First(), RedundantPair::kFirstAddress, pair->DdsPort()},
        {"pair, second member", pair->Second(), RedundantPair::kSecondAddress, pair->DdsPort()},
    };
    // The execution states reported to the change callback so far.
    const auto states = [&] {
        std::vector<std::string> words;
        for (const auto& [item, reason] : changes.Calls()) {
            if (reason == eSubChangeState::PLCState) {
                words.push_back(item);
            }
        }
        return words;
    };
    // Stores the execution state and waits until the client is told of it.
    const auto runs = [&](Server& server, bool running) {
        const std::size_t before = states().size();
        StoreExecutionState(server.Model(), running);
        return Varnix::Testing::WaitUntil(
            [&] {
                const auto words = states();
                return words.size() > before && words.back() == (running ? "Run" : "Stop");
            },
            kWait);
    };
    Varnix::Testing::CallLog<std::vector<DiagText>> diagnosis;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SessionPtr session = Connect(c.server, c.address, true, c.ddsPort);
        ASSERT_FALSE(states().empty());
        EXPECT_EQ(states().back(), "Run") << "read at connect";
        DiagSubscribeInfo subscribe;
        subscribe.Language = 1;
        ASSERT_GT(
            session->SubscribeDiag(subscribe, [&](const std::string&, const std::string&,
                                                  const std::vector<DiagText>& records) { diagnosis.Add(records); }),
            0);
        const std::size_t received = diagnosis.Calls().size();
        AddDiagnosisRecord(c.server.Model(), 1'765'584'100'000, 7);
        ASSERT_TRUE(diagnosis.WaitForCalls(received + 1, kWait)) << "no record";
        const std::vector<DiagText> records = diagnosis.Calls().back();
        EXPECT_EQ(diagnosis.Calls().size(), received + 1);
        ASSERT_EQ(records.size(), 1u) << "the new record alone";
        EXPECT_EQ(records[0].EventNo, 0x2012);
        EXPECT_EQ(records[0].Description,
                  "Program unit MAIN at 12:5: Array values (type ARRAY[0..9] OF INT) index 7 out-of-bounds triggered.");
        std::vector<DiagText> stored;
        ASSERT_GT(session->GetDiagData(1, stored), 0);
        ASSERT_EQ(stored.size(), 3u) << "the new record joins the stored ones";
        EXPECT_EQ(stored.back().Description, records[0].Description);

        EXPECT_TRUE(runs(c.server, false)) << "Stop";
        EXPECT_TRUE(runs(c.server, true)) << "Run";
    }
}

class PairFailover : public PublishedSamples {};

// The first member stops: it refuses connections, and the second tells its sessions that it is Active now; its
// DDS side serves it at its own address. Brought back, the first member takes connections again.
TEST_P(PairFailover, MemberThatTakesOverTellsItsSessionsAndTheStoppedOneRefuses) {
    std::string error;
    std::unique_ptr<RedundantPair> pair = RedundantPair::Start(Config(GetParam()), error);
    ASSERT_TRUE(pair) << error;
    const std::uint16_t port = pair->First().Port();
    SessionPtr session = Connect(pair->Second(), RedundantPair::kSecondAddress, true, pair->DdsPort());
    const auto role = [&](const std::string& word) {
        return Varnix::Testing::WaitUntil(
            [&] {
                for (const auto& [item, reason] : changes.Calls()) {
                    if (reason == eSubChangeState::Redundancy && item == word) {
                        return true;
                    }
                }
                return false;
            },
            kWait);
    };
    ASSERT_TRUE(role("Backup")) << "read at connect";
    const std::string topic = Subscribe(*session, {"MAIN.V"}, true);
    ASSERT_TRUE(Varnix::Testing::RepeatUntil(
        [&] {
            pair->Second().Model().Store("MAIN.V", "ValueActual", {"int32_t", Le32(7)});
            return true;
        },
        [&] { return !SamplesOf(topic).empty() && SamplesOf(topic).back().at("MAIN.V") == Le32(7); }, 50ms, kWait))
        << "values of the second member over DDS";
    // A second connection of the client's, straight to where the DDS side listens, could deadlock the engine.
    EXPECT_EQ(ConnectionsTakenAt(pair->Second().Dds()->ListeningPort()), 1) << "only the one through 127.0.0.2";

    pair->StopFirst();
    EXPECT_TRUE(role("Active")) << "the notice of the member that takes over";
    EXPECT_EQ(pair->Active(), 1);
    EXPECT_FALSE(TestClient::Connect(RedundantPair::kFirstAddress, port, nullptr, error));
    EXPECT_EQ(error, "TCP connect failed") << "the stopped member refuses connections";

    ASSERT_TRUE(pair->Restart(0, error)) << error;
    auto client = TestClient::Connect(RedundantPair::kFirstAddress, port, nullptr, error);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(client->Handshake(), 11u);
    EXPECT_TRUE(pair->Running(0) && pair->Running(1));
    EXPECT_FALSE(pair->Restart(0, error)) << "it runs";
}

INSTANTIATE_TEST_SUITE_P(Periods, FirstSample, ::testing::Values(kLongPeriod, kWithoutPeriod), NameOf);
INSTANTIATE_TEST_SUITE_P(Periods, PublishedSamples, ::testing::Values(kPeriodic, kWithoutPeriod), NameOf);
INSTANTIATE_TEST_SUITE_P(Periods, PairFailover, ::testing::Values(kPeriodic, kWithoutPeriod), NameOf);

}  // namespace
}  // namespace Varnix::ControllerSim
