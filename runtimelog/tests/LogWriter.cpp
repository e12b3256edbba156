// A program that logs numbered lines through the library as any host program would; tests run several at once, each
// logging into the one file of their program.
//   runtimelog_writer <writer> <writers> <batches> <lines>
// logs the batches of lines "w<writer> <n>", each once the archiver has taken the one before, and prints how many
// lines it issued. After the first batch it waits until every writer 0 ... <writers> - 1 has taken its first batch,
// so that all of them hold the log file. It ends early, after a whole batch, once a file named "stop" stands in its
// working folder.
//   runtimelog_writer cut
// logs kCutLines lines "cut xxx...x!" of about a mebibyte each at once, which its archiver writes into the file in
// mebibytes at a time, and then waits up to a minute for the kill that a test sends in the middle of such a write.
// Exits 3 when nothing ended it.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>

#include "DeliveredLines.h"
#include "testsupport/WaitUntil.h"

namespace {

using namespace PF::Utils::LOG;
constexpr auto kTimeout = std::chrono::seconds(30);

std::string ReadyName(int writer) { return "ready" + std::to_string(writer); }

bool AllReady(int writers) {
    for (int writer = 0; writer < writers; ++writer) {
        if (!std::filesystem::exists(ReadyName(writer))) {
            return false;
        }
    }
    return true;
}

// Logs the long lines and waits to be killed.
int LogLongLines() {
    const testing::ShortLines shortLines;
    const std::string longValue = std::string(testing::kCutLineBytes, 'x') + "!";
    for (int line = 0; line < testing::kCutLines; ++line) {
        if (LogGate(kLevelInfo)) {
            WriteLog(testing::kCutText, longValue, static_cast<unsigned char>(kLevelInfo), "f", 0, 0);
        }
    }
    Varnix::Testing::WaitUntil([] { return false; }, std::chrono::minutes(1));
    return 3;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "cut") {
        return LogLongLines();
    }
    if (argc != 5) {
        return 2;
    }
    const int writer = std::stoi(argv[1]);
    const int writers = std::stoi(argv[2]);
    const int batches = std::stoi(argv[3]);
    const int lines = std::stoi(argv[4]);
    const RingHead* ring = RingHead::GetInstance();
    if (writer < 0 || writer >= testing::kMaxWriters || ring == nullptr) {
        return 2;
    }
    const testing::ShortLines shortLines;
    std::int64_t issued = 0;
    for (int batch = 0; batch < batches; ++batch) {
        for (int line = 0; line < lines; ++line) {
            if (LogGate(kLevelInfo)) {
                WriteLog(testing::kWriterTexts[writer], issued++, static_cast<unsigned char>(kLevelInfo), "f", 0, 0);
            }
        }
        if (!Varnix::Testing::WaitUntil([&] { return ring->Count() == 0; }, kTimeout)) {
            return 3;
        }
        if (batch == 0) {
            std::ofstream(ReadyName(writer)).flush();
            if (!Varnix::Testing::WaitUntil([&] { return AllReady(writers); }, kTimeout)) {
                return 4;
            }
        }
        if (std::filesystem::exists("stop")) {
            break;
        }
    }
    std::cout << issued << std::endl;
    return 0;
}
