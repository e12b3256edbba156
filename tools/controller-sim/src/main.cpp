// controller-sim: the simulated controller as a program, for demonstrations and manual tests.
//
//   controller-sim [--address A] [--port N] [--model-version V] [--cert FILE --key FILE] [--user NAME]
//                  [--family F] [--hwsku S] [--dds-port N] [--dds-period MS] [--tick VARIABLE] [--trace]
//   controller-sim --pair [--port N] [--model-version V] [--cert FILE --key FILE] [--user NAME]
//                  [--dds-port N] [--dds-period MS] [--tick VARIABLE]
//
// Listens on 127.0.0.1:60000 unless told otherwise, prints its address and the SHA-256 fingerprint of its
// certificate (for a client to pin), and serves until SIGINT or SIGTERM. The user's password is read from
// ZV_SIM_PASSWORD ("admin" when unset). Its DDS side listens on the same address at port 60001 (--dds-port,
// 0 for none); it publishes the sample of each subscription at once, every 1000 ms (--dds-period) and as its values
// change, but those of execution state and role, which a client takes as they change, not periodically. With --trace it
// prints every request it takes and every sample it publishes, as it goes. A client that subscribes the alive flag (a
// Q8 controller: --family Q8 --hwsku Q8-R) gets it every 200 ms; SIGUSR1 stops those samples and SIGUSR2 starts them
// again, while the session stays. With --pair it serves a redundant pair on 127.0.0.1 and 127.0.0.2, each member
// with a DDS side of its own reached at its address and the DDS port; SIGUSR1 stops the Active member (it
// refuses connections and ends its sessions) and the other one becomes Active and tells its sessions so; SIGUSR2
// brings the stopped member back, as Backup. --tick VARIABLE (the option may be given several times) makes the
// variable a counter (DINT) that goes up by one every second, stored where a write of it is stored, so that a client
// watching it sees values change.
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "PairProgram.h"
#include "controller_sim/ControllerStates.h"
#include "controller_sim/DiagnosisRecords.h"
#include "controller_sim/Server.h"
#include "controller_sim/Ticker.h"

namespace {

using Varnix::ControllerSim::Server;
using Varnix::ControllerSim::ServerConfig;
using Varnix::ControllerSim::StoreDiagnosisRecords;
using Varnix::ControllerSim::StoreExecutionState;

constexpr const char* kPasswordVariable = "ZV_SIM_PASSWORD";
constexpr const char* kDefaultUser = "admin";
constexpr const char* kDefaultPassword = "admin";
constexpr std::uint32_t kAdministratorRole = 1;

int Usage() {
    std::cerr << "usage: controller-sim [--address A | --pair] [--port N] [--model-version 10|11|12] "
                 "[--cert FILE --key FILE] [--user NAME] [--family F] [--hwsku S] [--dds-port N] [--dds-period MS] "
                 "[--tick VARIABLE] [--trace]\n";
    return 2;
}

bool ParseNumber(const std::string& text, unsigned long maximum, unsigned long& value) {
    char* end = nullptr;
    value = std::strtoul(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && value <= maximum;
}

const char* RequestName(std::uint32_t type) {
    switch (type) {
        case 922:
            return "session";
        case 919:
            return "access";
        case 926:
            return "read attributes";
        case 927:
            return "write attribute";
        case 924:
            return "subscribe";
        case 916:
            return "unsubscribe";
        case 928:
            return "heartbeat";
        default:
            return "request";
    }
}

// Prints the requests recorded since the last call.
void PrintNewRequests(const Server& server, std::size_t& printed) {
    const auto requests = server.Requests();
    for (; printed < requests.size(); ++printed) {
        const auto& request = requests[printed].request;
        std::cout << "controller-sim: " << RequestName(request.requestType) << " (" << request.requestType << ", id "
                  << request.requestId << ") on connection " << requests[printed].connection << std::endl;
    }
}

}  // namespace

int main(int argc, char** argv) {
    ServerConfig config;
    config.port = 60000;
    Varnix::ControllerSim::DdsConfig dds;
    std::string user = kDefaultUser;
    std::vector<std::string> ticking;
    bool trace = false;
    bool pair = false;
    for (int i = 1; i < argc; ++i) {
        std::string option = argv[i];
        if (option == "--trace") {
            trace = true;
            continue;
        }
        if (option == "--pair") {
            pair = true;
            continue;
        }
        if (i + 1 >= argc) {
            return Usage();
        }
        std::string value = argv[++i];
        unsigned long number = 0;
        if (option == "--address") {
            config.address = value;
        } else if (option == "--port" && ParseNumber(value, 65535, number)) {
            config.port = static_cast<std::uint16_t>(number);
        } else if (option == "--model-version" && ParseNumber(value, 12, number) && number >= 10) {
            config.controller.modelVersion = static_cast<std::uint32_t>(number);
        } else if (option == "--cert") {
            config.certificateFile = value;
        } else if (option == "--key") {
            config.keyFile = value;
        } else if (option == "--user") {
            user = value;
        } else if (option == "--family") {
            config.controller.family = value;
        } else if (option == "--hwsku") {
            config.controller.hwsku = value;
        } else if (option == "--dds-port" && ParseNumber(value, 65535, number)) {
            dds.port = static_cast<std::uint16_t>(number);
        } else if (option == "--dds-period" && ParseNumber(value, 3600000, number)) {
            dds.period = std::chrono::milliseconds(number);
        } else if (option == "--tick") {
            ticking.push_back(value);
        } else {
            return Usage();
        }
    }
    if (config.certificateFile.empty() != config.keyFile.empty()) {
        return Usage();
    }
    if (dds.port != 0) {
        dds.address = config.address;
        config.dds = dds;
    }
    const char* password = std::getenv(kPasswordVariable);
    config.controller.users.push_back({user, password != nullptr ? password : kDefaultPassword, kAdministratorRole});

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGUSR1);
    sigaddset(&stopSignals, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts, so all inherit it

    if (pair) {
        return Varnix::ControllerSim::ServePair(config, stopSignals, ticking);
    }
    std::string error;
    std::unique_ptr<Server> server = Server::Start(config, error);
    if (!server) {
        std::cerr << "controller-sim: " << error << "\n";
        return 1;
    }
    StoreExecutionState(server->Model(), true);
    StoreDiagnosisRecords(server->Model());
    std::cout << "controller-sim listening on " << server->Address() << ":" << server->Port() << "\n"
              << "certificate SHA-256: " << server->Fingerprint() << std::endl;
    if (server->Dds() != nullptr) {
        std::cout << "DDS on " << server->Address() << ":" << server->Dds()->Port() << std::endl;
        if (trace) {
            server->Dds()->SetTrace(
                [](const std::string& line) { std::cout << "controller-sim: " << line << std::endl; });
        }
    }
    const timespec poll{0, 200'000'000};
    std::size_t printed = 0;
    Varnix::ControllerSim::Ticker ticker(ticking);
    for (int signal = 0; signal != SIGINT && signal != SIGTERM; signal = sigtimedwait(&stopSignals, nullptr, &poll)) {
        if (trace) {
            PrintNewRequests(*server, printed);
        }
        ticker.Step({&server->Model()});
        if (server->Alive() != nullptr && (signal == SIGUSR1 || signal == SIGUSR2)) {
            signal == SIGUSR1 ? server->Alive()->Pause() : server->Alive()->Resume();
            std::cout << "controller-sim: alive flag " << (signal == SIGUSR1 ? "stopped" : "publishing") << std::endl;
        }
    }
    server->Stop();
    return 0;
}
