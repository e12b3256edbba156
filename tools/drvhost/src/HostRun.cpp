/*
 * Ties the requested writes to blocks, starts the plug-in, adds the devices, and then loops until
 * everything awaited has arrived or the deadline passes. A pass calls the device timers if they
 * are due, prints log lines and changed blocks, handles the writes, and waits for a new value or
 * the next timer. Progress lives in the Block and Write records, and their counts and flags decide
 * when the run is done. Each Write points into the vector of blocks, which must not grow once the
 * writes are tied to it. The devices are deleted whether the loop succeeded or not.
 */
#include "drvhost/HostRun.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace DrvHost {

namespace {

struct Block {
    std::string label;  // device/block
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle handle = nullptr;
    bool text = false;     // a string block
    bool refused = false;  // the plug-in refused it: no value is awaited
    // The host's update count when the block was last printed; a differing count means a new
    // value, and RunOptions::updates is measured against it.
    std::uint64_t seen = 0;
};

struct Write {
    WriteOrder order;
    // Points into RunHost's vector of blocks.
    Block* block = nullptr;
    bool sent = false;
    bool readBack = false;
};

int HexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    // Setting bit 0x20 turns upper case into lower case: 'B' (0x42) becomes 'b' (0x62), which
    // gives 1 + 10 = 11. Anything that is no hex digit gives -1.
    c = static_cast<char>(c | 0x20);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

std::string Shown(const std::vector<std::uint8_t>& data, bool text) {
    constexpr std::size_t kShown = 32;
    std::string shown;
    if (text) {
        // Text ends at its first zero byte, or at the end of the data when there is none.
        const auto end = std::find(data.begin(), data.end(), 0);
        shown.assign(data.begin(), end);
        return "\"" + shown.substr(0, 4 * kShown) + "\"";
    }
    // Room for a blank, two digits and the terminating null.
    char hex[4];
    for (std::size_t i = 0; i < data.size() && i < kShown; ++i) {
        std::snprintf(hex, sizeof hex, i == 0 ? "%02X" : " %02X", data[i]);
        shown += hex;
    }
    return data.size() > kShown ? shown + " ..." : shown;
}

void PrintLog(int level, std::ostream& out) {
    for (const HostDrv::LogLine& line : HostDrv::TakeLogLines()) {
        if (line.level >= level) {
            out << "log " << line.level << " " << line.function << ": " << line.text << "\n";
        }
    }
}

// Prints the blocks that changed since the last call.
void PrintUpdates(std::vector<Block>& blocks, std::ostream& out) {
    for (Block& block : blocks) {
        const auto state = HostDrv::Block(block.handle);
        // Only the count is compared, so updates that came between two calls share one line: a
        // count that went from 3 to 5 prints once and leaves `seen` at 5.
        if (state && state->dataUpdates != block.seen) {
            block.seen = state->dataUpdates;
            out << "block " << block.label << " <- " << Shown(state->data, block.text) << "\n";
        }
    }
}

// The blocks of the host file, in its order, before the plug-in is told of them.
std::vector<Block> BlocksOf(const std::vector<DeviceSetup>& setups) {
    std::vector<Block> blocks;
    for (const DeviceSetup& setup : setups) {
        for (const HostDrv::BlockConfig& config : setup.blocks) {
            // The handles stay null until AddDevices fills them in.
            blocks.push_back({setup.device.name + "/" + config.name, nullptr, nullptr, config.type == "0"});
        }
    }
    return blocks;
}

// Adds the devices and their blocks to the host and tells the plug-in of them; `blocks` are those of BlocksOf.
std::vector<DrvDeviceHandle> AddDevices(const PluginEntries& plugin, const std::vector<DeviceSetup>& setups,
                                        std::vector<Block>& blocks, std::ostream& out) {
    std::vector<DrvDeviceHandle> devices;
    // Moves in step with the nested loops below, which relies on BlocksOf having made one entry
    // per configured block in the same order.
    auto block = blocks.begin();
    for (const DeviceSetup& setup : setups) {
        DrvDeviceHandle device = HostDrv::AddDevice(setup.device);
        devices.push_back(device);
        plugin.OnDeviceAdd(device);
        for (const HostDrv::BlockConfig& config : setup.blocks) {
            block->device = device;
            block->handle = HostDrv::AddBlock(device, config);
            // A result other than 0 is a refusal. The entry stays in the list, so the positions
            // still match, but the run does not wait for its value.
            block->refused = plugin.OnDataBlockAdd(device, block->handle) != 0;
            if (block->refused) {
                out << "block " << block->label << ": refused\n";
            }
            ++block;
        }
    }
    return devices;
}

// The wait condition of RunHost's loop. It leaves `seen` alone, so that PrintUpdates still finds
// the change and prints it.
bool AnyNewValue(const std::vector<Block>& blocks) {
    return std::any_of(blocks.begin(), blocks.end(), [](const Block& block) {
        const auto state = HostDrv::Block(block.handle);
        return state && state->dataUpdates != block.seen;
    });
}

void SendAndCheckWrites(const PluginEntries& plugin, std::vector<Write>& writes, std::ostream& out) {
    for (Write& write : writes) {
        const auto state = HostDrv::Block(write.block->handle);
        // Without a first value the write is put off to a later pass.
        if (!state || state->dataUpdates == 0) {
            continue;
        }
        const auto& bytes = write.order.bytes;
        if (!write.sent) {
            // Set whatever the plug-in answers, so a write is sent once; the result is only
            // printed, and success depends on the read back.
            write.sent = true;
            const std::int32_t result = plugin.OnWriteCmd(write.block->device, write.block->handle, 0, 0,
                                                          reinterpret_cast<const char*>(bytes.data()),
                                                          static_cast<std::int32_t>(8 * bytes.size()));
            // The read back is looked for from the pass after the sending. The block may be longer
            // than the write, as only its leading bytes are compared.
            out << "write " << write.block->label << " = " << Shown(bytes, false) << ": result " << result << "\n";
        } else if (!write.readBack && state->data.size() >= bytes.size() &&
                   std::equal(bytes.begin(), bytes.end(), state->data.begin())) {
            write.readBack = true;
            out << "write " << write.block->label << " read back\n";
        }
    }
}

}  // namespace

