/*
 * Walks the arguments once from left to right and fills a ProgramOptions that starts from the
 * built-in plug-in path. Options with a number come from one table, which pairs a name and a range
 * with the RunOptions member to set; the options that take text are told apart by the branches
 * after the lookup. The first argument that does not fit ends the walk, so `options` is complete
 * only when the result is Run.
 */
#include "CommandLine.h"

#include <algorithm>
#include <exception>
#include <iterator>
#include <string>
#include <string_view>
#include <utility>

namespace DrvHost {
namespace {

constexpr const char* kUsage =
    "usage: drvhost --config FILE [--plugin LIBRARY] [--timer-ms N] [--seconds N] [--updates N] [--log-level L] "
    "[--write DEVICE/BLOCK=HEXBYTES]...\n"
    "       drvhost --help\n";

// An option that takes a number, its range and the run's option it sets.
struct NumberOption {
    std::string_view name;
    int low;
    int high;
    // A pointer to member, so one lookup and one assignment serve all the entries of the table.
    int RunOptions::*field;
};

constexpr NumberOption kNumberOptions[] = {
    {"--timer-ms", 10, 60000, &RunOptions::timerMs},
    {"--seconds", 1, 3600, &RunOptions::seconds},
    {"--updates", 1, 1000000, &RunOptions::updates},
    {"--log-level", 0, 16, &RunOptions::logLevel},
};

// The whole of `text` as a number from `low` to `high`.
bool ParseNumber(const std::string& text, int low, int high, int& value) {
    try {
        std::size_t used = 0;
        // stoi stops at the first character that is no digit: "20x" gives 20 with `used` 2, and
        // the comparison with the size 3 refuses it.
        value = std::stoi(text, &used);
        return used == text.size() && value >= low && value <= high;
    } catch (const std::exception&) {
        // stoi throws both for text without a number and for one too large for an int.
        return false;
    }
}

Parsed Refuse(std::ostream& errors, const std::string& reason) {
    errors << "drvhost: " << reason << "\n" << kUsage;
    return Parsed::Refused;
}

}  // namespace

Parsed ParseCommandLine(int argc, char** argv, ProgramOptions& options, std::ostream& errors) {
    options.pluginPath = ZV_MARDEL_PATH;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--help") {
            return Parsed::Help;
        }
        // Takes the value before the name is looked up, so every option but --help uses up two
        // arguments; null means that the name was the last one.
        const char* value = i + 1 < argc ? argv[++i] : nullptr;
        const auto* number = std::find_if(std::begin(kNumberOptions), std::end(kNumberOptions),
                                          [&](const NumberOption& known) { return known.name == name; });
        if (number != std::end(kNumberOptions)) {
            if (value == nullptr || !ParseNumber(value, number->low, number->high, options.run.*number->field)) {
                return Refuse(errors, name + " takes a number from " + std::to_string(number->low) + " to " +
                                          std::to_string(number->high));
            }
        } else if (name == "--config") {
            if (value == nullptr || *value == '\0') {
                return Refuse(errors, "--config takes a file");
            }
            options.configPath = value;
        } else if (name == "--plugin") {
            if (value == nullptr || *value == '\0') {  // dlopen takes an empty name for the program itself
                return Refuse(errors, "--plugin takes a library");
            }
            options.pluginPath = value;
        } else if (name == "--write") {
            if (value == nullptr) {
                return Refuse(errors, "--write takes DEVICE/BLOCK=HEXBYTES");
            }
            auto order = ParseWriteOrder(value);
            if (!order) {
                errors << "drvhost: bad write '" << value << "': expected DEVICE/BLOCK=HEXBYTES\n";
                return Parsed::Refused;
            }
            // Repeated writes add up in their order, while a repeated option of another kind
            // replaces the earlier value.
            options.run.writes.push_back(std::move(*order));
        } else {
            return Refuse(errors, "unknown option " + name);
        }
    }
    // Checked after the loop because --config may stand anywhere among the options.
    if (options.configPath.empty()) {
        return Refuse(errors, "--config FILE is needed");
    }
    return Parsed::Run;
}

void PrintUsage(std::ostream& out) { out << kUsage; }

}  // namespace DrvHost
