/*
 * Turns the arguments into ProgramOptions in one pass from left to right. Flags are handled in the
 * loop itself; an option with a value is looked up in a table whose entry checks the value and
 * stores it. What depends on several options is settled after the loop, since they may come in
 * either order: the certificate with its key, what a pair refuses, and whether there is a DDS side
 * and at which address. The first fault found ends the parse with one line on the error stream.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <iterator>
#include <set>
#include <string>
#include <string_view>

namespace Varnix::ControllerSim {
namespace {

// Replaces the ephemeral port that ServerConfig starts with; --port 0 still asks for one.
constexpr std::uint16_t kDefaultPort = 60000;

constexpr const char* kUsage =
    "usage: controller-sim [--address A] [--port N] [--model-version 10|11|12] [--cert FILE --key FILE] [--user NAME]\n"
    "                      [--family F] [--hwsku S] [--dds-port N] [--dds-period MS] [--tick VARIABLE]... [--trace]\n"
    "       controller-sim --pair [--port N] [--model-version 10|11|12] [--cert FILE --key FILE] [--user NAME]\n"
    "                      [--family F] [--dds-port N] [--dds-period MS] [--tick VARIABLE]...\n"
    "       controller-sim --help\n";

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

// The options a pair does not take, and why.
struct NotWithPair {
    std::string_view name;
    std::string_view why;
};

// Refused wherever they stand on the line, before or after --pair, and even with a value equal to
// the default.
constexpr NotWithPair kNotWithPair[] = {
    {"--address", "its members serve 127.0.0.1 and 127.0.0.2"},
    {"--hwsku", "its members report the SKU of a redundant controller"},
    {"--trace", "it prints no requests or samples"},
};

// The whole of `text` as a number from `low` to `high`.
template <typename Number>
bool ParseNumber(std::string_view text, unsigned long low, unsigned long high, Number& number) {
    // Read wide and checked before it is narrowed, so 70000 for a port is refused rather than cut
    // to 4464.
    unsigned long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars takes no sign, space or prefix here, and the end test refuses what follows the
    // digits: "80" passes, but not "-1", " 80" or "80x"; an empty text is an error too. On refusal
    // `number` keeps its old value.
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high) {
        return false;
    }
    number = static_cast<Number>(value);
    return true;
}

// An option that takes a value: what it takes, as a refusal names it, and where the value goes; false for a value
// it does not take.
struct ValueOption {
    std::string_view name;
    std::string_view takes;
    // A plain function pointer: the entries' lambdas capture nothing and write through the options
    // they are given.
    bool (*apply)(std::string_view value, ProgramOptions& options);
};

const ValueOption kValueOptions[] = {
    {"--address", "an IPv4 address",
     [](std::string_view value, ProgramOptions& options) {
         // Any text passes here; Server::Start checks the address.
         options.config.address = value;
         return true;
     }},
    {"--port", "a number from 0 to 65535",
     [](std::string_view value, ProgramOptions& options) { return ParseNumber(value, 0, 65535, options.config.port); }},
    {"--model-version", "10, 11 or 12",
     [](std::string_view value, ProgramOptions& options) {
         return ParseNumber(value, 10, 12, options.config.controller.modelVersion);
     }},
    {"--cert", "a PEM file",
     [](std::string_view value, ProgramOptions& options) {
         options.config.certificateFile = value;
         return !value.empty();  // an empty name would stand for none, and make a key
     }},
    {"--key", "a PEM file",
     [](std::string_view value, ProgramOptions& options) {
         options.config.keyFile = value;
         return !value.empty();  // an empty name would stand for none, and make a key
     }},
    {"--user", "a name",
     [](std::string_view value, ProgramOptions& options) {
         options.user = value;
         return true;
     }},
    {"--family", "a family name",
     [](std::string_view value, ProgramOptions& options) {
         options.config.controller.family = value;
         return true;
     }},
    {"--hwsku", "a hardware SKU",
     [](std::string_view value, ProgramOptions& options) {
         options.config.controller.hwsku = value;
         return true;
     }},
    {"--dds-port", "a number from 0 to 65535",
     [](std::string_view value, ProgramOptions& options) {
         // The DDS settings are there by now, even for port 0: ParseCommandLine makes them before
         // it reads the first option and drops them after the last.
         return ParseNumber(value, 0, 65535, options.config.dds->port);
     }},
    {"--dds-period", "a number of milliseconds from 0 to 3600000",
     [](std::string_view value, ProgramOptions& options) {
         unsigned long period = 0;
         if (!ParseNumber(value, 0, 3600000, period)) {
             return false;
         }
         options.config.dds->period = std::chrono::milliseconds(period);
         return true;
     }},
    {"--tick", "a variable",
     [](std::string_view value, ProgramOptions& options) {
         // Adds to the list, so --tick may be given several times; for the other options with a
         // value the last one counts.
         options.ticking.emplace_back(value);
         return true;
     }},
};

Parsed Refuse(std::ostream& errors, std::string_view reason) {
    errors << "controller-sim: " << reason << "\n";
    return Parsed::Refused;
}

}  // namespace

Parsed ParseCommandLine(int argc, char** argv, ProgramOptions& options, std::ostream& errors) {
    options.config.port = kDefaultPort;
    DdsConfig& dds = options.config.dds.emplace();
    dds.listSamplesWithoutPeriod = true;  // no test plays them: --dds-period 0 leaves out the periodic samples only
    std::set<std::string_view> given;
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        // Names alone are kept, not values, for the check against --pair below.
        given.insert(name);
        if (name == "--help") {
            // Ends the parse at once: with --help first, a wrong option after it goes unnoticed,
            // while one before it is refused.
            return Parsed::Help;
        }
        if (name == "--trace") {
            options.trace = true;
            continue;
        }
        if (name == "--pair") {
            options.pair = true;
            continue;
        }
        const auto* option = std::find_if(std::begin(kValueOptions), std::end(kValueOptions),
                                          [&](const ValueOption& known) { return known.name == name; });
        if (option == std::end(kValueOptions)) {
            return Refuse(errors, "unknown option " + std::string(name));
        }
        // The next argument is the value whatever it looks like: --user --pair names the user
        // "--pair" and does not ask for a pair. A handler that returns false gives the same
        // message as a missing value.
        if (i + 1 >= argc || !option->apply(argv[i + 1], options)) {
            return Refuse(errors, std::string(name) + " takes " + std::string(option->takes));
        }
        // Steps over the value, so that it is not read as an option.
        ++i;
    }
    // Equal when both are named or neither is; an empty name was refused above, so empty means not
    // given.
    if (options.config.certificateFile.empty() != options.config.keyFile.empty()) {
        return Refuse(errors, "--cert and --key go together");
    }
    for (const NotWithPair& refused : kNotWithPair) {
        if (options.pair && given.count(refused.name) != 0) {
            return Refuse(errors,
                          "--pair does not take " + std::string(refused.name) + ": " + std::string(refused.why));
        }
    }
    // Port 0 stands for no DDS side. `dds` refers to the object inside the optional, so it must
    // not be used after the reset.
    if (dds.port == 0) {
        options.config.dds.reset();
    } else {
        // Taken here and not at --address, which may be missing or may come after the DDS options.
        dds.address = options.config.address;
    }
    return Parsed::Run;
}

void PrintUsage(std::ostream& out) { out << kUsage; }

void PrintHelp(std::ostream& out) { out << kUsage << kHelp; }

}  // namespace Varnix::ControllerSim
