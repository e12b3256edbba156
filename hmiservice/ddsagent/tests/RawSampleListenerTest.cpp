// The reader of an object-mode topic as the engine drives it: raw samples decoded by the topic's XML description
// and handed to the topic's callbacks, and what it does with samples or descriptions that do not fit.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "NorthCLIReaderListener.h"
#include "testsupport/CallLog.h"
#include "testsupport/Hex.h"
#include "testsupport/LogCapture.h"

namespace Varnix::PF::DDSAgent {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Varnix::Testing::Hex;

constexpr const char* kXY =
    R"(<Types><Type><Struct name="Obj"><M name="x" typeInfo="INT" index="0"/><M name="y" typeInfo="REAL" index="1"/>)"
    R"(</Struct></Type></Types>)";
constexpr const char* kDoesNotFit =
    "|ERROR|Varnix::PF::DDSAgent::RawSampleDecoder::Build|XML type description does not fit the sample, tried "
    "again with the next one: ";
constexpr const char* kRefused = "|ERROR|Varnix::PF::DDSAgent::RawSampleDecoder::Build|XML type description refused: ";
constexpr const char* kShort =
    "|ERROR|Varnix::PF::DDSAgent::RawSampleDecoder::Copy|raw sample shorter than its description: ";

struct Step {
    Bytes sample;      // after the encapsulation header
    bool delivered;    // the callbacks get the values
    const char* line;  // the one log line it gives, or nullptr for none
};

class RawSampleListener : public ::testing::Test {
protected:
    void SetUp() override {
        log.Configure(1, ::PF::Utils::LOG::kLevelTrace);
        ASSERT_TRUE(proxy.RegisterCallback(
            "cb",
            [this](const std::string&, const std::vector<AttributeData>& values) { deliveries.push_back(values); }, 4));
        log.Take();
    }

    void Play(const std::string& description, const std::vector<Step>& steps) {
        NorthCLIReaderListener listener(
            description, &proxy, 11,
            std::make_shared<Service::SampleStampSet>(std::make_shared<Service::ReceiveClock>()));
        for (std::size_t i = 0; i < steps.size(); ++i) {
            SCOPED_TRACE("sample " + std::to_string(i));
            const Step& step = steps[i];
            Bytes raw = Hex("00 01 00 00");
            raw.insert(raw.end(), step.sample.begin(), step.sample.end());
            deliveries.clear();
            EXPECT_TRUE(listener.OnDataAvailableImprove(raw.data(), static_cast<std::uint32_t>(raw.size())));
            EXPECT_EQ(deliveries.size(), step.delivered ? 1u : 0u);
            const std::string lines = log.Take();
            EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), step.line == nullptr ? 0 : 1) << lines;
            if (step.line != nullptr) {
                EXPECT_NE(lines.find(step.line), std::string::npos) << lines;
            }
        }
    }

    Varnix::Testing::LogCapture log;
    NorthCLICBProxy proxy;
    std::vector<std::vector<AttributeData>> deliveries;
};

TEST_F(RawSampleListener, ASampleThatDoesNotFitTheDescriptionIsDroppedAndTheNextOneTried) {
    const Bytes full = Hex("01 02 03 04 05 06");
    Play(kXY, {
                  {Hex("01 02 03"), false, kDoesNotFit},
                  {Hex("01 02"), false, nullptr},  // the same reason again
                  {full, true, nullptr},
                  {Hex("01 02 03 04 05"), false, kShort},
                  {Hex(""), false, nullptr},
                  {full, true, nullptr},
              });
    ASSERT_EQ(deliveries.size(), 1u);
    ASSERT_EQ(deliveries[0].size(), 2u);
    EXPECT_EQ(deliveries[0][0].Value, Hex("01 02"));
    EXPECT_EQ(deliveries[0][1].Value, Hex("03 04 05 06"));
}

TEST_F(RawSampleListener, AnUnusableDescriptionStaysRefusedAndIsSaidOnce) {
    const std::string missing =
        R"(<Types><Type><Struct name="Obj"><M name="s" structFlag="1" hash="Nope" length="1" index="0"/>)"
        R"(</Struct></Type></Types>)";
    const Bytes sample = Hex("01 02 03 04");
    Play(missing, {{sample, false, kRefused}, {sample, false, nullptr}, {Hex("01"), false, nullptr}});
}

// A controller that sends many samples far too short for a large description before one that fits it, as the
// engine's thread of the reader hands them over one after the other: the description is parsed once and each short
// sample costs only its own few bytes, so the sample that fits arrives at once. Parsing the description again for
// every short sample would hold it back for minutes.
TEST_F(RawSampleListener, SamplesThatDoNotFitALargeDescriptionDoNotHoldUpTheOneThatFits) {
    constexpr std::size_t kMembers = 40000;  // a description of about 2 MB
    constexpr std::size_t kShortSamples = 500;
    std::string members;
    for (std::size_t i = 0; i < kMembers; ++i) {
        members += "<M name=\"m" + std::to_string(i) + "\" typeInfo=\"DINT\" index=\"" + std::to_string(i) + "\"/>";
    }
    const std::string description = "<Types><Type><Struct name=\"Obj\">" + members + "</Struct></Type></Types>";
    Varnix::Testing::CallLog<std::size_t> fitting;
    ASSERT_TRUE(proxy.RegisterCallback(
        "fit", [&fitting](const std::string&, const std::vector<AttributeData>& values) { fitting.Add(values.size()); },
        0));
    NorthCLIReaderListener listener(
        description, &proxy, 11, std::make_shared<Service::SampleStampSet>(std::make_shared<Service::ReceiveClock>()));
    Bytes shortSample = Hex("00 01 00 00 01 02 03 04 05 06 07 08");
    Bytes fits(4 + 4 * kMembers, 0x5A);
    fits[0] = 0x00;
    fits[1] = 0x01;
    fits[2] = 0x00;
    fits[3] = 0x00;
    std::atomic<bool> stop{false};
    std::thread engine([&] {
        for (std::size_t i = 0; i < kShortSamples && !stop; ++i) {
            listener.OnDataAvailableImprove(shortSample.data(), static_cast<std::uint32_t>(shortSample.size()));
        }
        if (!stop) {
            listener.OnDataAvailableImprove(fits.data(), static_cast<std::uint32_t>(fits.size()));
        }
    });
    const bool arrived = fitting.WaitForCalls(1, 20s);
    stop = true;
    engine.join();
    ASSERT_TRUE(arrived) << "the sample that fits waits behind the ones that do not";
    EXPECT_EQ(fitting.Calls(), std::vector<std::size_t>{kMembers});
}

}  // namespace
}  // namespace Varnix::PF::DDSAgent
