/*
 * Reads the text in one pass: a line is split into fields, the first field chooses the kind of
 * record, and a block is appended to the device read last. The first line that does not fit ends
 * the reading with its number in `error`, and the devices read before it are dropped.
 */
#include "drvhost/HostConfig.h"

#include <charconv>
#include <cstdlib>
#include <sstream>

namespace DrvHost {

namespace {

// 1,048,576 bytes; the message for a bad block record states this limit too, so the two must
// change together.
constexpr std::int32_t kMaxBlockSize = 1 << 20;

std::vector<std::string> Fields(const std::string& line) {
    std::istringstream stream(line);
    std::vector<std::string> fields;
    for (std::string field; stream >> field;) {
        // An empty field still counts as a field, so a record keeps its fixed number of fields:
        // "device d c - - - 500" has seven.
        fields.push_back(field == "-" ? std::string() : field);
    }
    return fields;
}

template <typename T>
bool Number(const std::string& text, T& value) {
    // from_chars reports faults without throwing and stops at the first character it cannot use,
    // so "500ms" fails the test on `end`.
    const auto [end, fault] = std::from_chars(text.data(), text.data() + text.size(), value);
    return fault == std::errc() && end == text.data() + text.size();
}

// The password field, or the value of the variable a "$NAME" field names; nothing when that variable is not set.
std::optional<std::string> Password(const std::string& field) {
    if (field.empty() || field[0] != '$') {
        return field;
    }
    const char* value = std::getenv(field.c_str() + 1);
    if (value == nullptr) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::optional<std::vector<DeviceSetup>> ReadHostConfig(std::istream& text, std::string& error) {
    std::vector<DeviceSetup> devices;
    std::string line;
    for (int number = 1; std::getline(text, line); ++number) {
        const std::vector<std::string> f = Fields(line);
        // A first field of "-" is an empty string here, whose [0] is the null character, so that
        // line goes on to the unknown record fault.
        if (f.empty() || f[0][0] == '#') {
            continue;
        }
        const std::string where = "line " + std::to_string(number) + ": ";
        if (f[0] == "device") {
            DeviceSetup setup;
            if (f.size() != 7 || !Number(f[6], setup.device.cycleMs)) {
                error = where + "expected: device <name> <connection> <user> <password> <extended> <cycle ms>";
                return std::nullopt;
            }
            const std::optional<std::string> password = Password(f[4]);
            if (!password) {
                error = where + "the password variable " + f[4].substr(1) + " is not set";
                return std::nullopt;
            }
            // The cycle time was parsed into this same struct above; it is passed on here because
            // the assignment replaces every field.
            setup.device = {f[1], f[2], f[3], *password, f[5], setup.device.cycleMs};
            devices.push_back(std::move(setup));
        } else if (f[0] == "block") {
            // Built before the number of fields is checked, hence the guards against short lines.
            HostDrv::BlockConfig block{f.size() > 1 ? f[1] : "", f.size() > 2 ? f[2] : "", f.size() > 3 ? f[3] : "", 0,
                                       0};
            // The count is tested first, so f[4] and f[5] are touched only when they exist.
            if (f.size() != 6 || !Number(f[4], block.itemSize) || !Number(f[5], block.blockSize) ||
                block.blockSize < 0 || block.blockSize > kMaxBlockSize) {
                error = where + "expected: block <name> <address> <type> <item size> <block size up to 1 MiB>";
                return std::nullopt;
            }
            if (block.itemSize == 0 || block.blockSize == 0) {
                error = where + "block '" + block.name + "' has size 0: a block holds at least one byte";
                return std::nullopt;
            }
            // back() on an empty vector is undefined, so this test must stay ahead of the append.
            if (devices.empty()) {
                error = where + "a block needs a device above it";
                return std::nullopt;
            }
            devices.back().blocks.push_back(std::move(block));
        } else {
            error = where + "unknown record '" + f[0] + "'";
            return std::nullopt;
        }
    }
    return devices;
}

}  // namespace DrvHost
