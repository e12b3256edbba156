// What a client of the exported session interface receives from the simulated controller over DDS: list samples
// of the stored values in the subscribed layout, ticking variables in both subscription modes, and the role notice
// of a redundant pair's member that becomes Active as the other one stops.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "controller_sim/ControllerStates.h"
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

struct SessionDestroyer {
    void operator()(ISessionExternal* session) const { SessionExternalService::DestroySessionExternal(session); }
};
using SessionPtr = std::unique_ptr<ISessionExternal, SessionDestroyer>;

Bytes Le32(std::uint32_t number) {
    Bytes bytes(4);
    std::memcpy(bytes.data(), &number, 4);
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
    static ServerConfig Config() {
        ServerConfig config;
        config.controller.users.push_back({kUser, kPassword, 1});
        config.dds = DdsConfig{};
        config.dds->port = 0;
        config.dds->period = 50ms;
        return config;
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

// Two ticking variables, each a DINT counting up, in a list subscription and in an object subscription: each
// subscription receives the counts the controller stores, the two variables' counts side by side.
TEST_F(Samples, TickingVariablesChangeInBothModes) {
    std::string error;
    std::unique_ptr<Server> server = Server::Start(Config(), error);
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

using PairFailover = Samples;

// The first member stops: it refuses connections, and the second tells its sessions that it is Active now; its
// DDS side serves it at its own address. Brought back, the first member takes connections again.
TEST_F(PairFailover, MemberThatTakesOverTellsItsSessionsAndTheStoppedOneRefuses) {
    std::string error;
    std::unique_ptr<RedundantPair> pair = RedundantPair::Start(Config(), error);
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
    EXPECT_EQ(ConnectionsTakenAt(pair->Second().Dds()->Port()), 1) << "only the one through 127.0.0.2";

    pair->StopFirst();
    EXPECT_TRUE(role("Active")) << "the notice of the member that takes over";
    EXPECT_EQ(pair->Active(), 1);
    EXPECT_FALSE(TestClient::Connect(RedundantPair::kFirstAddress, port, nullptr, error));
    EXPECT_EQ(error, "TCP connect failed") << "the stopped member refuses connections";

    ASSERT_TRUE(pair->Restart(error)) << error;
    auto client = TestClient::Connect(RedundantPair::kFirstAddress, port, nullptr, error);
    ASSERT_TRUE(client) << error;
    EXPECT_EQ(client->Handshake(), 11u);
    EXPECT_EQ(pair->Stopped(), RedundantPair::kNone);
    EXPECT_FALSE(pair->Restart(error)) << "no member is stopped";
}

}  // namespace
}  // namespace Varnix::ControllerSim
