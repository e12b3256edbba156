// A program that logs numbered lines through the library as any host program would; tests run several at once, each
// logging into the one file of their program.
//   runtimelog_writer <writer> <writers> <batches> <lines>
// logs the batches of lines "w<writer> <n>", each once the archiver has taken the one before, and prints how many
// lines it issued. After the first batch it waits until every writer 0 ... <writers> - 1 has taken its first batch,
// so that all of them hold the log file.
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

}  // namespace

int main(int argc, char** argv) {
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
    }
    std::cout << issued << std::endl;
    return 0;
}
