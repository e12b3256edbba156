// A process that rolls a log file over as the archiver of a process of its program does, and is killed, or stalls,
// between two of the roll-over's changes on disk.
//   runtimelog_roller <log file> <roll limit> <step> <nth> [<go file>]
// opens the log file as the archiver does and rolls it over, killing itself (SIGKILL) right after the nth change of
// the kind `step` (the number of a RollStep). With a go file it stalls there instead: it makes "<go file>.reached"
// and goes on once the go file stands. Exits 0 when the roll-over ended, 1 when it made none, 2 on wrong arguments,
// 3 when the go file never came.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "LinuxSystem.h"
#include "LogRoll.h"
#include "testsupport/WaitUntil.h"

namespace {

using namespace PF::Utils::LOG;

RollStep gKillStep = RollStep::MovedAside;
int gKillAt = 0;
std::string gGoFile;

void StopAtStep(RollStep step) {
    if (step != gKillStep || --gKillAt != 0) {
        return;
    }
    if (gGoFile.empty()) {
        std::raise(SIGKILL);
    }
    std::ofstream(gGoFile + ".reached").flush();
    if (!Varnix::Testing::WaitUntil([] { return std::filesystem::exists(gGoFile); }, std::chrono::seconds(60))) {
        std::_Exit(3);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5 && argc != 6) {
        return 2;
    }
    const std::string path = argv[1];
    const int rollLimit = std::stoi(argv[2]);
    gKillStep = static_cast<RollStep>(std::stoi(argv[3]));
    gKillAt = std::stoi(argv[4]);
    gGoFile = argc == 6 ? argv[5] : "";
    std::FILE* file = OpenRegularFileToAppend(path);
    if (file == nullptr || rollLimit < 1) {
        return 2;
    }
    SetRollStepHook(StopAtStep);
    RollNotes notes;
    return RollLogFile(file, path, rollLimit, false, notes) == RollResult::Rolled ? 0 : 1;
}
