// Session objects of the exported interface against the simulated controller on loopback: its TLS session
// server and its DDS side, reached through the library's own DDS participants.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "controller_sim/ControllerStates.h"
#include "controller_sim/DiagnosisRecords.h"
#include "controller_sim/ListSample.h"
#include "controller_sim/Server.h"
#include "ddsagent/ClientSubDriver.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "testsupport/CallLog.h"
#include "testsupport/Certificates.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"
#include "ExternalRegistry.h"
#include "external/SessionExternalService.h"

namespace Varnix::PF::External::Testing {

namespace Sim = Varnix::ControllerSim;
using namespace std::chrono_literals;

inline constexpr const char* kUser = "admin";
inline constexpr const char* kPassword = "secret";

struct SessionDestroyer {
    void operator()(ISessionExternal* session) const { SessionExternalService::DestroySessionExternal(session); }
};
using SessionPtr = std::unique_ptr<ISessionExternal, SessionDestroyer>;

// Every call of a change callback, in order.
struct ChangeCall {
    std::string sessionId;
    std::vector<std::string> items;
    eSubChangeState reason;
};

class ChangeLog : public Varnix::Testing::CallLog<ChangeCall> {
public:
    using Call = ChangeCall;

    SubChangeCallback Callback() {
        return [this](const std::string& sessionId, const std::vector<std::string>& items, eSubChangeState reason) {
            Add({sessionId, items, reason});
        };
    }
};

// Every call of a data callback, in order: the topic id and the values.
class DataLog : public Varnix::Testing::CallLog<std::pair<std::string, std::vector<AttributeInfo>>> {
public:
    DataCallback Callback() {
        return [this](const std::string& topicId, const std::vector<AttributeInfo>& values) { Add({topicId, values}); };
    }
};

using Varnix::Testing::WaitUntil;

// The state notice of a variable subscription that tells of changed variables, and one whose members all went.
constexpr std::uint32_t kVariableChange = 2;
constexpr const char* kAllDeleted = R"({"delete":"deleted"})";

// What a call that answers at once may take, and when a call that has not returned hangs.
inline constexpr auto kPrompt = 1s;
inline constexpr auto kHung = 10s;

// A call that hangs on a thread of the library or of the DDS engine cannot be undone, and the teardown would wait
// for it: the test fails and ends its process.
[[noreturn]] inline void EndHung(const std::string& what) {
    ADD_FAILURE() << what << " has not returned within " << kHung.count() << " s";
    std::fflush(nullptr);
    std::_Exit(EXIT_FAILURE);
}

// Runs `body` on a thread of its own, for a call that may hang the calling thread, and waits up to kHung for it.
inline void RunBounded(const std::string& what, const std::function<void()>& body) {
    std::atomic<bool> done{false};
    std::thread runner([&] {
        body();
        done = true;
    });
    if (!WaitUntil([&] { return done.load(); }, kHung)) {
        EndHung(what);
    }
    runner.join();
}

// Requests of a program's that wait for the controller's reply, for tables of cases: a write of one value, and a read
// of the stored diagnosis records.
inline std::int64_t WriteOneValue(ISessionExternal& on) { return on.SetValues({{"Prog::C", {7, 0, 0, 0}, "DINT"}}); }
inline std::int64_t ReadDiagnosis(ISessionExternal& on) {
    std::vector<DiagText> records;
    return on.GetDiagData(1, records);
}

// The maps of the process-wide registry, copied.
inline RegistryState RegistryMaps() {
    return ExternalRegistry::Instance().Locked([](RegistryState& registry) {
        RegistryState maps;
        maps.SubChangeSessionMap = registry.SubChangeSessionMap;
        maps.PlcStateSessionMap = registry.PlcStateSessionMap;
        maps.TopicCallbackNameMap = registry.TopicCallbackNameMap;
        maps.TopicSubAddressMap = registry.TopicSubAddressMap;
        maps.DiagLanguageMap = registry.DiagLanguageMap;
        maps.DiagSessionMap = registry.DiagSessionMap;
        return maps;
    });
}

// How many entries of a name-to-session map name the session.
inline std::size_t EntriesOfSession(const std::map<std::string, std::string>& map, const std::string& sessionId) {
    std::size_t count = 0;
    for (const auto& [name, session] : map) {
        count += session == sessionId ? 1 : 0;
    }
    return count;
}

// Publishes `body` on the controller topic until `arrived()` holds: a best-effort reader may miss a sample
// while it matches. False when the topic is not live or the time-out passed first.
template <class Arrived>
bool PublishUntil(Sim::Server& server, const std::string& topic, const std::vector<std::uint8_t>& body, Arrived arrived,
                  std::chrono::milliseconds timeout = 10s) {
    return Varnix::Testing::RepeatUntil([&] { return server.Dds()->PublishValue(topic, body); }, arrived, 20ms,
                                        timeout);
}

// The body of one list-mode sample of `topic` whose members have the given type names and no length, each value
// given by the address of its object-model value.
inline std::vector<std::uint8_t> ListBody(const std::string& topic, const std::vector<std::string>& types,
                                          const std::vector<const void*>& values) {
    DDSAgent::DynMemberList members;
    for (std::size_t i = 0; i < types.size(); ++i) {
        members.push_back({"m" + std::to_string(i), types[i], 0});
    }
    return Sim::ListSample(topic, members, 11).Encode(values);
}

inline AttributeData Value(std::string name, std::vector<std::uint8_t> bytes, std::string type) {
    AttributeData value;
    value.Name = std::move(name);
    value.Value = std::move(bytes);
    value.DataType = std::move(type);
    return value;
}

class ExternalSessionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        Service::ClientSubDriver::GetInstance()->SetParticipantFactory(DDSAgent::NorthCLIParticipantFactory());
    }

    void TearDown() override { unsetenv("ZV_TLS_PIN_SHA256"); }

    // PEM files of a certificate and its key.
    struct Identity {
        std::string certificateFile;
        std::string keyFile;
    };

    // A simulated controller with the test's user, the present execution state and redundancy role stored,
    // trusted by its pinned fingerprint. Its DDS side listens on a free port and publishes only what the test
    // asks for. Controllers given one identity show one certificate, so that the pin trusts each of them. Both its
    // sides listen on `address`, one of the loopback addresses.
    static std::unique_ptr<Sim::Server> StartController(Sim::ControllerConfig controller = {},
                                                        std::chrono::milliseconds alivePeriod = 200ms,
                                                        const Identity& identity = {},
                                                        const std::string& address = "127.0.0.1") {
        Sim::ServerConfig config;
        config.address = address;
        config.certificateFile = identity.certificateFile;
        config.keyFile = identity.keyFile;
        config.alivePeriod = alivePeriod;
        config.dds = Sim::DdsConfig{};
        config.dds->address = address;
        config.dds->port = 0;
        config.dds->period = 0ms;
        config.controller = std::move(controller);
        config.controller.users.push_back({kUser, kPassword, 1});
        std::string error;
        auto server = Sim::Server::Start(std::move(config), error);
        EXPECT_NE(server, nullptr) << error;
        if (server) {
            setenv("ZV_TLS_PIN_SHA256", server->Fingerprint().c_str(), 1);
            Sim::StoreExecutionState(server->Model(), true);
            Sim::StoreRedundancyRole(server->Model(), Sim::RedundancyRole::Backup, 2);
        }
        return server;
    }

    // A key and its self-signed certificate in `folder`, for controllers that show one certificate.
    static Identity SharedIdentity(const Varnix::Testing::TempDir& folder) {
        const Varnix::Testing::KeyPtr key = Varnix::Testing::MakeKey();
        const Varnix::Testing::CertificatePtr certificate =
            Varnix::Testing::MakeCertificate(key.get(), {"controller", {"IP:127.0.0.1"}});
        return {folder.Write("controller.pem", Varnix::Testing::ToPem(certificate.get())).string(),
                folder.Write("controller.key", Varnix::Testing::ToPem(key.get())).string()};
    }

    static SessionPtr NewSession(Sim::Server& server) {
        SessionPtr session(SessionExternalService::CreateSessionExternal());
        EXPECT_GT(session->SetPort(server.Port(), server.Dds()->Port()), 0);
        return session;
    }

    // The station of the session's DDS side: the controller address and its subscription port.
    static std::string StationKey(Sim::Server& server) {
        return server.Address() + ":" + std::to_string(server.Dds()->Port());
    }

    // The controller topic of the subscription whose callback name is `name`; empty when there is none.
    static std::string TopicOf(Sim::Server& server, const std::string& name) {
        for (const auto& [topic, subscription] : server.Model().Subscriptions()) {
            if (subscription.name == name) {
                return topic;
            }
        }
        return {};
    }

    // The controller announces the next subscription's diagnosis records as a byte sequence.
    static void ScriptRecordStream(Sim::Server& server) {
        Sim::ScriptedAnswer stream;
        stream.requestType = Sim::kSubscribeRequest;
        stream.types = std::vector<std::string>{"vector<uint8_t>"};
        server.Script(stream);
    }

    // Waits until the controller topic has `count` matched value readers.
    static bool WaitForValueReaders(Sim::Server& server, const std::string& topic, std::int32_t count) {
        return WaitUntil([&] { return server.Dds()->MatchedValueReaders(topic) == count; }, 10s);
    }

    // A list-mode subscription of one variable.
    static SubscribeInfo OneVariable(const std::string& name) {
        SubscribeInfo subscribe;
        subscribe.Mode = 1;
        subscribe.VariableNames = {{name}};
        return subscribe;
    }

    static ConnectInfo Info(const std::string& hwsku = "Q7-1500", const std::string& password = kPassword) {
        ConnectInfo info;
        info.Address = "127.0.0.1";
        info.Family = "Q7";
        info.HWSKU = hwsku;
        info.BoardHWID = "SIM0001";
        info.UserName = kUser;
        info.Password = password;
        return info;
    }

    static ConnectOption Option(bool redundancy = false) {
        ConnectOption option;
        option.ConnectTimeout = 10;
        option.Redundancy = redundancy;
        return option;
    }

    // "object.attribute" of every subscribe request, in order.
    static std::vector<std::string> Subscribed(const Sim::Server& server) {
        std::vector<std::string> names;
        for (const auto& recorded : server.Requests()) {
            if (recorded.request.requestType != Sim::kSubscribeRequest) {
                continue;
            }
            for (const auto& object : recorded.request.subscription->objectRef) {
                for (const auto& attribute : object.attributeNames) {
                    names.push_back(object.objectName + "." + attribute);
                }
            }
        }
        return names;
    }

    static std::size_t RequestCount(const Sim::Server& server, std::uint32_t type) {
        std::size_t count = 0;
        for (const auto& recorded : server.Requests()) {
            count += recorded.request.requestType == type ? 1 : 0;
        }
        return count;
    }
};

}  // namespace Varnix::PF::External::Testing
