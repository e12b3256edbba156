// How samples go between participants of one process: through the transports once SendLocalSamplesThroughTransports
// has asked so before the process's first making of a participant, as the engine left it when asked later. The engine
// reads the setting as it makes participants and matches their endpoints, on threads of its own, and a profile file it
// loads may hold one too. Written and read inside the engine's library, the setting itself is out of the
// ThreadSanitizer build's sight: the calls' answers and the setting that stands show whether a call wrote it once the
// makings had begun, and the build sees the layer's own record of whether they have.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <fastrtps/xmlparser/XMLProfileManager.h>

#include "LoopbackPeers.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"
#include "zvdds/DomainParticipantFactory.h"

namespace Varnix::dds {
namespace {

using namespace std::chrono_literals;
using namespace Testing;
using eprosima::fastrtps::IntraprocessDeliveryType;

// When the first call comes: before the first making, as the first making begins, or once it has ended.
enum class FirstCall { Before, AtOnce, After };

struct Case {
    const char* name;
    FirstCall first;
    bool again;        // asked again and again while the participants are made (else only the first call, if after)
    bool profileFile;  // the engine loads a profile file whose library settings deliver user samples within the process
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr const char* kProfile = R"(<?xml version="1.0" encoding="UTF-8"?>
<dds xmlns="http://www.eprosima.com/XMLSchemas/fastRTPS_Profiles">
  <library_settings><intraprocess_delivery>USER_DATA_ONLY</intraprocess_delivery></library_settings>
</dds>
)";

IntraprocessDeliveryType Setting() {
    return eprosima::fastrtps::xmlparser::XMLProfileManager::library_settings().intraprocess_delivery;
}

// Participants made one after another on one thread, a listening one and clients of it (sessions that connect), while
// another thread calls SendLocalSamplesThroughTransports, as the case says: first before the makings, as they begin
// or once the first has ended, and again and again while they go on (a simulated controller that restarts). What went
// wrong; empty when every participant was made, every call answered alike (true for a first call before the makings,
// false for one after the first), and the setting stands as they answered: the transports' when true, else the profile
// file's or the engine's own.
std::string MakeWhileAsked(const Case& c) {
    const Varnix::Testing::TempDir folder;
    if (c.profileFile) {
        setenv("FASTRTPS_DEFAULT_PROFILES_FILE", folder.Write("profiles.xml", kProfile).c_str(), 1);
    }
    std::vector<bool> answers;
    if (c.first == FirstCall::Before) {
        answers.push_back(DomainParticipantFactory::SendLocalSamplesThroughTransports());
    }
    std::atomic<int> made{0};
    std::atomic<bool> ended{false};
    std::latch start(2);
    std::thread asking([&] {
        start.arrive_and_wait();
        if (c.first == FirstCall::After) {
            Varnix::Testing::WaitUntil([&] { return made.load() > 0; }, 20s);
        }
        if (c.first != FirstCall::Before || c.again) {
            do {
                answers.push_back(DomainParticipantFactory::SendLocalSamplesThroughTransports());
                std::this_thread::yield();
            } while (c.again && !ended.load());
        }
    });
    start.arrive_and_wait();
    const std::uint16_t port = Varnix::Testing::ReusablePort();
    std::vector<std::unique_ptr<Peer>> peers;
    for (int i = 0; i < 4; ++i) {
        const std::string name = "Local" + std::to_string(i);
        peers.push_back(i == 0 ? std::make_unique<Peer>(name, Server(port), rtps::Time{0, 100000000})
                               : std::make_unique<Peer>(name, Client(port), rtps::Time{0, 100000000}));
        ++made;
    }
    ended = true;
    asking.join();
    const bool allMade =
        std::all_of(peers.begin(), peers.end(), [](const auto& peer) { return peer->participant != nullptr; });
    // The clients before the participant they reach: the engine (Fast DDS 2.9) was seen to crash in its TCP receiving
    // thread when a listening participant went before two clients of its own process that had reached it.
    while (!peers.empty()) {
        peers.pop_back();
    }

    if (!allMade) {
        return "a participant was not made";
    }
    const bool through = answers.front();
    if (std::count(answers.begin(), answers.end(), through) != static_cast<std::ptrdiff_t>(answers.size())) {
        return "the calls answered differently";
    }
    if ((c.first == FirstCall::Before && !through) || (c.first == FirstCall::After && through)) {
        return std::string("the calls answered ") + (through ? "true" : "false");
    }
    const IntraprocessDeliveryType expected = through         ? eprosima::fastrtps::INTRAPROCESS_OFF
                                              : c.profileFile ? eprosima::fastrtps::INTRAPROCESS_USER_DATA_ONLY
                                                              : eprosima::fastrtps::INTRAPROCESS_FULL;
    if (Setting() != expected) {
        return "the setting is " + std::to_string(Setting()) + ", not " + std::to_string(expected);
    }
    return {};
}

class LocalSamples : public ::testing::TestWithParam<Case> {};

// In a process of its own, whose first making of a participant is the case's.
TEST_P(LocalSamples, GoAsSettledBeforeTheFirstMaking) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string fault = MakeWhileAsked(GetParam());
            std::cerr << fault;
            std::exit(fault.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

INSTANTIATE_TEST_SUITE_P(Calls, LocalSamples,
                         ::testing::Values(Case{"BeforeAndWhileMade", FirstCall::Before, true, false},
                                           Case{"BeforeOverAProfileFile", FirstCall::Before, false, true},
                                           Case{"AsTheFirstMakingBeginsAndWhileMade", FirstCall::AtOnce, true, false},
                                           Case{"AfterAndWhileMade", FirstCall::After, true, false},
                                           Case{"AfterOverAProfileFile", FirstCall::After, false, true}),
                         [](const ::testing::TestParamInfo<Case>& info) { return info.param.name; });

}  // namespace
}  // namespace Varnix::dds
