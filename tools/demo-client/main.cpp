// demo-client: the main road of an HMI program, through the exported session interface only. It connects to a
// controller and logs in, writes variables, reads the stored diagnosis records, subscribes and prints the
// values that arrive over DDS until they have changed, unsubscribes, idles long enough for heartbeats, and
// disconnects, printing each step and its result. Exits 1 when a step fails, 2 when its options are refused; when
// the connect fails, standard error says why, as the library's log has it, or that the log is off.
//
//   demo-client [--port N] [--dds-port N] [--idle SECONDS]
//
// The controller is 127.0.0.1 (port 60000 unless told otherwise, its DDS side on the next port unless told
// otherwise); the user is "admin" with the password in ZV_SIM_PASSWORD ("admin" when unset), the simulated
// controller's defaults. TLS trust comes from the session's ZV_TLS_* settings.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "CommandLine.h"
#include "LibraryLog.h"
#include "external/SessionExternalService.h"

namespace {

using namespace Varnix::PF::External;
using namespace Varnix::DemoClient;

constexpr const char* kUser = "admin";
constexpr const char* kPasswordVariable = "ZV_SIM_PASSWORD";
constexpr const char* kDefaultPassword = "admin";
constexpr std::int32_t kEnglish = 1;
constexpr std::size_t kSamplesWanted = 3;
constexpr auto kSampleWait = std::chrono::seconds(10);
// How long a failed connect's reason may take to reach the library's log (its archiver writes every 100 ms).
constexpr auto kReasonWait = std::chrono::seconds(3);
constexpr std::string_view kCertificateRefused = "Certificate refused: ";

std::vector<std::uint8_t> Uint32Bytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

std::string Hex(const std::vector<std::uint8_t>& bytes) {
    std::ostringstream text;
    for (const std::uint8_t byte : bytes) {
        text << std::hex << std::setw(2) << std::setfill('0') << static_cast<int>(byte) << ' ';
    }
    return text.str();
}

class Road {
public:
    Road(ISessionExternal& session) : m_session(session) {}

    // Prints the step and its result; false when it failed.
    bool Step(const std::string& step, std::int64_t code) { return Step(step, code > 0, m_session.GetErrorDesc(code)); }
    bool Step(const std::string& step, bool ok, const std::string& detail) {
        std::cout << (ok ? "[ ok ] " : "[FAIL] ") << step << ": " << detail << std::endl;
        m_failed = m_failed || !ok;
        return ok;
    }
    bool Failed() const { return m_failed; }

private:
    ISessionExternal& m_session;
    bool m_failed = false;
};

// The values that arrive for a subscription, kept until the road has seen enough of them.
class Samples {
public:
    DataCallback Callback() {
        return [this](const std::string& topicId, const std::vector<AttributeInfo>& values) {
            std::lock_guard<std::mutex> lock(m_mutex);
            std::cout << "       values of " << topicId << ":";
            for (const AttributeInfo& value : values) {
                std::cout << " " << value.Name << " (" << value.DataType << ") = " << Hex(value.Value) << ";";
            }
            std::cout << std::endl;
            m_samples.push_back(values);
            m_arrived.notify_all();
        };
    }
    // Waits up to timeout for count samples.
    bool WaitFor(std::size_t count, std::chrono::seconds timeout) {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_samples.size() >= count; });
    }
    // True when the samples did not all carry the same values.
    bool Changed() {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const auto& sample : m_samples) {
            if (!SameValues(sample, m_samples.front())) {
                return true;
            }
        }
        return false;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_samples.size();
    }

private:
    static bool SameValues(const std::vector<AttributeInfo>& a, const std::vector<AttributeInfo>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (std::size_t i = 0; i < a.size(); ++i) {
            if (a[i].Value != b[i].Value) {
                return false;
            }
        }
        return true;
    }

    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::vector<AttributeInfo>> m_samples;
};

