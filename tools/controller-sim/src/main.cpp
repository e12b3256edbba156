// controller-sim: the simulated controller as a program, for demonstrations and manual tests.
//
//   controller-sim [--address A] [--port N] [--model-version V] [--cert FILE --key FILE] [--user NAME]
//                  [--family F] [--hwsku S] [--dds-port N] [--dds-period MS] [--tick VARIABLE]... [--trace]
//   controller-sim --pair [--port N] [--model-version V] [--cert FILE --key FILE] [--user NAME]
//                  [--family F] [--dds-port N] [--dds-period MS] [--tick VARIABLE]...
//
// Listens on 127.0.0.1:60000 unless told otherwise, prints its address and the SHA-256 fingerprint of its
// certificate (for a client to pin), plays the controller's events on signals, and serves until SIGINT or SIGTERM;
// --help says how it is used (CommandLine.cpp). Exits 2, naming what it refuses, for options it does not take, and 1
// when it cannot serve (an address it cannot use, a port taken, a certificate it cannot load).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "ControllerEvents.h"
#include "PairProgram.h"
#include "controller_sim/ControllerStates.h"
#include "controller_sim/DiagnosisRecords.h"
#include "controller_sim/Server.h"
#include "controller_sim/Ticker.h"

namespace {

using Varnix::ControllerSim::Parsed;
using Varnix::ControllerSim::Server;
using Varnix::ControllerSim::ServerConfig;
using Varnix::ControllerSim::StoreDiagnosisRecords;
using Varnix::ControllerSim::StoreExecutionState;

constexpr const char* kPasswordVariable = "ZV_SIM_PASSWORD";
constexpr const char* kDefaultPassword = "admin";
constexpr std::uint32_t kAdministratorRole = 1;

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
    Varnix::ControllerSim::ProgramOptions options;
    switch (Varnix::ControllerSim::ParseCommandLine(argc, argv, options, std::cerr)) {
        case Parsed::Help:
            Varnix::ControllerSim::PrintHelp(std::cout);
            return 0;
        case Parsed::Refused:
            Varnix::ControllerSim::PrintUsage(std::cerr);
            return 2;
        case Parsed::Run:
            break;
    }
    ServerConfig& config = options.config;
    const char* password = std::getenv(kPasswordVariable);
    config.controller.users.push_back(
        {options.user, password != nullptr ? password : kDefaultPassword, kAdministratorRole});

    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    Varnix::ControllerSim::ControllerEvents::AddSignals(stopSignals);
    if (options.pair) {
        Varnix::ControllerSim::AddPairSignals(stopSignals);
    } else {
        sigaddset(&stopSignals, SIGUSR1);
        sigaddset(&stopSignals, SIGUSR2);
    }
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);  // before any thread starts, so all inherit it

    if (options.pair) {
        return Varnix::ControllerSim::ServePair(config, stopSignals, options.ticking);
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
        if (options.trace) {
            server->Dds()->SetTrace(
                [](const std::string& line) { std::cout << "controller-sim: " << line << std::endl; });
        }
    }
    const timespec poll{0, 200'000'000};
    std::size_t printed = 0;
    Varnix::ControllerSim::Ticker ticker(options.ticking);
    Varnix::ControllerSim::ControllerEvents events;
    for (int signal = 0; signal != SIGINT && signal != SIGTERM; signal = sigtimedwait(&stopSignals, nullptr, &poll)) {
        if (options.trace) {
            PrintNewRequests(*server, printed);
        }
        ticker.Step({&server->Model()});
        events.Play(signal, {&server->Model()});
        if (server->Alive() != nullptr && (signal == SIGUSR1 || signal == SIGUSR2)) {
            signal == SIGUSR1 ? server->Alive()->Pause() : server->Alive()->Resume();
            std::cout << "controller-sim: alive flag " << (signal == SIGUSR1 ? "stopped" : "publishing") << std::endl;
        }
    }
    server->Stop();
    return 0;
}
