#pragma once

#include "ddsagent/CLISubStateCBProxy.h"
#include "ddsagent/SampleStamps.h"
#include "ddsagent/SubStateData.h"
#include "zvdds/Entities.h"

namespace Varnix::PF::Service {

// Takes the notices of one state topic, one per call, and hands each to the topic's state callbacks. Runs on
// the engine's thread of the reader; no exception leaves it.
class CLISubStateReaderListener : public Varnix::dds::IDataReaderListener {
public:
    // `clock`: the receive clock of the reader's participant, which counts the time every notice takes.
    CLISubStateReaderListener(CLISubStateCBProxy* proxy, ReceiveClockPtr clock)
        : m_proxy(proxy), m_clock(std::move(clock)) {}

    void OnDataAvailable(Varnix::dds::IDataReader* reader) override;
    void OnSubscriptionMatched(Varnix::dds::IDataReader* reader,
                               const Varnix::dds::SubscriptionMatchedStatus& status) override;

private:
    SubStateData m_sample;  // reused for every notice
    CLISubStateCBProxy* m_proxy;
    ReceiveClockPtr m_clock;
    CLISubStateCBProxy::Callbacks::Snapshot m_snapshot;
};

}  // namespace Varnix::PF::Service