// Says on standard error why the connect failed, from the first error the library logged since `log`'s mark; where
// the log gives none, the connect's result as the library describes it (`result`), and why the log does not.
void ExplainConnectFailure(const LibraryLog& log, const std::string& result) {
    const std::string reason = log.FirstError(kReasonWait);
    if (reason.empty()) {
        std::cerr << "demo-client: the connect failed: " << result << "\ndemo-client: ";
        if (!LibraryLog::On()) {
            std::cerr << "the library's log, which would give the reason, is off (RUNTIMELOG.cfg below ZV_VARNIX_HOME)";
        } else if (!std::filesystem::exists(log.Path())) {
            std::cerr << log.Path().string() << ", which would give the reason, was not written";
        } else {
            std::cerr << log.Path().string() << " gives no reason";
        }
        std::cerr << std::endl;
        return;
    }
    if (const std::size_t refused = reason.find(kCertificateRefused); refused != std::string::npos) {
        std::cerr << "demo-client: the controller's certificate check failed: "
                  << reason.substr(refused + kCertificateRefused.size()) << std::endl;
    }
    std::cerr << "demo-client: " << log.Path().string() << ": " << reason << std::endl;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    switch (ParseCommandLine(argc, argv, options, std::cerr)) {
        case Parsed::Help:
            PrintUsage(std::cout);
            return 0;
        case Parsed::Refused:
            PrintUsage(std::cerr);
            return 2;
        case Parsed::Run:
            break;
    }
    const std::uint32_t port = options.port;
    const char* password = std::getenv(kPasswordVariable);

    ISessionExternal* session = SessionExternalService::CreateSessionExternal();
    Road road(*session);
    std::cout << "       library version " << session->GetVersion() << std::endl;
    session->SetPort(port, options.ddsPort != 0 ? options.ddsPort : port + 1);

    ConnectInfo info;
    info.Address = "127.0.0.1";
    info.UserName = kUser;
    info.Password = password != nullptr ? password : kDefaultPassword;
    ConnectOption option;
    option.ConnectTimeout = 10;
    const auto onChange = [](const std::string& sessionId, const std::vector<std::string>& items,
                             eSubChangeState reason) {
        std::cout << "       change of session " << sessionId << " (" << static_cast<int>(reason) << "):";
        for (const std::string& item : items) {
            std::cout << " " << item;
        }
        std::cout << std::endl;
    };
    const LibraryLog log;
    const std::int64_t connected = session->Connect(info, onChange, option);
    if (!road.Step("connect to 127.0.0.1:" + std::to_string(port) + " and log in as " + kUser, connected)) {
        ExplainConnectFailure(log, session->GetErrorDesc(connected));
        SessionExternalService::DestroySessionExternal(session);
        return 1;
    }
    std::string lastState = "Connected";
    std::mutex stateMutex;
    session->MonitorConnectState([&](const std::string& sessionId, std::string state) {
        std::lock_guard<std::mutex> lock(stateMutex);
        std::cout << "       state of session " << sessionId << ": " << state << std::endl;
        lastState = state;
    });
    road.Step("session " + info.SessionId, true, session->GetVersion());

    road.Step("write Demo::Speed = 1200", session->SetValues({{"Demo::Speed", Uint32Bytes(1200), "UDINT"}}));

    std::vector<DiagText> records;
    road.Step("read the stored diagnosis records", session->GetDiagData(kEnglish, records));
    for (const DiagText& record : records) {
        std::cout << "       " << record.Time << "  event 0x" << std::hex << record.EventNo << std::dec << "  "
                  << record.Description << std::endl;
    }

    Samples samples;
    SubscribeInfo subscribe;
    subscribe.Mode = 1;
    subscribe.CycleValue = 1000;
    subscribe.VariableNames = {{"Demo::Speed"}};
    if (road.Step("subscribe to Demo::Speed", session->Subscribe(subscribe, samples.Callback()))) {
        // Values come from the controller's DDS side; where none arrive in time the road says so and goes on.
        if (samples.WaitFor(kSamplesWanted, kSampleWait)) {
            road.Step("values arrive over DDS and change", samples.Changed(),
                      std::to_string(samples.Count()) + " samples under topic " + subscribe.TopicId);
        } else {
            std::cout << "[note] " << samples.Count() << " samples arrived over DDS within " << kSampleWait.count()
                      << " s under topic " << subscribe.TopicId << std::endl;
        }
        road.Step("unsubscribe", session->UnSubscribe(subscribe.TopicId));
    }

    std::cout << "       idle for " << options.idleSeconds << " s: the session keeps the link with heartbeats"
              << std::endl;
    std::this_thread::sleep_for(std::chrono::seconds(options.idleSeconds));
    {
        std::lock_guard<std::mutex> lock(stateMutex);
        road.Step("still connected after idling", lastState == "Connected", lastState);
    }

    road.Step("disconnect", session->DisConnect());
    SessionExternalService::DestroySessionExternal(session);
    std::cout << (road.Failed() ? "demo failed" : "demo done") << std::endl;
    return road.Failed() ? 1 : 0;
}
