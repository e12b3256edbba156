// controller-sim: the simulated controller as a program, for demonstrations and manual tests.
//
//   controller-sim [--address A] [--port N] [--model-version V] [--cert FILE --key FILE] [--user NAME]
//                  [--family F] [--hwsku S] [--dds-port N] [--dds-period MS] [--tick VARIABLE] [--trace]
//   controller-sim --pair [--port N] [--model-version V] [--cert FILE --key FILE] [--user NAME]
//                  [--dds-port N] [--dds-period MS] [--tick VARIABLE]
//
// Listens on 127.0.0.1:60000 unless told otherwise, prints its address and the SHA-256 fingerprint of its
// certificate (for a client to pin), plays the controller's events on signals, and serves until SIGINT or SIGTERM;
// --help says how it is used (kHelp below).
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "ControllerEvents.h"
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

constexpr const char* kUsage =
    "usage: controller-sim [--address A | --pair] [--port N] [--model-version 10|11|12] [--cert FILE --key FILE]\n"
    "                      [--user NAME] [--family F] [--hwsku S] [--dds-port N] [--dds-period MS]\n"
    "                      [--tick VARIABLE]... [--trace] | --help\n";

constexpr const char* kHelp =
    "Serves the simulated controller on 127.0.0.1:60000 (--address, --port) until SIGINT or SIGTERM. It prints its\n"
    "address, its DDS port and its certificate's SHA-256 fingerprint; the user (--user, default admin) has the\n"
    "password in ZV_SIM_PASSWORD (admin when unset). Its DDS side listens at --dds-port (default 60001, 0: none).\n"
    "A subscription gets a sample of the stored values once the client's reader has matched (a second after the\n"
    "side found a new client), as they change and every --dds-period ms (1000), but for those of execution state\n"
    "and role and of new diagnosis records, which a client takes as they change. --tick VARIABLE makes a counter\n"
    "that goes up every second. --trace prints each request and each sample published.\n"
    "A controller with an alive flag (--family Q8 --hwsku Q8-R) publishes it every 200 ms: SIGUSR1 stops its\n"
    "samples, SIGUSR2 starts them again.\n"
    "The controller's own events, with --pair in each running member:\n"
    "  SIGRTMIN+5    logs a diagnosis event (0x2012, an array index out of bounds): its record joins the stored\n"
    "                ones and goes to the subscriptions of new records\n"
    "  SIGRTMIN+6    stops the CPU                  SIGRTMIN+7    runs it again (execution state Stop, Run)\n"
    "--pair serves a redundant pair on 127.0.0.1 and 127.0.0.2, 127.0.0.1 Active; a value written to either member\n"
    "is stored in both. A stopped member refuses connections and ends its sessions; when it was Active, the other\n"
    "one becomes Active. A member comes back as Backup while the other one runs, else as Active. Signals:\n"
    "  SIGUSR1       stops the Active member        SIGUSR2       brings back a stopped one (127.0.0.1 first)\n"
    "  SIGRTMIN+1    stops 127.0.0.1                SIGRTMIN+3    brings back 127.0.0.1\n"
    "  SIGRTMIN+2    stops 127.0.0.2                SIGRTMIN+4    brings back 127.0.0.2\n"
    "(for example kill -s RTMIN+2 PID).\n";

int Usage() {
    std::cerr << kUsage;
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
    dds.listSamplesWithoutPeriod = true;  // no test plays them: --dds-period 0 leaves out the periodic samples only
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
        if (option == "--help") {
            std::cout << kUsage << kHelp;
            return 0;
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
    Varnix::ControllerSim::ControllerEvents::AddSignals(stopSignals);
    if (pair) {
        Varnix::ControllerSim::AddPairSignals(stopSignals);
    } else {
        sigaddset(&stopSignals, SIGUSR1);
        sigaddset(&stopSignals, SIGUSR2);
    }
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
    Varnix::ControllerSim::ControllerEvents events;
    for (int signal = 0; signal != SIGINT && signal != SIGTERM; signal = sigtimedwait(&stopSignals, nullptr, &poll)) {
        if (trace) {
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
