/*
 * Keeps the host's state and gives tests access to it: they add devices and blocks, read snapshots
 * and recorded calls, and wait for a plug-in's progress. Everything lives in one HostState behind
 * one mutex. Each recorded call raises a generation counter and wakes waiters, which is what
 * WaitUntil builds on. A device owns its blocks, while the host keeps a second, non-owning index
 * from block handle to block, so adding and removing must keep both in step.
 */
#include "hostdrv/HostRecorder.h"

#include <algorithm>

#include "HostState.h"

namespace HostDrv {

namespace {

template <typename T>
void PushBounded(std::deque<T>& queue, T value) {
    // Entries are added one at a time, so testing for equality is enough to hold the limit; the
    // oldest entry makes room.
    if (queue.size() == kMaxRecorded) {
        queue.pop_front();
    }
    queue.push_back(std::move(value));
}

// The info record points into the strings of the device's own config. Call it only after the
// config is in its final place, and don't change those strings afterwards, or the pointers dangle.
void Fill(DrvDevice& device) {
    const DeviceConfig& c = device.config;
    device.info = {c.name.c_str(),     c.connParam.c_str(), c.user.c_str(),
                   c.password.c_str(), c.extParam.c_str(),  c.cycleMs};
}

}  // namespace

HostState& HostState::Instance() {
    static HostState state;
    return state;
}

DrvDevice* HostState::FindDevice(DrvDeviceHandle handle) {
    // The handle serves only as a lookup key and is not dereferenced, so null or a removed
    // device's handle can be passed in.
    const auto found = devices.find(handle);
    return found == devices.end() ? nullptr : found->second.get();
}

DrvDataBlock* HostState::FindBlock(DrvBlockHandle handle) {
    const auto found = blocks.find(handle);
    return found == blocks.end() ? nullptr : found->second;
}

void HostState::RecordLocked(HostCall call) {
    // Counted even while recording is off, so WaitUntil keeps working then. The caller must hold
    // the host's mutex.
    ++generation;
    if (recording) {
        PushBounded(calls, std::move(call));
    }
    changed.notify_all();
}

DrvDeviceHandle AddDevice(const DeviceConfig& config) {
    auto device = std::make_unique<DrvDevice>();
    device->config = config;
    Fill(*device);
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    DrvDeviceHandle handle = device.get();
    host.devices.emplace(handle, std::move(device));
    return handle;
}

DrvBlockHandle AddBlock(DrvDeviceHandle deviceHandle, const BlockConfig& config) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    DrvDevice* device = host.FindDevice(deviceHandle);
    if (device == nullptr) {
        return nullptr;
    }
    auto block = std::make_unique<DrvDataBlock>();
    block->config = config;
    // The pointers must come from the block's own copy, since the caller's `config` may be gone
    // after this call.
    const BlockConfig& c = block->config;
    block->info = {c.name.c_str(), c.address.c_str(), c.type.c_str(), c.itemSize, c.blockSize};
    block->device = deviceHandle;
    // A negative block size gives an empty block instead of a huge allocation.
    block->state.data.assign(static_cast<std::size_t>(std::max(c.blockSize, 0)), 0);
    DrvBlockHandle handle = block.get();
    host.blocks.emplace(handle, handle);
    device->blocks.emplace(handle, std::move(block));
    return handle;
}

void RemoveDevice(DrvDeviceHandle handle) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    DrvDevice* device = host.FindDevice(handle);
    if (device == nullptr) {
        return;
    }
    // The index entries go first: erasing the device destroys its blocks, and this loop still
    // reads their handles from it.
    for (const auto& entry : device->blocks) {
        host.blocks.erase(entry.first);
    }
    host.devices.erase(handle);
}

void Reset() {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.blocks.clear();
    host.devices.clear();
    host.calls.clear();
    host.logLines.clear();
    host.activeHost = true;
    host.recording = true;
    host.logThreshold = 0;
}

void SetActiveHost(bool active) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.activeHost = active;
}

// Returns a copy made under the lock, so the caller can examine it while the plug-in goes on
// reporting.
std::optional<DeviceState> Device(DrvDeviceHandle handle) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    const DrvDevice* device = host.FindDevice(handle);
    return device == nullptr ? std::nullopt : std::optional(device->state);
}

std::optional<BlockState> Block(DrvBlockHandle handle) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    const DrvDataBlock* block = host.FindBlock(handle);
    return block == nullptr ? std::nullopt : std::optional(block->state);
}

std::vector<HostCall> Calls() {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    return {host.calls.begin(), host.calls.end()};
}

// Drops the recorded log lines as well as the calls.
void ClearCalls() {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.calls.clear();
    host.logLines.clear();
}

void SetRecording(bool enabled) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.recording = enabled;
}

void SetLogThreshold(std::int32_t level) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.logThreshold = level;
}

std::vector<LogLine> LogLines() {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    return {host.logLines.begin(), host.logLines.end()};
}

std::vector<LogLine> TakeLogLines() {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    std::vector<LogLine> lines(std::make_move_iterator(host.logLines.begin()),
                               std::make_move_iterator(host.logLines.end()));
    host.logLines.clear();
    return lines;
}

bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout) {
    HostState& host = HostState::Instance();
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        std::uint64_t seen = 0;
        {
            std::lock_guard lock(host.mutex);
            // Noted before `ready` runs: a call arriving during or after the test changes the
            // generation, so the wait below returns at once and the test is repeated instead of
            // missing it.
            seen = host.generation;
        }
        // Runs without the lock, so `ready` may itself use the host functions. It is tested at
        // least once, even with a timeout of 0.
        if (ready()) {
            return true;
        }
        std::unique_lock lock(host.mutex);
        if (!host.changed.wait_until(lock, deadline, [&] { return host.generation != seen; })) {
            return false;
        }
    }
}

void Record(HostCall call) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    host.RecordLocked(std::move(call));
}

bool LogEnabled(std::int32_t level) { return level >= HostState::Instance().logThreshold.load(); }

void RecordLog(LogLine line) {
    HostState& host = HostState::Instance();
    std::lock_guard lock(host.mutex);
    if (host.recording) {
        // Stores a copy, because the call recorded below takes the text by move. A log line thus
        // appears in both lists, and its call wakes waiters too.
        PushBounded(host.logLines, line);
    }
    host.RecordLocked(Call("CWYXLog::NewLogMessage", nullptr, nullptr, line.level, std::move(line.text)));
}

}  // namespace HostDrv
