/*
 * Sends block statuses to the host and records the matching state under the same lock.
 */
#include "BlockShown.h"

void BlockShown::ShowStatus(DrvDeviceHandle device, DrvBlockHandle block, std::int32_t status) const {
    std::lock_guard lock(m_shown->mutex);
    Drv_UpdateBlockStatus(device, block, status);
    // From here a Change from kGood or kStopped fails, leaving this status in place.
    m_shown->state = kOther;
}

bool BlockShown::Change(DrvDeviceHandle device, DrvBlockHandle block, State from, State to) const {
    std::lock_guard lock(m_shown->mutex);
    if (m_shown->state != from) {
        return false;
    }
    Drv_UpdateBlockStatus(device, block, to == kStopped ? Mardel::kBlockPlcStopped : Mardel::kBlockGood);
    m_shown->state = to;
    return true;
}
