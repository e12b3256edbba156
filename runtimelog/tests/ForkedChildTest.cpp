// Children forked without exec by a program whose threads log meanwhile: each ends, whatever thread of its parent was
// in the middle of a statement at the fork, its lines go into the log beside its parent's, and its parent's lines are
// untouched.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <sstream>
#include <string>

#include "ChildProcess.h"
#include "DeliveredLines.h"
#include "testsupport/TempDir.h"

namespace PF::Utils::LOG::testing {
using Varnix::Testing::TempDir;
namespace {

using namespace std::chrono_literals;

constexpr int kParentWriters = 4;
constexpr int kChildWriter = 4;
constexpr int kChildren = 16;

// What runtimelog_forker reports.
struct Forked {
    std::int64_t parentLines[kParentWriters] = {};
    std::int64_t childLines = 0;
    int hung = -1;
    int failed = -1;
};

Forked ReadReport(const std::string& out) {
    Forked report;
    std::istringstream in(out);
    for (std::int64_t& lines : report.parentLines) {
        in >> lines;
    }
    in >> report.childLines >> report.hung >> report.failed;
    return report;
}

// Four threads log while the program forks children one after the other; each child logs numbered lines and ends in
// its own way: exit(0), which runs the library's unload; CloseResource() and _exit(0); or LogDoConfigure(), more
// lines, and exit(0). Every child ends in time, each of its lines is in the log or counted by a drop line (what its
// parent's ring held at the fork is neither written again nor counted), and every line of the parent is there, whole
// and once.
TEST(ForkedChild, EndsAndLogsItsLinesBesideItsParentsWhateverItsEnding) {
#if defined(__SANITIZE_THREAD__)
    GTEST_SKIP() << "ThreadSanitizer cannot follow a child forked from a process with threads that starts a thread";
#endif
    for (const char* ending : {"exit", "close", "configure"}) {
        SCOPED_TRACE(ending);
        TempDir dir;
        const ChildResult run =
            RunChild({ZV_FORKER, ending, std::to_string(kChildren)}, ChildEnvironment({}), dir.Path().string(), 300s);
        ASSERT_FALSE(run.timedOut);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const Forked report = ReadReport(run.out);
        EXPECT_EQ(report.hung, 0) << "children that did not end in time";
        EXPECT_EQ(report.failed, 0) << "children that found logging off or failed";

        Delivered d;
        d.ReadRolledFiles(dir / "runtimelog_forker.log");
        EXPECT_EQ(d.torn + d.outOfOrder + d.droppedBytes + d.refusedBytes, 0);
        for (int writer = 0; writer < kParentWriters; ++writer) {
            EXPECT_EQ(d.lines[writer], report.parentLines[writer]) << "the parent's writer " << writer;
        }
        EXPECT_GT(d.lines[kChildWriter], 0);
        EXPECT_EQ(d.lines[kChildWriter] + d.droppedLines + d.refusedLines, report.childLines)
            << d.lines[kChildWriter] << " of the children's lines written, " << d.droppedLines + d.refusedLines
            << " counted as dropped";
    }
}

}  // namespace
}  // namespace PF::Utils::LOG::testing
