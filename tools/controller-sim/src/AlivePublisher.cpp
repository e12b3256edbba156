/*
 * Flips a flag on a thread of its own, once a period, and publishes it on the topic of each
 * subscription that names the flag. The thread starts in the constructor and ends in the
 * destructor, so the controller and the DDS side must outlive the object. A single mutex covers
 * the pause state, the count and the round of publishing; the thread gives it up just while it
 * waits for the next period.
 */
#include "controller_sim/AlivePublisher.h"

#include <algorithm>
#include <vector>

#include "controller_sim/Controller.h"
#include "controller_sim/DdsPublisher.h"
#include "controller_sim/ListSample.h"

namespace Varnix::ControllerSim {
namespace {

constexpr const char* kAliveFlag = "ServerSessionContainer.PLCAliveFlag";
// The flag's type as the controller announces it for a value it holds none of.
constexpr const char* kFlagType = "int32_t";
constexpr std::uint32_t kSampleVersion = 11;

}  // namespace

bool SubscribesAliveFlag(const SubscriptionObject& subscription) {
    const std::vector<std::string> names = SubscriptionNames(subscription);
    return std::find(names.begin(), names.end(), kAliveFlag) != names.end();
}

AlivePublisher::AlivePublisher(Controller& controller, DdsPublisher& dds, std::chrono::milliseconds period)
    : mController(controller), mDds(dds), mPeriod(period) {
    mThread = std::thread(&AlivePublisher::Run, this);
}

AlivePublisher::~AlivePublisher() {
    {
        std::lock_guard lock(mMutex);
        mStopping = true;
    }
    mWake.notify_all();
    mThread.join();
}

void AlivePublisher::Pause() {
    std::lock_guard lock(mMutex);
    mPaused = true;
}

void AlivePublisher::Resume() {
    {
        std::lock_guard lock(mMutex);
        mPaused = false;
    }
    mWake.notify_all();
}

bool AlivePublisher::Publishing() const {
    std::lock_guard lock(mMutex);
    return !mPaused;
}

std::uint64_t AlivePublisher::Published() const {
    std::lock_guard lock(mMutex);
    return mPublished;
}

void AlivePublisher::Run() {
    std::unique_lock lock(mMutex);
    while (!mStopping) {
        if (!mPaused) {
            PublishOnce();
        }
        mWake.wait_for(lock, mPeriod, [&] { return mStopping; });
    }
}

// Runs under the publisher's mutex, so that Pause returns only once no sample is on its way.
void AlivePublisher::PublishOnce() {
    // Turns 0 into 1 and 1 into 0, once a round, so that the subscribers of one round get the same
    // value.
    mFlag ^= 1;
    std::map<std::string, std::unique_ptr<ListSample>> live;
    for (const auto& [topic, subscription] : mController.Subscriptions()) {
        if (!SubscribesAliveFlag(subscription)) {
            continue;
        }
        // A topic keeps its sample object from round to round. Those still subscribed move into
        // the new map, and what stays behind in the old one goes with it at the end of the round.
        auto found = mSamples.find(topic);
        std::unique_ptr<ListSample> sample;
        if (found != mSamples.end()) {
            sample = std::move(found->second);
        } else {
            sample = std::make_unique<ListSample>(topic, PF::DDSAgent::DynMemberList{{kAliveFlag, kFlagType, 0}},
                                                  kSampleVersion);
        }
        const std::vector<std::uint8_t> body = sample->Encode({&mFlag});
        if (!body.empty() && mDds.PublishValue(topic, body)) {
            ++mPublished;
        }
        live.emplace(topic, std::move(sample));
    }
    mSamples = std::move(live);
}

}  // namespace Varnix::ControllerSim
