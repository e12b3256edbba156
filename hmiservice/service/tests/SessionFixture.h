// Sessions against the simulated controller on loopback.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/CallLog.h"
#include "common/ResultCode.h"
#include "controller_sim/Server.h"
#include "service/SessionBaseService.h"

namespace Varnix::PF::Service::Testing {

namespace Sim = Varnix::ControllerSim;

// Lets unique_ptr release sessions through the service instead of delete. DestroySessionBase nulls
// the pointer it is given, which here is only the operator's own copy.
struct SessionDestroyer {
    void operator()(SessionBase* session) const { SessionBaseService::DestroySessionBase(session); }
};
using SessionPtr = std::unique_ptr<SessionBase, SessionDestroyer>;

// Every call of a session's state callback, in order.
struct StateCall {
    std::string sessionId;
    eL4State state;
    std::string text;
};

class StateLog : public Varnix::Testing::CallLog<StateCall> {
public:
    using Call = StateCall;

    // The callback captures this log by address, so the log must be declared before the session
    // that uses it and is then destroyed after it.
    L4StateCallback Callback() {
        return [this](const std::string& id, eL4State state, const std::string& text) { Add({id, state, text}); };
    }
};

class SessionTest : public ::testing::Test {
protected:
    // Environment variables belong to the whole process; a pin left behind would decide whom the
    // next test trusts.
    void TearDown() override {
        unsetenv("ZV_TLS_PIN_SHA256");
        unsetenv("ZV_TLS_CA_FILE");
    }

    // A simulated controller of `version`, trusted by its pinned fingerprint.
    static std::unique_ptr<Sim::Server> StartController(std::uint32_t version = 11, Sim::ServerConfig config = {}) {
        // Overrides a version already set in the config passed in.
        config.controller.modelVersion = version;
        std::string error;
        auto server = Sim::Server::Start(std::move(config), error);
        EXPECT_NE(server, nullptr) << error;
        if (server) {
            // Each start replaces the pin, so with two controllers running only the later one is
            // trusted until the test sets the variables itself.
            setenv("ZV_TLS_PIN_SHA256", server->Fingerprint().c_str(), 1);
        }
        return server;
    }

    // Only prepares the session; nothing is dialled until Connect.
    static SessionPtr NewSession(std::uint16_t port, std::uint32_t modelVersion = 11) {
        SessionData data;
        data.Type = static_cast<eObjectType>(901);
        data.Address = "127.0.0.1";
        data.ModelVersion = modelVersion;
        data.Family = "Q7";
        SessionPtr session(SessionBaseService::CreateSessionBase(data));
        session->SetPort(port, 60001);
        return session;
    }

    // A session connected to `server`, reporting its state to `log` when one is given.
    static SessionPtr ConnectedSession(const Sim::Server& server, StateLog* log = nullptr) {
        SessionPtr session = NewSession(server.Port());
        EXPECT_GE(session->Connect(10).Msg, 0);
        if (log != nullptr) {
            // Comes after Connect, since registering on an unconnected session is refused.
            EXPECT_GE(session->MonitorL4State(log->Callback()).Msg, 0);
        }
        return session;
    }

    // Keeps the order of arrival, so index 0 is the first handshake step and index 1 the second.
    static std::vector<Sim::RecordedRequest> RequestsOfType(const Sim::Server& server, std::uint32_t type) {
        std::vector<Sim::RecordedRequest> found;
        for (auto& request : server.Requests()) {
            if (request.request.requestType == type) {
                found.push_back(std::move(request));
            }
        }
        return found;
    }
};

inline std::uint32_t ErrorCodeOf(std::int64_t result) { return GetSubsystemCode(result); }

// Compares whole entries; a longer entry that merely contains the text does not count.
inline bool HasText(const ESReturnInfo& result, const std::string& text) {
    for (const auto& t : result.ESReturn) {
        if (t == text) {
            return true;
        }
    }
    return false;
}

}  // namespace Varnix::PF::Service::Testing
