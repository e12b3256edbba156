/*
 * Parks the engine's thread in a reader's match callback. Hold makes the reader before the writer,
 * then waits for the callback to report in; m_held carries that signal out and m_letGo carries the
 * release back, both under the listener's mutex.
 */
#include "HeldMatching.h"

#include <chrono>

namespace Varnix::dds::Testing {

HeldMatching::~HeldMatching() { LetGo(); }

bool HeldMatching::Hold(ISubscriber* subscriber, ITopic* readerTopic, IPublisher* publisher, ITopic* writerTopic) {
    DataReaderQos readerQos;
    readerQos.reliability.kind = RELIABLE_RELIABILITY_QOS;
    reader = subscriber->CreateDataReader(readerTopic, readerQos, &m_listener);
    if (reader == nullptr) {
        return false;
    }
    m_bringingUp = std::thread([this, publisher, writerTopic] {
        DataWriterQos writerQos;
        writerQos.reliability.kind = RELIABLE_RELIABILITY_QOS;
        writer = publisher->CreateDataWriter(writerTopic, writerQos);
    });
    return m_listener.WaitUntilHeld();
}

// Releases the callback before joining, as the writer's making may itself be stuck in it.
void HeldMatching::LetGo() {
    m_listener.LetGo();
    if (m_bringingUp.joinable()) {
        m_bringingUp.join();
    }
}

void HeldMatching::Listener::OnSubscriptionMatched(IDataReader*, const SubscriptionMatchedStatus&) {
    std::unique_lock lock(m_mutex);
    m_held = true;
    m_changed.notify_all();
    // The wait gives up the mutex, so LetGo can take it; m_letGo stays true, so later matches pass
    // straight through.
    m_changed.wait(lock, [&] { return m_letGo; });
}

bool HeldMatching::Listener::WaitUntilHeld() {
    std::unique_lock lock(m_mutex);
    return m_changed.wait_for(lock, std::chrono::seconds(10), [&] { return m_held; });
}

void HeldMatching::Listener::LetGo() {
    std::lock_guard lock(m_mutex);
    m_letGo = true;
    m_changed.notify_all();
}

}  // namespace Varnix::dds::Testing
