#include "common/LogStatement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "testsupport/LogCapture.h"

namespace {

using testing::EndsWith;
using testing::MatchesRegex;
using Varnix::Testing::LogCapture;

int g_valuesBuilt = 0;

std::string BuildValue() {
    ++g_valuesBuilt;
    return "value";
}

void LogAtEveryLevel() {
    ZV_LOG(Trace, "Varnix::PF::Test::Trace", "t:", BuildValue());
    ZV_LOG(Debug, "Varnix::PF::Test::Debug", "d:", BuildValue());
    ZV_LOG(Info, "Varnix::PF::Test::Info", "i:", BuildValue());
    ZV_LOG(Warn, "Varnix::PF::Test::Warn", "w:", BuildValue());
    ZV_LOG(Error, "Varnix::PF::Test::Error", "e:", BuildValue());
    ZV_LOG(Fatal, "Varnix::PF::Test::Fatal", "f:", BuildValue());
    ZV_LOG(Record, "Varnix::PF::Test::Record", "r:", BuildValue());
}

TEST(LogStatement, WritesFromTheHeaderLevelOnAndBuildsNothingBelowIt) {
    LogCapture log;
    struct Gate {
        unsigned int active;
        unsigned int level;
        int written;  // statements of LogAtEveryLevel that pass, from the top level down
    };
    const Gate gates[] = {{1, 0, 7}, {1, 1, 6}, {1, 4, 3}, {1, 6, 1}, {1, 7, 0}, {0, 0, 0}, {2, 0, 0}};
    for (const Gate& gate : gates) {
        SCOPED_TRACE(testing::Message() << "active " << gate.active << " level " << gate.level);
        log.Configure(gate.active, gate.level);
        g_valuesBuilt = 0;
        LogAtEveryLevel();
        EXPECT_EQ(g_valuesBuilt, gate.written);
        const std::string lines = log.Take();
        EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), gate.written) << lines;
        if (gate.written > 0) {
            EXPECT_THAT(lines, EndsWith("|Record|Varnix::PF::Test::Record|r:value\n"));
        }
    }
}

TEST(LogStatement, LineCarriesLevelFunctionMessageAndValue) {
    LogCapture log;
    log.Configure(1, 2);
    const unsigned int count = 42;
    ZV_LOG(Warn, "Varnix::PF::Service::SessionBase::Connect", "retry count:", count);
    EXPECT_THAT(log.Take(), MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\|[0-9]+"
                                         "\\|WARN\\|Varnix::PF::Service::SessionBase::Connect\\|retry count:42\n"));
}

TEST(LogStatement, NothingHappensWithoutARing) {
    LogCapture log;
    PF::Utils::LOG::RingHead::instance.store(nullptr);
    g_valuesBuilt = 0;
    LogAtEveryLevel();
    EXPECT_EQ(g_valuesBuilt, 0);
}

}  // namespace