std::optional<WriteOrder> ParseWriteOrder(const std::string& text) {
    const std::size_t slash = text.find('/');
    // The search starts at the slash, so a device name may contain '=': "a=b/c=01FF" is device
    // "a=b", block "c" and the bytes 01 FF.
    const std::size_t equals = text.find('=', slash == std::string::npos ? 0 : slash);
    if (slash == std::string::npos || equals == std::string::npos || slash == 0 || equals == slash + 1) {
        return std::nullopt;
    }
    WriteOrder order{text.substr(0, slash), text.substr(slash + 1, equals - slash - 1), {}};
    const std::string hex = text.substr(equals + 1);
    // Two digits make a byte, so 1024 digits allow 512 bytes.
    if (hex.empty() || hex.size() % 2 != 0 || hex.size() > 1024) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]);
        const int low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        order.bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return order;
}

bool RunHost(const PluginEntries& plugin, const std::vector<DeviceSetup>& setups, const RunOptions& options,
             std::ostream& out) {
    std::vector<Block> blocks = BlocksOf(setups);
    std::vector<Write> writes;
    // Done before Begin, so that an unknown block can end the run with nothing to undo.
    for (const WriteOrder& order : options.writes) {
        const std::string label = order.device + "/" + order.block;
        const auto block = std::find_if(blocks.begin(), blocks.end(), [&](const Block& b) { return b.label == label; });
        if (block == blocks.end()) {
            out << "write " << label << ": no such block\n";
            return false;
        }
        writes.push_back({order, &*block});
    }
    plugin.Begin();
    plugin.Initialize();
    const std::vector<DrvDeviceHandle> devices = AddDevices(plugin, setups, blocks, out);

    const auto period = std::chrono::milliseconds(options.timerMs);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.seconds);
    // Due at once, so the first pass already calls the device timers.
    auto nextTimer = std::chrono::steady_clock::now();
    bool done = false;
    while (!done && std::chrono::steady_clock::now() < deadline) {
        if (std::chrono::steady_clock::now() >= nextTimer) {
            for (DrvDeviceHandle device : devices) {
                plugin.OnDeviceTimer(device);
            }
            // Counted from the due time, not from now, to keep the rhythm. With a 200 ms period, a
            // call due at 200 but made at 650 leaves 400 and 600 overdue, and the next two passes
            // make those calls without waiting.
            nextTimer += period;
        }
        PrintLog(options.logLevel, out);
        // Comes before the writes, so a block's first value is printed ahead of the write that it
        // releases.
        PrintUpdates(blocks, out);
        SendAndCheckWrites(plugin, writes, out);
        out.flush();
        // A refused block counts as finished, but a write to it must still be read back. With no
        // blocks and no writes, the run is done after one pass.
        done = std::all_of(blocks.begin(), blocks.end(),
                           [&](const Block& b) {
                               return b.refused || b.seen >= static_cast<std::uint64_t>(options.updates);
                           }) &&
               std::all_of(writes.begin(), writes.end(), [](const Write& w) { return w.readBack; });
        if (!done) {
            // The timer may be overdue by now, so the remaining time is held at zero or above
            // before it is cut to whole milliseconds.
            HostDrv::WaitUntil(
                [&] { return AnyNewValue(blocks); },
                std::chrono::duration_cast<std::chrono::milliseconds>(std::max(
                    nextTimer - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
        }
    }
    for (const Block& block : blocks) {
        // Names only blocks without any value; one that got fewer than `updates` shows just in the
        // final result.
        if (!block.refused && block.seen == 0) {
            out << "block " << block.label << ": no value arrived\n";
        }
    }
    for (const Write& write : writes) {
        if (!write.readBack) {
            out << "write " << write.block->label << ": not read back\n";
        }
    }
    for (DrvDeviceHandle device : devices) {
        // The plug-in is told first, while the host still has the device behind the handle.
        plugin.OnDeviceDelete(device);
        HostDrv::RemoveDevice(device);
    }
    plugin.UnInitialize();
    // Once more after UnInitialize, to print what was logged while shutting down.
    PrintLog(options.logLevel, out);
    out << (done ? "drvhost: done\n" : "drvhost: failed\n");
    return done;
}

}  // namespace DrvHost
