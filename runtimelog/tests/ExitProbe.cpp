// A program whose main returns while a detached thread of its own reconfigures the log again and again: the exit
// tests run it in a child.
//   runtimelog_exit_probe <config> <logdir>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "runtimelog/LogControl.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        return 2;
    }
    static std::atomic<int> configured{0};
    std::thread([config = std::string(argv[1]), logDir = std::string(argv[2])] {
        for (;;) {
            PF::Utils::LOG::LogDoConfigure(config, logDir);
            ++configured;
        }
    }).detach();
    // Main returns while the thread is in the middle of its reconfigurations.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (configured.load() < 2 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    return configured.load() < 2 ? 3 : 0;
}
