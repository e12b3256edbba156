/*
 * Checks ZV_LOG by its effects: LogCapture sets the log's active value and level, statements run,
 * and Take hands back the lines written since the last Take. The tests cover which statements
 * pass, how a line is put together, and what happens at thread exit or without a ring. The level,
 * the module's formatter and the ring pointer are shared by the whole process, so these tests
 * can't run side by side in threads.
 */
#include "common/LogStatement.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <thread>

#include "testsupport/LogCapture.h"

namespace {

using testing::EndsWith;
using testing::HasSubstr;
using testing::MatchesRegex;
using Varnix::Testing::LogCapture;

int g_valuesBuilt = 0;

// The counter shows whether a statement evaluated its value at all, which the written lines alone
// can't tell. Only the test's own thread calls this, so a plain int is enough.
std::string BuildValue() {
    ++g_valuesBuilt;
    return "value";
}

// One statement for each level in rising order, Trace at 0 up to Record at 6, so the number of
// lines written equals the number of levels that pass.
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
    // With active 1, level n lets 7 - n statements through: level 4 leaves Error, Fatal and
    // Record, and level 7 leaves none. An active value of 0 or 2 writes nothing even at level 0,
    // so only 1 switches the log on.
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
            // Record is the highest level and comes last, so it ends the output whenever anything
            // passes.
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

// A line's head as the lines of the log show it: "YYYY-MM-DD hh:mm:ss.mmm|thread|".
const char* const kHead = "[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}\\.[0-9]{3}\\|[0-9]+\\|";

TEST(LogStatement, PiecesOfTheValueFollowOneAnother) {
    LogCapture log;
    log.Configure(1, 2);
    const std::string id = "s-7";
    const std::string_view view = "view";
    const char array[8] = {'a', 'b', '\0', 'c'};  // shown up to its first NUL
    // A null text adds nothing and does not stop the pieces after it: in the expected line, "ab"
    // is followed directly by the space before the large number.
    const char* none = nullptr;
    const std::uint8_t byte = 'A';  // one-byte numbers show as the character, as a stream writes them
    ZV_LOG(Info, "Varnix::PF::Test::Pieces", "m:", "SessionId: ", id, " ", view, " ", array, none, " ",
           std::numeric_limits<std::uint64_t>::max(), " ", std::int64_t{-42}, " ", 0.5, " ", true, " ", byte);
    EXPECT_THAT(log.Take(),
                MatchesRegex(std::string(kHead) + "INFO\\|Varnix::PF::Test::Pieces\\|m:SessionId: s-7 view ab "
                                                  "18446744073709551615 -42 0.5 1 A\n"));
}

TEST(LogStatement, EachLineHoldsItsOwnLevelAndTextOnly) {
    LogCapture log;
    log.Configure(1, 0);
    const std::string longValue(100 * 1024, 'x');  // past what a thread's buffer keeps
    // The long statement comes first so that text left over from it would show in the two short
    // lines. The levels go from Info to Warn and back, which would reveal a level kept from the
    // statement before.
    ZV_LOG(Info, "Varnix::PF::Test::Long", "", longValue);
    ZV_LOG(Warn, "Varnix::PF::Test::Short", "", "short");
    ZV_LOG(Info, "Varnix::PF::Test::Short", "", "again");
    const std::string lines = log.Take();
    // The long value holds no newline, so the first one found ends the first line.
    const std::size_t second = lines.find('\n') + 1;
    EXPECT_THAT(lines.substr(0, second), EndsWith("|INFO|Varnix::PF::Test::Long|" + longValue + "\n"));
    EXPECT_THAT(lines.substr(second), MatchesRegex(std::string(kHead) + "WARN\\|Varnix::PF::Test::Short\\|short\n" +
                                                   kHead + "INFO\\|Varnix::PF::Test::Short\\|again\n"));
}

TEST(LogStatement, AFormatterOfTheModuleGetsTheValueAsOneText) {
    LogCapture log;
    log.Configure(1, 0);
    const PF::Utils::LOG::LogFormatter saved = PF::Utils::LOG::ModuleLogFormatter();
    // The formatter sets the slashes between the parts, while the newline in the expected text is
    // added after it returns. The head's flags hold the level, 3 for Warn and 4 for Error, and the
    // pieces "a", 7 and "b" arrive already joined as "a7b".
    PF::Utils::LOG::ModuleLogFormatter() = [](const PF::Utils::LOG::LogHead& head, const std::string& function,
                                              const std::string& text, const std::string& content) {
        return std::to_string(head.flags) + "/" + function + "/" + text + "/" + content;
    };
    ZV_LOG(Warn, "Varnix::PF::Test::Own", "m:", "a", 7, "b");
    ZV_LOG(Error, "Varnix::PF::Test::Own", "n:", std::string("c"));
    // The formatter serves the whole module, so the statements of later tests would go through
    // this one if it stayed in place.
    PF::Utils::LOG::ModuleLogFormatter() = saved;
    EXPECT_EQ(log.Take(), "3/Varnix::PF::Test::Own/m:/a7b\n4/Varnix::PF::Test::Own/n:/c\n");
}

TEST(LogStatement, StatementsInThreadExitDestructorsAreRecorded) {
    LogCapture log;
    log.Configure(1, 0);
    std::thread([] {
        struct LogsAtExit {
            ~LogsAtExit() { ZV_LOG(Info, "Varnix::PF::Test::Exit", "at thread exit ", std::string(40, 'x')); }
        };
        // Made before the thread's first statement, so destroyed after what the statements keep for the thread.
        thread_local LogsAtExit logsAtExit;
        ZV_LOG(Info, "Varnix::PF::Test::Exit", "first ", std::string(40, 'y'));
    }).join();
    // join returns only after the thread's thread_local objects are destroyed, so the line from
    // the destructor is already in the log.
    const std::string lines = log.Take();
    EXPECT_THAT(lines, HasSubstr("|INFO|Varnix::PF::Test::Exit|first " + std::string(40, 'y') + "\n"));
    EXPECT_THAT(lines, HasSubstr("|INFO|Varnix::PF::Test::Exit|at thread exit " + std::string(40, 'x') + "\n"));
}

TEST(LogStatement, NothingHappensWithoutARing) {
    LogCapture log;
    // This comes after the capture is set up, so that the missing ring is what silences the
    // statements.
    PF::Utils::LOG::RingHead::instance.store(nullptr);
    g_valuesBuilt = 0;
    LogAtEveryLevel();
    // Zero means that the ring is looked for before the value is built, so a process without a log
    // doesn't pay for its texts.
    EXPECT_EQ(g_valuesBuilt, 0);
}

}  // namespace
