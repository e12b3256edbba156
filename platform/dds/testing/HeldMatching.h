// The engine of a participant held inside a matching walk until the test lets it go.
#pragma once

#include <condition_variable>
#include <mutex>
#include <thread>

#include "zvdds/Entities.h"

namespace Varnix::dds::Testing {

// A reader whose listener keeps the engine's thread in its first match, and a writer that the reader matches. While
// the engine is held, its walk keeps the reader's participant's list of readers locked: a reader made or deleted on
// that participant waits for the engine meanwhile, as it does while the engine sends to a peer that reads nothing.
class HeldMatching {
public:
    HeldMatching() = default;
    ~HeldMatching();  // lets go
    HeldMatching(const HeldMatching&) = delete;
    HeldMatching& operator=(const HeldMatching&) = delete;

    // Makes the reader of `readerTopic` and, on a thread of its own, the writer of `writerTopic` (the matching may run
    // on the thread that makes the writer, so this one stays free to let go); true once the engine is held.
    bool Hold(ISubscriber* subscriber, ITopic* readerTopic, IPublisher* publisher, ITopic* writerTopic);
    void LetGo();

    IDataReader* reader = nullptr;
    IDataWriter* writer = nullptr;  // once let go

private:
    class Listener : public IDataReaderListener {
    public:
        void OnSubscriptionMatched(IDataReader*, const SubscriptionMatchedStatus&) override;
        bool WaitUntilHeld();
        void LetGo();

    private:
        std::mutex m_mutex;
        std::condition_variable m_changed;
        bool m_held = false;
        bool m_letGo = false;
    };

    Listener m_listener;
    std::thread m_bringingUp;
};

}  // namespace Varnix::dds::Testing
