// A program that logs through the library as any host program would; the start-up tests run it in a child.
//   runtimelog_probe                      log one INFO and one DEBUG line and report the mode
//   runtimelog_probe <config> <logdir>    the same after LogDoConfigure(config, logdir)
#include <iostream>
#include <string>

#include "runtimelog/LogControl.h"
#include "runtimelog/WriteLog.h"

int main(int argc, char** argv) {
    using namespace PF::Utils::LOG;
    if (argc == 3) {
        LogDoConfigure(argv[1], argv[2]);
    }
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
    return 0;
}
