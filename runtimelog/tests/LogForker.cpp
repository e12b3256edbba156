// A program that logs from several threads and forks children that do not exec while the threads log, as a server
// that forks its workers would.
//   runtimelog_forker <ending> <children>
// Four threads log numbered lines "w0 <n>" ... "w3 <n>" at a steady pace until the last child has ended. Once each of
// them has logged, the main thread forks the children, each once the one before has ended. A child logs kChildLines
// lines "w4 <n>", numbered on from the lines of the children before it, and ends as <ending> says:
//   exit       exit(0)
//   close      CloseResource(), then _exit(0)
//   configure  LogDoConfigure() into the same folder, kChildLines more lines, then exit(0)
// A child that has not ended within kChildDeadline is killed, and no other is forked. Prints the lines each thread
// logged, the lines the children logged, how many children did not end in time, and how many ended otherwise than
// with 0 (5: a statement found logging off):
//   "<w0> <w1> <w2> <w3> <children's lines> <hung> <failed>"
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DeliveredLines.h"
#include "ForkingProgram.h"
#include "runtimelog/LogControl.h"
#include "testsupport/WaitUntil.h"

namespace {

using namespace PF::Utils::LOG;
constexpr int kThreads = 4;
constexpr int kChildWriter = 4;
constexpr std::int64_t kChildLines = 200;
constexpr auto kChildDeadline = std::chrono::seconds(20);
// The threads log bursts of lines a millisecond apart: far fewer than the archiver takes, so that no line of theirs is
// dropped, and often enough that a fork finds threads in the middle of a statement.
constexpr int kBurst = 20;
constexpr auto kPause = std::chrono::milliseconds(1);
// What the log holds once the archiver has written many times: it has opened its file and is past its start.
constexpr std::uintmax_t kSteadyBytes = 256 * 1024;

bool Log(int writer, std::int64_t sequence) {
    if (!LogGate(kLevelInfo)) {
        return false;
    }
    WriteLog(testing::kWriterTexts[writer], sequence, static_cast<unsigned char>(kLevelInfo), "f", 0, 0);
    return true;
}

// The child's part: logs its lines from `first` on and ends as `ending` says.
[[noreturn]] void RunChild(const std::string& ending, std::int64_t first) {
    testing::MarkForkedChild();
    std::int64_t next = first;
    const auto logLines = [&] {
        for (std::int64_t line = 0; line < kChildLines; ++line) {
            if (!Log(kChildWriter, next++)) {
                ::_exit(5);
            }
        }
    };
    logLines();
    if (ending == "exit") {
        std::exit(0);
    }
    if (ending == "close") {
        CloseResource();
        ::_exit(0);
    }
    if (ending == "configure") {
        LogDoConfigure("missing.cfg", ".");
        logLines();
        std::exit(0);
    }
    ::_exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    const std::string ending = argv[1];
    const int children = std::stoi(argv[2]);
    const std::int64_t linesPerChild = (ending == "configure" ? 2 : 1) * kChildLines;
    const testing::ShortLines shortLines;
    std::atomic<bool> logging{true};
    std::atomic<int> begun{0};
    std::int64_t logged[kThreads] = {};
    std::vector<std::thread> threads;
    for (int writer = 0; writer < kThreads; ++writer) {
        threads.emplace_back([&, writer] {
            std::int64_t next = 0;
            while (logging.load()) {
                for (int line = 0; line < kBurst; ++line) {
                    next += Log(writer, next) ? 1 : 0;
                }
                begun += next == kBurst ? 1 : 0;
                std::this_thread::sleep_for(kPause);
            }
            logged[writer] = next;
        });
    }
    // The threads and the archiver are under way, as in a program that has run for a while: none is still starting.
    // (The allocator of GCC 12's AddressSanitizer is not kept across a fork: a child forked while another thread is
    // inside it, as threads starting and an archiver opening its file are, finds it locked for good. Once past their
    // start, neither the threads nor the archiver's passes allocate.)
    const std::string logFile = testing::ProgramLogName();
    Varnix::Testing::WaitUntil(
        [&] {
            std::error_code error;
            return begun.load() == kThreads && std::filesystem::file_size(logFile, error) > kSteadyBytes;
        },
        kChildDeadline);
    int forked = 0;
    int hung = 0;
    int failed = 0;
    for (; forked < children && hung == 0; ++forked) {
        const pid_t child = ::fork();
        if (child == 0) {
            RunChild(ending, forked * linesPerChild);
        }
        if (child < 0) {
            ++failed;
            break;
        }
        int status = 0;
        if (!Varnix::Testing::WaitUntil([&] { return ::waitpid(child, &status, WNOHANG) == child; }, kChildDeadline)) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            ++hung;
        } else if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ++failed;
        }
    }
    logging = false;
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::int64_t lines : logged) {
        std::cout << lines << ' ';
    }
    std::cout << forked * linesPerChild << ' ' << hung << ' ' << failed << std::endl;
    return 0;
}
