// The DDS side in a process whose clients make participants of their own: a side that started before the process's
// first making starts again after it (a restart), while one whose first start comes after it refuses and says why, as
// the clients of the process would reach it without its transport.
#include <gtest/gtest.h>

#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "controller_sim/DdsPublisher.h"
#include "testsupport/Listeners.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/Transport.h"

namespace Varnix::ControllerSim {
namespace {

// Starts a side, stopped at once; the reason when it did not start.
std::string StartSide() {
    DdsConfig config;
    config.port = 0;
    std::string error;
    return DdsPublisher::Start(config, error) != nullptr ? std::string() : error;
}

// A client's participant, of a controller that is not there, made while the side is started as `sideFirst` says: first
// and again after the making, or only after it. What went otherwise; empty when all went as told.
std::string StartAroundAMaking(bool sideFirst) {
    if (sideFirst) {
        if (const std::string error = StartSide(); !error.empty()) {
            return "the first start failed: " + error;
        }
    }
    auto transport = std::make_shared<rtps::TCPTransportConfig>();
    transport->name = "EarlyClient";
    transport->host = "127.0.0.1";
    transport->port = Testing::ReusablePort();
    rtps::TransportStack::GetInstance()->AddConfig(transport);
    dds::DomainParticipantQos qos;
    qos.name = transport->name;
    qos.discovery.initialPeers.push_back({rtps::kLocatorKindTcpV4, transport->name});
    dds::IDomainParticipant* client = dds::DomainParticipantFactory::GetInstance()->CreateParticipant(0, qos, nullptr);
    if (client == nullptr) {
        return "the client's participant was not made";
    }
    const std::string error = StartSide();
    dds::DomainParticipantFactory::GetInstance()->DeleteParticipant(client);
    if (sideFirst) {
        return error.empty() ? std::string() : "the restart failed: " + error;
    }
    constexpr const char* kReason =
        "DDS samples within this process would not go through the transports: the process began making a participant "
        "before the simulator first started";
    return error == kReason ? std::string() : "the side started, or failed otherwise: " + error;
}

class DdsSide : public ::testing::TestWithParam<bool> {};

// In a process of its own, whose first making of a participant is the client's or the side's.
TEST_P(DdsSide, StartsAgainOnlyIfItStartedBeforeTheProcessMadeAParticipant) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string fault = StartAroundAMaking(GetParam());
            std::cerr << fault;
            std::exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Starts, DdsSide, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
    return info.param ? "BeforeTheClient" : "AfterTheClient";
});

}  // namespace
}  // namespace Varnix::ControllerSim
