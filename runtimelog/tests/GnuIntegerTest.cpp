// Built in GNU mode (CMakeLists.txt), as a program whose statements log 128-bit integers is: they are integers there.
#include <gtest/gtest.h>

#include <string>

#include "RingFixture.h"
#include "runtimelog/LogFormat.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG::testing {
namespace {

static_assert(std::is_integral_v<__int128>, "this file is to be built in GNU mode");

constexpr unsigned __int128 kTenTo19 = 10000000000000000000u;

struct Wide {
    __int128 value;
    const char* text;
};

struct UnsignedWide {
    unsigned __int128 value;
    const char* text;
};

class GnuModeStatement : public RingTest {
protected:
    void SetUp() override {
        RingTest::SetUp();
        m_ring->SetActive(1);
        m_ring->SetLevel(kLevelTrace);
    }

    // The text of the one line a statement of the value stored, past its function's name.
    template <typename T>
    std::string LoggedText(const T& value) {
        WriteLog("value ", value, static_cast<unsigned char>(kLevelInfo), "f", 0, 0);
        const std::string line = Drain();
        const std::size_t text = line.find("|INFO|f|");
        return text == std::string::npos ? line : line.substr(text + 8);
    }
};

// Up to 39 digits and a sign: each value is written in all its digits, both by the value rendering and in the line of a
// statement, among them those past 23 digits.
TEST_F(GnuModeStatement, A128BitIntegerIsWrittenInAllItsDigits) {
    const __int128 max = static_cast<__int128>(~static_cast<unsigned __int128>(0) >> 1);
    const Wide signedCases[] = {
        {0, "0"},
        {-1, "-1"},
        {static_cast<__int128>(kTenTo19) * 10000, "100000000000000000000000"},
        {-static_cast<__int128>(kTenTo19) * 100000 + 1, "-999999999999999999999999"},
        {max, "170141183460469231731687303715884105727"},
        {-max - 1, "-170141183460469231731687303715884105728"},
    };
    for (const Wide& c : signedCases) {
        EXPECT_EQ(StreamText(c.value), c.text);
        EXPECT_EQ(LoggedText(c.value), std::string("value ") + c.text + "\n");
    }
    const UnsignedWide unsignedCases[] = {
        {7, "7"},
        {kTenTo19 * kTenTo19, "100000000000000000000000000000000000000"},
        {~static_cast<unsigned __int128>(0), "340282366920938463463374607431768211455"},
    };
    for (const UnsignedWide& c : unsignedCases) {
        EXPECT_EQ(StreamText(c.value), c.text);
        EXPECT_EQ(LoggedText(c.value), std::string("value ") + c.text + "\n");
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
