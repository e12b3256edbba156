#pragma once

#include <memory>
#include <string>

#include "common/ResultCode.h"
#include "ddsagent/CLISubStateCBProxy.h"
#include "ddsagent/CLISubStateReaderListener.h"
#include "zvdds/Entities.h"
#include "zvdds/TopicDataType.h"

namespace Varnix::PF::Service {

// The reader of one state topic on the participant of its controller: subscriber, topic, reader, listener and
// the proxy of the topic's state callbacks. The reader exists while the proxy holds a callback.
class CLISubStateAgent {
public:
    // The participant must outlive the agent; `clock` is its receive clock.
    CLISubStateAgent(Varnix::dds::IDomainParticipant* participant, ReceiveClockPtr clock)
        : m_participant(participant), m_clock(std::move(clock)) {}
    // Deletes the reader, the listener, the topic, the subscriber and the proxy, in this order.
    ~CLISubStateAgent();
    CLISubStateAgent(const CLISubStateAgent&) = delete;
    CLISubStateAgent& operator=(const CLISubStateAgent&) = delete;

    ResultCode Initial(const std::string& topic);
    // Registers the callback, making the reader when there is none (then `created` is set to false; with a
    // reader already there, to true).
    ResultCode CreateReader(const std::string& callbackName, SubStateCallback callback, bool* created);
    // Unregisters the callback; the last one takes the reader and the listener along.
    ResultCode DeleteReader(const std::string& callbackName);
    ResultCode RegisterCallback(const std::string& callbackName, SubStateCallback callback);
    // The proxy's answer; the reader stays, also when this was its last callback.
    ResultCode UnRegisterCallback(const std::string& callbackName);
    bool HasNoCallback() const { return !m_proxy || m_proxy->Empty(); }

private:
    Varnix::dds::IDomainParticipant* m_participant;
    ReceiveClockPtr m_clock;
    Varnix::dds::TypeSupport m_type;
    Varnix::dds::ISubscriber* m_subscriber = nullptr;
    Varnix::dds::ITopic* m_topic = nullptr;
    Varnix::dds::IDataReader* m_reader = nullptr;
    std::unique_ptr<CLISubStateReaderListener> m_listener;
    std::unique_ptr<CLISubStateCBProxy> m_proxy;
};

}  // namespace Varnix::PF::Service
