/*
 * Keeps the armed failures in a list under a mutex, with an atomic flag that spares calls the lock
 * while the list is empty.
 */
#include "net/TestHook.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

namespace Varnix::Platform::Net::TestHook {
namespace {

struct ArmedFailure {
    Operation operation;
    int socket;
    int error;
    int remaining;
};

std::mutex gMutex;
std::vector<ArmedFailure> gArmed;
std::atomic<bool> gAnyArmed{false};

}  // namespace

void FailNext(Operation operation, int error, int times, int socket) {
    if (times <= 0) {
        return;
    }
    std::lock_guard lock(gMutex);
    gArmed.push_back({operation, socket, error, times});
    gAnyArmed.store(true);
}

void Clear() {
    std::lock_guard lock(gMutex);
    gArmed.clear();
    gAnyArmed.store(false);
}

std::optional<int> TakeFailure(Operation operation, int socket) {
    // Relaxed is enough, as the flag only decides whether to look; the list itself is read under
    // the lock.
    if (!gAnyArmed.load(std::memory_order_relaxed)) {
        return std::nullopt;
    }
    std::lock_guard lock(gMutex);
    // The earliest armed match wins, so with two entries for one operation the first is used up
    // before the second starts.
    auto it = std::find_if(gArmed.begin(), gArmed.end(), [&](const ArmedFailure& armed) {
        return armed.operation == operation && (armed.socket == kAnySocket || armed.socket == socket);
    });
    if (it == gArmed.end()) {
        return std::nullopt;
    }
    int error = it->error;
    // The error is copied out beforehand because erasing the used-up entry invalidates the
    // iterator.
    if (--it->remaining == 0) {
        gArmed.erase(it);
        gAnyArmed.store(!gArmed.empty());
    }
    return error;
}

}  // namespace Varnix::Platform::Net::TestHook
