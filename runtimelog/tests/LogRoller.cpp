// A process that rolls a log file over as the archiver of a process of its program does, and is killed between two
// of the roll-over's changes on disk.
//   runtimelog_roller <log file> <roll limit> <step> <nth>
// opens the log file as the archiver does and rolls it over, killing itself (SIGKILL) right after the nth change of
// the kind `step` (the number of a RollStep). Exits 0 when the roll-over ended first, 1 when it made none, 2 on wrong
// arguments.
#include <csignal>
#include <cstdio>
#include <string>

#include "LinuxSystem.h"
#include "LogRoll.h"

namespace {

using namespace PF::Utils::LOG;

RollStep gKillStep = RollStep::MovedAside;
int gKillAt = 0;

void KillAtStep(RollStep step) {
    if (step == gKillStep && --gKillAt == 0) {
        std::raise(SIGKILL);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        return 2;
    }
    const std::string path = argv[1];
    const int rollLimit = std::stoi(argv[2]);
    gKillStep = static_cast<RollStep>(std::stoi(argv[3]));
    gKillAt = std::stoi(argv[4]);
    std::FILE* file = OpenRegularFileToAppend(path);
    if (file == nullptr || rollLimit < 1) {
        return 2;
    }
    SetRollStepHook(KillAtStep);
    RollNotes notes;
    return RollLogFile(file, path, rollLimit, false, notes) == RollResult::Rolled ? 0 : 1;
}
