// A program that logs through the library as any host program would; the start-up tests run it in a child.
//   runtimelog_probe                              log one INFO and one DEBUG line and report the mode
//   runtimelog_probe <config> <logdir>            the same after LogDoConfigure(config, logdir); where that cannot
//                                                 make the folder, "not configured" first, and on as a service would
//   runtimelog_probe <config> <logdir> <file>     the same, then <file> renamed onto the program's own path (argv[0]),
//                                                 as an upgrade replaces a running program, and all of it again
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <string>

#include "runtimelog/LogControl.h"
#include "runtimelog/WriteLog.h"

namespace {

void ReportAndLog() {
    using namespace PF::Utils::LOG;
    const RingHead* ring = RingHead::GetInstance();
    std::cout << "local=" << IsUPEnvironment() << " ring=" << (ring != nullptr);
    if (ring != nullptr) {
        std::cout << " active=" << ring->ActiveWord() << " level=" << ring->LevelWord();
    }
    std::cout << std::endl;
    for (unsigned level : {kLevelDebug, kLevelInfo}) {
        if (LogGate(level)) {
            WriteLog("probe line at level ", level, static_cast<unsigned char>(level), "Probe::main", 0, 0);
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    using PF::Utils::LOG::LogDoConfigure;
    if (argc >= 3) {
        try {
            LogDoConfigure(argv[1], argv[2]);
        } catch (const std::filesystem::filesystem_error&) {
            std::cout << "not configured" << std::endl;
        }
    }
    ReportAndLog();
    if (argc == 4) {
        if (std::rename(argv[3], argv[0]) != 0) {
            std::perror("rename onto the program");
            return 1;
        }
        LogDoConfigure(argv[1], argv[2]);
        ReportAndLog();
    }
    return 0;
}
