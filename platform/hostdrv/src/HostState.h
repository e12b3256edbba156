// The host stand-in's devices, blocks and recordings, shared by the host functions and the test face.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "hostdrv/HostRecorder.h"

struct DrvDataBlock {
    HostDrv::BlockConfig config;
    DrvDataBlockInfo info{};
    DrvDeviceHandle device = nullptr;
    HostDrv::BlockState state;
};

struct DrvDevice {
    HostDrv::DeviceConfig config;
    DrvDeviceInfo info{};
    void* userData[kDrvUserDataSlots] = {};
    HostDrv::DeviceState state;
    std::map<DrvBlockHandle, std::unique_ptr<DrvDataBlock>> blocks;
};

namespace HostDrv {

struct HostState {
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;  // counts recorded calls, also while recording is off
    std::map<DrvDeviceHandle, std::unique_ptr<DrvDevice>> devices;
    std::map<DrvBlockHandle, DrvDataBlock*> blocks;
    bool activeHost = true;
    bool recording = true;
    std::atomic<std::int32_t> logThreshold{0};  // read without the lock by every log statement
    std::deque<HostCall> calls;
    std::deque<LogLine> logLines;

    static HostState& Instance();

    // Under the lock: the live device or block, or null.
    DrvDevice* FindDevice(DrvDeviceHandle handle);
    DrvDataBlock* FindBlock(DrvBlockHandle handle);
    // Under the lock: records the call (when recording) and wakes the waiters.
    void RecordLocked(HostCall call);
};

}  // namespace HostDrv
