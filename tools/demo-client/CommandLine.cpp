/*
 * Turns the arguments into Options by looking each name up in one table, which supplies the range
 * both for the check and for the error text. Arguments are handled from left to right and the
 * first help or refusal ends the run, so options before it have already been stored.
 */
#include "CommandLine.h"

#include <algorithm>
#include <charconv>
#include <iterator>
#include <string_view>

namespace Varnix::DemoClient {
namespace {

// Both limits are inclusive.
struct NumberOption {
    std::string_view name;
    long minimum;
    long maximum;
};

// The limits keep the later casts lossless. --dds-port starts at 1, so 0 in Options can only mean
// that it was not given.
constexpr NumberOption kNumberOptions[] = {{"--port", 1, 65535}, {"--dds-port", 1, 65535}, {"--idle", 0, 86400}};

// The whole of `text` as a number within the option's range.
bool ParseNumber(std::string_view text, const NumberOption& option, long& value) {
    // from_chars also succeeds on a leading number: "80x" yields 80 with `end` at the "x", hence
    // the comparison with the end of the text.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size() && value >= option.minimum &&
           value <= option.maximum;
}

}  // namespace

Parsed ParseCommandLine(int argc, char** argv, Options& options, std::ostream& errors) {
    for (int i = 1; i < argc; ++i) {
        const std::string_view name = argv[i];
        if (name == "--help" || name == "-h") {
            return Parsed::Help;
        }
        const auto* option = std::find_if(std::begin(kNumberOptions), std::end(kNumberOptions),
                                          [&](const NumberOption& known) { return known.name == name; });
        if (option == std::end(kNumberOptions)) {
            errors << "demo-client: unknown option " << name << "\n";
            return Parsed::Refused;
        }
        long value = 0;
        // The index is checked first, so a name in last place never reads past the arguments.
        if (i + 1 >= argc || !ParseNumber(argv[i + 1], *option, value)) {
            errors << "demo-client: " << name << " takes a number from " << option->minimum << " to " << option->maximum
                   << "\n";
            return Parsed::Refused;
        }
        // Steps over the value, which would otherwise be taken for an option name.
        ++i;
        if (name == "--port") {
            options.port = static_cast<std::uint16_t>(value);
        } else if (name == "--dds-port") {
            options.ddsPort = static_cast<std::uint16_t>(value);
        } else {
            // Only --idle is left here; a new table row needs a branch of its own.
            options.idleSeconds = static_cast<int>(value);
        }
    }
    return Parsed::Run;
}

void PrintUsage(std::ostream& out) {
    out << "usage: demo-client [--port N] [--dds-port N] [--idle SECONDS] | --help\n"
           "  Walks an HMI program's road against the controller on 127.0.0.1 (port 60000, its DDS side on the\n"
           "  next port unless --dds-port says otherwise), logged in as admin with the password in ZV_SIM_PASSWORD.\n"
           "  The controller's certificate must be trusted: ZV_TLS_PIN_SHA256 pins its SHA-256 fingerprint (the\n"
           "  one controller-sim prints); ZV_TLS_CA_FILE or ZV_TLS_CA_PATH name trusted CAs.\n";
}

}  // namespace Varnix::DemoClient
