/*
 * Receives the DDS events of the state reader, takes an arrived sample and passes it to the proxy
 * for the registered callbacks. The sample and the snapshot are members reused from call to call,
 * so OnDataAvailable must not run twice at once on one listener.
 */
#include "ddsagent/CLISubStateReaderListener.h"

#include <exception>

#include "common/LogStatement.h"
#include "MatchedLog.h"

namespace Varnix::PF::Service {
namespace {

#define ZV_FN_DATA "Varnix::PF::Service::CLISubStateReaderListener::OnDataAvailable"
#define ZV_FN_MATCHED "Varnix::PF::Service::CLISubStateReaderListener::OnSubscriptionMatched"

}  // namespace

void CLISubStateReaderListener::OnDataAvailable(Varnix::dds::IDataReader* reader) {
    // Lives to the end of the function, so the early return and the exceptions are covered too.
    const ReceiveClock::Handling handling(*m_clock);
    // Nothing thrown here may reach the DDS thread that called the listener; the notice is logged
    // and dropped instead.
    try {
        Varnix::dds::SampleInfo info;
        if (reader->take_next_sample(&m_sample, &info) != 0) {
            return;
        }
        m_proxy->Deliver(m_sample, m_snapshot);
    } catch (const std::exception& error) {
        ZV_LOG(Error, ZV_FN_DATA, "Notice dropped: ", std::string(error.what()));
    } catch (...) {
        ZV_LOG(Error, ZV_FN_DATA, "Notice dropped: unknown exception", "");
    }
}

void CLISubStateReaderListener::OnSubscriptionMatched(Varnix::dds::IDataReader* reader,
                                                      const Varnix::dds::SubscriptionMatchedStatus& status) {
    ZV_LOG_SUBSCRIPTION_MATCHED(ZV_FN_MATCHED, reader, status);
}

}  // namespace Varnix::PF::Service
