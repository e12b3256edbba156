// A program that loads the client library with dlopen, as an HMI program may, and unloads it again: in each round it
// loads the library, runs sessions at once on its main thread and on threads of their own (each connects, writes a
// variable of its own, subscribes to it, reads the written value back from the samples, writes and reads back once
// more, reads the stored diagnosis records, unsubscribes, disconnects and is destroyed), unloads the library and
// checks that its code is gone from the process. It frees a TLS context of its own made before the rounds, and one made
// after them, and then ends as a program does, its statics destroyed. It reaches the library only through the exported
// header and the factory's exported symbols.
//
// Arguments: the controller's request and DDS ports, the user, the password, the rounds and the sessions of a round.
// Exit codes: 0 when all went well; 2 when a session failed a step; 3 when the library stayed loaded after its unload;
// 1 for the rest.
#include <dlfcn.h>
#include <openssl/ssl.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <latch>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "external/SessionExternalService.h"

namespace {

using namespace Varnix::PF::External;

// The factory's symbols, as the library exports them.
constexpr const char* kCreateSymbol = "_ZN6Varnix2PF8External22SessionExternalService21CreateSessionExternalEv";
constexpr const char* kDestroySymbol =
    "_ZN6Varnix2PF8External22SessionExternalService22DestroySessionExternalERPNS1_16ISessionExternalE";
using CreateFunction = decltype(&SessionExternalService::CreateSessionExternal);
using DestroyFunction = decltype(&SessionExternalService::DestroySessionExternal);

constexpr auto kValueWait = std::chrono::seconds(20);

struct Controller {
    std::uint32_t port = 0;
    std::uint32_t ddsPort = 0;
    std::string user;
    std::string password;
};

struct Factory {
    CreateFunction create = nullptr;
    DestroyFunction destroy = nullptr;
};

std::vector<std::uint8_t> DintBytes(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
            static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

// The values a subscription's samples carry, awaited by the session's thread.
class Samples {
public:
    DataCallback Callback() {
        return [this](const std::string&, const std::vector<AttributeInfo>& values) {
            std::lock_guard lock(m_mutex);
            for (const AttributeInfo& value : values) {
                m_seen.push_back(value.Value);
            }
            m_arrived.notify_all();
        };
    }
    bool WaitFor(const std::vector<std::uint8_t>& value) {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, kValueWait, [&] {
            for (const std::vector<std::uint8_t>& seen : m_seen) {
                if (seen == value) {
                    return true;
                }
            }
            return false;
        });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<std::vector<std::uint8_t>> m_seen;
};

// One session's road; the first step that fails, or empty.
std::string RunSession(ISessionExternal& session, const Controller& controller, const std::string& variable,
                       std::uint32_t first, Samples& samples) {
    session.SetPort(controller.port, controller.ddsPort);
    ConnectInfo info;
    info.Address = "127.0.0.1";
    info.Family = "Q7";
    info.HWSKU = "Q7-1500";
    info.UserName = controller.user;
    info.Password = controller.password;
    ConnectOption option;
    option.ConnectTimeout = 10;
    if (session.Connect(info, {}, option) <= 0) {
        return "connect";
    }
    if (session.SetValues({{variable, DintBytes(first), "DINT"}}) <= 0) {
        return "first write";
    }
    SubscribeInfo subscribe;
    subscribe.Mode = 1;
    subscribe.VariableNames = {{variable}};
    if (session.Subscribe(subscribe, samples.Callback()) <= 0) {
        return "subscribe";
    }
    if (!samples.WaitFor(DintBytes(first))) {
        return "first value read back";
    }
    if (session.SetValues({{variable, DintBytes(first + 1), "DINT"}}) <= 0) {
        return "second write";
    }
    if (!samples.WaitFor(DintBytes(first + 1))) {
        return "second value read back";
    }
    std::vector<DiagText> records;
    if (session.GetDiagData(1, records) <= 0 || records.empty()) {
        return "diagnosis read";
    }
    if (session.UnSubscribe(subscribe.TopicId) <= 0) {
        return "unsubscribe";
    }
    if (session.DisConnect() <= 0) {
        return "disconnect";
    }
    return "";
}

// Whether a mapping of the process names `file`.
bool Mapped(const std::string& file) {
    std::ifstream maps("/proc/self/maps");
    const std::string text((std::istreambuf_iterator<char>(maps)), std::istreambuf_iterator<char>());
    return text.find(file) != std::string::npos;
}

// One round: the library loaded, `sessions` sessions run at once, the library unloaded.
int Round(const Controller& controller, int round, int sessions) {
    void* library = ::dlopen(ZV_HMI_SERVICE_PATH, RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::cerr << ::dlerror() << "\n";
        return 1;
    }
    const Factory factory{reinterpret_cast<CreateFunction>(::dlsym(library, kCreateSymbol)),
                          reinterpret_cast<DestroyFunction>(::dlsym(library, kDestroySymbol))};
    if (factory.create == nullptr || factory.destroy == nullptr) {
        std::cerr << "the library does not export its factory\n";
        ::dlclose(library);
        return 1;
    }
    // The samples outlive the sessions, whose readers call them.
    std::vector<Samples> samples(static_cast<std::size_t>(sessions));
    std::vector<std::string> failures(static_cast<std::size_t>(sessions));
    {
        std::latch start(sessions);
        const auto run = [&](int i) {
            const auto index = static_cast<std::size_t>(i);
            start.arrive_and_wait();
            ISessionExternal* session = factory.create();
            const auto first = static_cast<std::uint32_t>(1000 * round + 10 * i);
            failures[index] = RunSession(*session, controller, "Reload::V" + std::to_string(i), first, samples[index]);
            if (!factory.destroy(session)) {
                failures[index] += " destroy";
            }
        };
        std::vector<std::jthread> others;
        for (int i = 1; i < sessions; ++i) {
            others.emplace_back(run, i);
        }
        // One on the program's own thread, which outlives the round: what the library leaves with a thread for its
        // end must not keep the library loaded.
        run(0);
    }
    if (::dlclose(library) != 0) {
        std::cerr << ::dlerror() << "\n";
        return 1;
    }
    int status = 0;
    for (int i = 0; i < sessions; ++i) {
        if (!failures[static_cast<std::size_t>(i)].empty()) {
            std::cerr << "round " << round << ", session " << i << ": " << failures[static_cast<std::size_t>(i)]
                      << " failed\n";
            status = 2;
        }
    }
    if (status != 0) {
        return status;
    }
    if (Mapped(ZV_HMI_SERVICE_PATH)) {
        std::cerr << "round " << round << ": the library stayed loaded after its unload\n";
        return 3;
    }
    std::cout << "round " << round << " done" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 7) {
        std::cerr << "usage: " << argv[0] << " <port> <dds port> <user> <password> <rounds> <sessions>\n";
        return 1;
    }
    const Controller controller{static_cast<std::uint32_t>(std::stoul(argv[1])),
                                static_cast<std::uint32_t>(std::stoul(argv[2])), argv[3], argv[4]};
    const int rounds = std::stoi(argv[5]);
    const int sessions = std::stoi(argv[6]);
    // The program's own TLS: a context made before the library is loaded, and one after it has gone.
    SSL_CTX* before = SSL_CTX_new(TLS_client_method());
    for (int round = 1; round <= rounds; ++round) {
        if (const int failed = Round(controller, round, sessions); failed != 0) {
            SSL_CTX_free(before);
            return failed;
        }
    }
    SSL_CTX* after = SSL_CTX_new(TLS_client_method());
    const bool made = before != nullptr && after != nullptr;
    SSL_CTX_free(before);
    SSL_CTX_free(after);
    if (!made) {
        std::cerr << "no TLS context of the program's own\n";
        return 1;
    }
    std::cout << "rounds done" << std::endl;
    return 0;
}
