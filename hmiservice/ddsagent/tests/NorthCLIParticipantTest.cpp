/*
 * Checks how a participant joins a controller by address and what it leaves behind. Initial
 * registers a TCP transport named "North" plus the address, and the engine then finds it by that
 * name; destroying the participant withdraws it, unless another participant of the same address
 * still uses it. The registry and the participant factory are shared by the whole process, so each
 * test cleans up and the sharing tests have ports of their own. The listener is called directly,
 * without an engine participant, and judged by its log lines.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "common/ResultCode.h"
#include "testsupport/LogCapture.h"
#include "ddsagent/NorthCLIParticipant.h"
#include "zvdds/DomainParticipantFactory.h"
#include "zvdds/Transport.h"

namespace Varnix::PF::DDSAgent {
namespace {

// Initial's results are compared with these constants as whole numbers, so a change in any part of
// a code on either side fails the tests.
constexpr ResultCode kCreated = ZV_RESULT_CODE_AT(SUCCESS, DDS, OK, DDS_NorthCLIParticipant_CPP, 87);
constexpr ResultCode kNoPort = ZV_RESULT_CODE_AT(ERR, DDS, ParticipantInitFail, DDS_NorthCLIParticipant_CPP, 71);
constexpr ResultCode kNoParticipant = static_cast<ResultCode>(0x8060001700080054);

// Whether a transport of that name is registered now: registering it again is refused.
bool TransportRegistered(const std::string& name) {
    // The probe carries just a name, as it is meant to test the registry and never to connect.
    auto probe = std::make_shared<Varnix::rtps::TCPTransportConfig>();
    probe->name = name;
    if (Varnix::rtps::TransportStack::GetInstance()->AddConfig(probe) != 0) {
        return true;
    }
    // The name was free, so the probe has just taken it. It has to go again, or the question
    // itself would make the next call answer true.
    Varnix::rtps::TransportStack::GetInstance()->DeleteConfig(name);
    return false;
}

TEST(NorthCLIParticipant, JoinsThroughATransportNamedAfterTheAddress) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, 0);
    // Set before Initial, which logs the address it finds in the environment.
    setenv("NET_PROXY_IP", "10.9.8.7", 1);
    {
        // The inner block ends the participant's life before the checks below, so that they see
        // what its destructor has done.
        NorthCLIParticipant participant;
        EXPECT_EQ(participant.GetParticipant(), nullptr);
        EXPECT_EQ(participant.Initial("127.0.0.1:60001"), kCreated);
        EXPECT_NE(participant.GetDomainParticipant(), nullptr);
        EXPECT_EQ(participant.GetParticipant(), participant.GetDomainParticipant());
        EXPECT_TRUE(TransportRegistered("North127.0.0.1:60001"));
    }
    // The environment belongs to the whole process, and later tests would otherwise run with this
    // setting.
    unsetenv("NET_PROXY_IP");
    EXPECT_FALSE(TransportRegistered("North127.0.0.1:60001")) << "withdrawn with the participant";
    const std::string lines = log.Take();
    EXPECT_NE(lines.find("Find NET_PROXY_IP config cli ip:10.9.8.7"), std::string::npos) << lines;
    EXPECT_NE(lines.find("NorthCLIParticipant service startup, participant's guid:"
                         "00.00.00.00.00.00.00.00.00.00.00.00 connecto to:127.0.0.1:60001"),
              std::string::npos)
        << lines;
}

// Two stages can refuse. The port is checked first and gives kNoPort; an address with a good port
// but a host name instead of a dotted address gets as far as the engine, which makes no
// participant, and gives kNoParticipant.
TEST(NorthCLIParticipant, RefusesAddressesItCannotJoin) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, 0);
    struct Case {
        const char* address;
        ResultCode code;
        const char* line;
    };
    // 0 and 65536 lie just outside the accepted ports. "6000x" shows that digits followed by
    // something else are not cut down to a number, and "-1" that a sign is not taken.
    const Case cases[] = {
        {"127.0.0.1", kNoPort, "NorthCLIParticipant address without a decimal port! Connecto to:127.0.0.1"},
        {"127.0.0.1:", kNoPort, "NorthCLIParticipant address without a decimal port! Connecto to:127.0.0.1:"},
        {"127.0.0.1:6000x", kNoPort, "NorthCLIParticipant address without a decimal port! Connecto to:127.0.0.1:6000x"},
        {"127.0.0.1:-1", kNoPort, "NorthCLIParticipant address without a decimal port! Connecto to:127.0.0.1:-1"},
        {"127.0.0.1:65536", kNoPort, "NorthCLIParticipant address without a decimal port! Connecto to:127.0.0.1:65536"},
        {"127.0.0.1:0", kNoPort, "NorthCLIParticipant address without a decimal port! Connecto to:127.0.0.1:0"},
        {"controller.local:60001", kNoParticipant,
         "NorthCLIParticipant create fail! Connecto to:controller.local:60001"},
    };
    for (const Case& c : cases) {
        for (int attempt = 0; attempt < 2; ++attempt) {  // nothing left behind blocks a second attempt
            // A new object for each attempt, so that whatever could block the second one would
            // have to be in the shared registry, for example a transport name still taken.
            NorthCLIParticipant participant;
            EXPECT_EQ(participant.Initial(c.address), c.code) << c.address;
            EXPECT_EQ(participant.GetParticipant(), nullptr) << c.address;
            const std::string lines = log.Take();
            EXPECT_NE(lines.find(c.line), std::string::npos) << lines;
        }
    }
}

// What the making of a participant for `address` does once its transport is registered: the engine looks the
// transport up by name.
bool MakesParticipantThrough(const std::string& address) {
    // Answers whether the transport can be used, which is more than TransportRegistered tells: the
    // name could be taken and yet lead to no participant.
    Varnix::dds::DomainParticipantQos qos;
    if (!NorthCLIParticipant::BuildParticipantQos(qos, {{address}, {}, "NorthCLIParticipant"})) {
        return false;
    }
    Varnix::dds::IDomainParticipant* made =
        Varnix::dds::DomainParticipantFactory::GetInstance()->CreateParticipant(0, qos, nullptr);
    if (made == nullptr) {
        return false;
    }
    // The engine's participant is made here without a NorthCLIParticipant around it, so nobody
    // else would delete it.
    Varnix::dds::DomainParticipantFactory::GetInstance()->DeleteParticipant(made);
    return true;
}

// Participants of one address share its transport's registration (a station retired while another one for the same
// controller is made): one that goes leaves it to the others, a making under way among them.
TEST(NorthCLIParticipant, LeavesTheAddressTransportToItsOtherParticipants) {
    const std::string address = "127.0.0.1:60002";
    // Held by pointers so that the test can end each life on its own and in a chosen order.
    auto first = std::make_unique<NorthCLIParticipant>();
    auto second = std::make_unique<NorthCLIParticipant>();
    ASSERT_EQ(first->Initial(address), kCreated);
    // Finding the name already registered must not count as a failure here.
    ASSERT_EQ(second->Initial(address), kCreated);
    // The first one did the registering, so this is the harder order: the one that goes is not the
    // one that still needs the transport.
    first.reset();
    EXPECT_TRUE(TransportRegistered("North" + address)) << "withdrawn from under the second participant";
    // Being registered is not enough; a third participant must still be able to join through it.
    EXPECT_TRUE(MakesParticipantThrough(address));
    second.reset();
    EXPECT_FALSE(TransportRegistered("North" + address)) << "withdrawn with the last participant";
}

// A participant withdraws only what it registered: a failed making leaves a registration of another's standing.
TEST(NorthCLIParticipant, FailedMakingLeavesAnotherRegistrationOfItsName) {
    const std::string address = "127.0.0.1:60003";
    // Registered by the test under the name that Initial is going to use, so the participant meets
    // an entry that is not its own.
    auto other = std::make_shared<Varnix::rtps::TCPTransportConfig>();
    other->name = "North" + address;
    other->host = "controller.local";  // no dotted address: the engine makes no participant through it
    ASSERT_EQ(Varnix::rtps::TransportStack::GetInstance()->AddConfig(other), 0);
    {
        NorthCLIParticipant participant;
        EXPECT_EQ(participant.Initial(address), kNoParticipant);
    }
    // Compares the pointers, so an entry that was removed and replaced by an equal one would fail
    // too.
    EXPECT_EQ(Varnix::rtps::TransportStack::GetInstance()->Find(other->name).get(), other.get());
    // The participant must not withdraw this entry, so the test does it.
    Varnix::rtps::TransportStack::GetInstance()->DeleteConfig(other->name);
}

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    // Moves on by one character after each hit, so overlapping hits count as well; an empty part
    // would match at every position.
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

// The first number of each call is the status. 0 means discovered for all three kinds, but leaving
// is 3 for a participant and 2 for readers and writers.
TEST(NorthCLIPartiListener, LogsDiscovery) {
    Varnix::Testing::LogCapture log;
    log.Configure(1, 0);
    NorthCLIPartiListener listener;
    listener.OnParticipantDiscovery(nullptr, {0, {}});
    // The prefix {1} is filled up with zeros, which gives 01.00.00 and so on, with 0.0.1.c1 after
    // the bar.
    listener.OnParticipantDiscovery(nullptr, {3, {{1}, {0, 0, 1, 0xc1}}});
    listener.OnParticipantDiscovery(nullptr, {1, {}});
    listener.OnReaderDiscovery(nullptr, {0, "T1"});
    listener.OnReaderDiscovery(nullptr, {2, "T1"});
    listener.OnReaderDiscovery(nullptr, {3, "T1"});
    listener.OnWriterDiscovery(nullptr, {0, "T2"});
    listener.OnWriterDiscovery(nullptr, {2, "T2"});
    const std::string lines = log.Take();
    for (const char* line :
         {"New DomainParticipant Guid|Guid UNKNOWN| discovered.",
          "DomainParticipant Guid:01.00.00.00.00.00.00.00.00.00.00.00|0.0.1.c1 left domain.",
          "New DataReader subscribed to topic:T1 discovered.", "DataReader subscribed to topic:T1 left domain.",
          "New DataWriter publishing under topic:T2 discovered.",
          "DataWriter publishing under topic:T2 left domain."}) {
        EXPECT_NE(lines.find(line), std::string::npos) << line << "\n" << lines;
    }
    // Status 1 of a participant and status 3 of a reader log nothing.
    EXPECT_EQ(Count(lines, " discovered."), 3u) << lines;
    // One line each from the participant, the reader and the writer. The totals catch extra lines,
    // which the search for single texts above would let pass.
    EXPECT_EQ(Count(lines, " left domain."), 3u) << lines;
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent
