/*
 * Keeps the running members' values alike by passing each write on to the others under one mutex,
 * and holds the last member's values while none runs.
 */
#include "controller_sim/PairedStore.h"

#include <algorithm>

#include "controller_sim/Controller.h"

namespace Varnix::ControllerSim {

void PairedStore::Write(Controller& writer, const std::string& object, const std::string& attribute,
                        const StoredValue& value) {
    std::lock_guard lock(mMutex);
    writer.Store(object, attribute, value);
    for (Controller* member : mRunning) {
        if (member != &writer) {
            member->Store(object, attribute, value);
        }
    }
}

void PairedStore::Join(Controller& member) {
    std::lock_guard lock(mMutex);
    for (const auto& [key, value] : mRunning.empty() ? mLeft : mRunning.front()->Values()) {
        // Values the member already holds, such as the role stored before it joined, are not
        // overwritten.
        if (!member.Stored(key.first, key.second)) {
            member.Store(key.first, key.second, value);
        }
    }
    mRunning.push_back(&member);
}

void PairedStore::Leave(Controller& member) {
    std::lock_guard lock(mMutex);
    mRunning.erase(std::remove(mRunning.begin(), mRunning.end(), &member), mRunning.end());
    if (mRunning.empty()) {
        // The next member to join starts from these.
        mLeft = member.Values();
    }
}

}  // namespace Varnix::ControllerSim
