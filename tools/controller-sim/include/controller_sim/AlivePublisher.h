// The controller's alive flag ("ServerSessionContainer"."PLCAliveFlag"): every period, while it runs, one sample
// with the flag toggled on each live subscription of it. Clients watch the flag to notice a controller that has
// stopped although its link still holds; tests and the program pause and resume it to play one.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Varnix::ControllerSim {

class Controller;
class DdsPublisher;
class ListSample;
struct SubscriptionObject;

// Whether the subscription holds the alive flag, whose samples are the alive publisher's alone.
bool SubscribesAliveFlag(const SubscriptionObject& subscription);

class AlivePublisher {
public:
    // Starts publishing at once; both must outlive the publisher.
    AlivePublisher(Controller& controller, DdsPublisher& dds, std::chrono::milliseconds period);
    ~AlivePublisher();
    AlivePublisher(const AlivePublisher&) = delete;
    AlivePublisher& operator=(const AlivePublisher&) = delete;

    // No sample is published after Pause has returned, until Resume.
    void Pause();
    void Resume();
    bool Publishing() const;
    // Samples published so far.
    std::uint64_t Published() const;

private:
    void Run();
    void PublishOnce();

    Controller& mController;
    DdsPublisher& mDds;
    const std::chrono::milliseconds mPeriod;

    mutable std::mutex mMutex;
    std::condition_variable mWake;
    bool mStopping = false;
    bool mPaused = false;
    std::int32_t mFlag = 0;
    std::uint64_t mPublished = 0;
    std::map<std::string, std::unique_ptr<ListSample>> mSamples;  // by topic
    std::thread mThread;
};

}  // namespace Varnix::ControllerSim
