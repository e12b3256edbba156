// What the plug-in shows the host of one data block: its status and the controller's values written into it.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

#include "HostStatus.h"
#include "hostdrv/DriverCommon.h"

// The one owner of what the host shows of a block: one of the controller's values (good), "PLC stopped", or another
// status (pending, unreadable, refused). Every status the plug-in reports for a block and every value it writes into
// one goes through here, under the block's own lock, so that what the plug-in holds of the block and what the host
// shows never part, whatever the order of a delivery on the library's thread and a timer pass. The copies of an item
// in the main and the backup map share it: they are of the same block.
class BlockShown {
public:
    enum State : std::uint8_t { kOther, kGood, kStopped };

    // Shows a status other than a value's or "PLC stopped": pending, unreadable or refused.
    void ShowStatus(DrvDeviceHandle device, DrvBlockHandle block, std::int32_t status) const;
    // A value of the controller for the block. `cpuStopped`, asked while the block is held, tells whether the CPU in
    // charge is stopped: then the value is not taken and the block shows "PLC stopped". Otherwise `write` hands the
    // value to the host, and a block that showed "PLC stopped" is shown good with it. Answers what the block shows.
    template <typename CpuStopped, typename Write>
    State ShowValue(DrvDeviceHandle device, DrvBlockHandle block, CpuStopped&& cpuStopped, Write&& write) const;
    // Shows the block `to` (good or "PLC stopped") where it showed `from`, keeping its value; false, changing nothing,
    // where it showed something else.
    bool Change(DrvDeviceHandle device, DrvBlockHandle block, State from, State to) const;

private:
    struct Shown {
        std::mutex mutex;
        State state = kOther;
    };

    std::shared_ptr<Shown> m_shown = std::make_shared<Shown>();
};

template <typename CpuStopped, typename Write>
BlockShown::State BlockShown::ShowValue(DrvDeviceHandle device, DrvBlockHandle block, CpuStopped&& cpuStopped,
                                        Write&& write) const {
    std::lock_guard lock(m_shown->mutex);
    if (std::forward<CpuStopped>(cpuStopped)()) {
        Drv_UpdateBlockStatus(device, block, Mardel::kBlockPlcStopped);
        m_shown->state = kStopped;
        return kStopped;
    }
    std::forward<Write>(write)();
    if (std::exchange(m_shown->state, kGood) == kStopped) {
        Drv_UpdateBlockStatus(device, block, Mardel::kBlockGood);
    }
    return kGood;
}
