// demo-client: connects to a controller over TLS, logs in, writes variables and reads them back,
// subscribes and unsubscribes, idles long enough for heartbeats, and disconnects, printing each step and
// its result. Exits 1 when a step fails.
//
//   demo-client [--port N] [--idle SECONDS]
//
// The controller is 127.0.0.1 (port 60000 unless told otherwise); the user is "admin" with the password
// in ZV_SIM_PASSWORD ("admin" when unset), the simulated controller's defaults. TLS trust comes from the
// session's ZV_TLS_* settings.
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

#include "common/ResultCodeToString.h"
#include "service/SerializeUtils.h"
#include "service/SessionBaseService.h"

namespace {

using namespace Varnix::PF;
using namespace Varnix::PF::Service;

constexpr const char* kUser = "admin";
constexpr const char* kPasswordVariable = "ZV_SIM_PASSWORD";
constexpr const char* kDefaultPassword = "admin";
constexpr const char* kObject = "Demo";
constexpr std::uint32_t kModelVersion = 11;
const auto kDomain = static_cast<eRequestDomain>(0);

// The first 20 hex digits of the password's SHA-256: what the access handshake digests.
std::string PasswordDigestText(const std::string& password) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_Digest(password.data(), password.size(), digest, &size, EVP_sha256(), nullptr);
    std::string text;
    char hex[3];
    for (int i = 0; i < 10; ++i) {
        std::snprintf(hex, sizeof hex, "%02x", digest[i]);
        text += hex;
    }
    return text;
}

std::vector<std::uint8_t> Uint32Bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::vector<std::uint8_t> StringBytes(const std::string& text) {
    std::vector<std::uint8_t> bytes = Uint32Bytes(static_cast<std::uint32_t>(text.size()));
    bytes.insert(bytes.end(), text.begin(), text.end());
    return bytes;
}

AttributeData Attribute(const std::string& name, const std::string& type, std::vector<std::uint8_t> value) {
    AttributeData attribute;
    attribute.Name = name;
    attribute.DataType = type;
    attribute.Value = std::move(value);
    return attribute;
}

class Road {
public:
    // Prints the step and its result; false when it failed.
    bool Step(const std::string& step, const ESReturnInfo& result) {
        return Step(step, result.Msg >= 0, Utility::ResultCodeToString(result.Msg));
    }
    bool Step(const std::string& step, bool ok, const std::string& detail) {
        std::cout << (ok ? "[ ok ] " : "[FAIL] ") << step << ": " << detail << std::endl;
        m_failed = m_failed || !ok;
        return ok;
    }
    bool Failed() const { return m_failed; }

private:
    bool m_failed = false;
};

}  // namespace

int main(int argc, char** argv) {
    std::uint16_t port = 60000;
    int idleSeconds = 8;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        if (option == "--port") {
            port = static_cast<std::uint16_t>(std::strtoul(argv[i + 1], nullptr, 10));
        } else if (option == "--idle") {
            idleSeconds = std::atoi(argv[i + 1]);
        }
    }
    const char* password = std::getenv(kPasswordVariable);

    SessionData data;
    data.Type = static_cast<eObjectType>(SessionData::kClassId);
    data.Address = "127.0.0.1";
    data.ModelVersion = kModelVersion;
    SessionBase* session = SessionBaseService::CreateSessionBase(data);
    session->SetPort(port, port + 1);
    Road road;

    if (!road.Step("connect to 127.0.0.1:" + std::to_string(port), session->Connect(10))) {
        SessionBaseService::DestroySessionBase(session);
        return 1;
    }
    session->MonitorL4State([](const std::string& id, eL4State state, const std::string& text) {
        std::cout << "       state of session " << id << ": " << static_cast<int>(state) << " " << text << std::endl;
    });
    road.Step("session " + session->GetSessionData().ServerSessionId + ", model version " +
                  std::to_string(session->GetSessionData().ModelVersion),
              true, "handshake done");

    const ESReturnInfo access =
        session->AcquireAccess(kUser, PasswordDigestText(password != nullptr ? password : kDefaultPassword));
    road.Step(std::string("log in as ") + kUser, access);

    const std::vector<AttributeData> written = {Attribute("Speed", "uint32_t", Uint32Bytes(1200)),
                                                Attribute("Label", "string", StringBytes("conveyor 1"))};
    road.Step("write Demo.Speed = 1200, Demo.Label = \"conveyor 1\"",
              session->SetAttributes(kObject, written, kDomain));

    std::vector<AttributeData> read = {Attribute("Speed", "", {}), Attribute("Label", "", {})};
    const ESReturnInfo readResult = session->GetAttributes(kObject, read, kDomain);
    road.Step("read Demo.Speed and Demo.Label back", readResult);
    for (const AttributeData& value : read) {
        std::string json;
        Serializer::VecUintToJsonString(value.Value, value.DataType, json, kModelVersion);
        std::cout << "       " << kObject << "." << value.Name << " (" << value.DataType << ") = " << json << std::endl;
    }
    road.Step("values read equal values written",
              read.size() == written.size() && read[0].Value == written[0].Value && read[1].Value == written[1].Value,
              std::to_string(read.size()) + " values");

    SubscriptionRefData subscription;
    subscription.Type = static_cast<eObjectType>(SubscriptionRefData::kClassId);
    subscription.Name = "DemoSpeed";
    subscription.ObjectRef.resize(1);
    subscription.ObjectRef[0].ObjectName = kObject;
    subscription.ObjectRef[0].AttributeNames = {"Speed"};
    const ESReturnInfo subscribed = session->Subscribe(
        subscription, [](const std::string&, const std::vector<AttributeData>&) {}, 0, SubStateCallback());
    road.Step("subscribe to Demo.Speed, topic " + subscription.TopicId, subscribed);
    road.Step("unsubscribe", session->UnSubscribe(subscription.Name, 0));

    std::cout << "       idle for " << idleSeconds << " s: the session keeps the link with heartbeats" << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
    road.Step("still connected after idling", session->GetL4State() == Connected,
              "state " + std::to_string(static_cast<int>(session->GetL4State())));

    road.Step("disconnect", session->DisConnect());
    SessionBaseService::DestroySessionBase(session);
    std::cout << (road.Failed() ? "demo failed" : "demo done") << std::endl;
    return road.Failed() ? 1 : 0;
}
