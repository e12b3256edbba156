// The test face of the host framework stand-in: tests and test hosts create devices and data blocks, let a
// plug-in work on them, and read back what it did. Every call of the host functions is recorded in order.
// Thread-safe; the plug-in may call the host from any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "hostdrv/DriverCommon.h"

namespace HostDrv {

struct DeviceConfig {
    std::string name;
    std::string connParam;
    std::string user;
    std::string password;
    std::string extParam;
    std::int32_t cycleMs = 0;
};

struct BlockConfig {
    std::string name;
    std::string address;
    std::string type;
    std::uint16_t itemSize = 0;
    std::int32_t blockSize = 0;
};

// One call of a host function, as the plug-in made it.
struct HostCall {
    std::string function;  // "Drv_UpdateBlockStatus", "CWYXLog::SetLogFileNameThread", ...
    DrvDeviceHandle device = nullptr;
    DrvBlockHandle block = nullptr;
    std::int64_t value = 0;  // the status, slot, byte count or size the call passed
    std::string text;        // the text the call passed, where it passed one
};

inline HostCall Call(std::string function, DrvDeviceHandle device = nullptr, DrvBlockHandle block = nullptr,
                     std::int64_t value = 0, std::string text = {}) {
    return {std::move(function), device, block, value, std::move(text)};
}

struct DeviceState {
    std::int32_t status = -1;  // last reported status; -1 before any report
    std::uint64_t statusReports = 0;
    std::uint64_t updateMarks = 0;
    std::string runtimeInfo;
};

struct BlockState {
    std::vector<std::uint8_t> data;  // the block's bytes, zero until written
    std::int32_t status = -1;        // last reported status; -1 before any report
    std::uint64_t dataUpdates = 0;
    std::uint64_t statusReports = 0;
};

struct LogLine {
    std::int32_t level = 0;
    std::int32_t code = 0;
    std::int32_t line = 0;
    std::string function;
    std::string text;
};

DrvDeviceHandle AddDevice(const DeviceConfig& config);
// Null for an unknown device.
DrvBlockHandle AddBlock(DrvDeviceHandle device, const BlockConfig& config);
// Forgets the device and its blocks; their handles become unknown to the host functions.
void RemoveDevice(DrvDeviceHandle device);
// Forgets every device, every recorded call and log line, and restores the defaults below.
void Reset();

// What Drv_IsActiveHost answers; true at start.
void SetActiveHost(bool active);

std::optional<DeviceState> Device(DrvDeviceHandle device);
std::optional<BlockState> Block(DrvBlockHandle block);

// The recorded calls, oldest first; at most the last kMaxRecorded are kept.
inline constexpr std::size_t kMaxRecorded = 200000;
std::vector<HostCall> Calls();
void ClearCalls();
// Switches the recording of calls and log lines; on at start. Device and block states are kept either way.
void SetRecording(bool enabled);
// Log lines below `level` are neither recorded nor written; 0 at start.
void SetLogThreshold(std::int32_t level);
std::vector<LogLine> LogLines();
// The recorded log lines, which are then forgotten.
std::vector<LogLine> TakeLogLines();

// Waits until `ready` answers true, testing it again after every host call; false when `timeout` passed first.
bool WaitUntil(const std::function<bool()>& ready, std::chrono::milliseconds timeout);

// Used by the host's other libraries to record their calls.
void Record(HostCall call);
bool LogEnabled(std::int32_t level);
void RecordLog(LogLine line);

}  // namespace HostDrv
