// A process that rolls a log file over as the archiver of a process of its program does, and is killed, or stalls,
// between two of the roll-over's changes on disk.
//   runtimelog_roller <log file> <roll limit> <step> <nth> [<go file> [fork]]
// opens the log file as the archiver does and rolls it over, killing itself (SIGKILL) right after the nth change of
// the kind `step` (the number of a RollStep). With a go file it stalls there instead: it makes "<go file>.reached" and
// goes on once the go file stands, or ends (exit 3) once the process that started it has ended. With "fork" it takes
// its turn to append as well before it stalls, and forks a child that does not exec, as a program may while its
// archiver holds its locks: the child writes its number into "<go file>.child" before the roller makes
// "<go file>.reached", and then waits as the roller does. Exits 0 when the roll-over ended, 1 when it made none, 2
// on wrong arguments.
#include <sys/types.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include "AppendLock.h"
#include "RollLock.h"
#include "LinuxSystem.h"
#include "LogRoll.h"

namespace {

using namespace PF::Utils::LOG;

std::string gPath;
RollStep gKillStep = RollStep::MovedAside;
int gKillAt = 0;
std::string gGoFile;
bool gFork = false;
pid_t gStarter = 0;

// Waits until the go file stands; ends the process once the one that started it has ended.
void AwaitGo() {
    while (!std::filesystem::exists(gGoFile)) {
        if (::kill(gStarter, 0) != 0) {
            std::_Exit(3);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void StopAtStep(RollStep step) {
    if (step != gKillStep || --gKillAt != 0) {
        return;
    }
    if (gGoFile.empty()) {
        std::raise(SIGKILL);
    }
    std::optional<AppendLock> turn;
    if (gFork) {
        turn.emplace(RollLockName(gPath), true, std::chrono::milliseconds(0));
        if (::fork() == 0) {
            // Written whole under another name first: the roller goes on as soon as the name stands.
            const std::string written = gGoFile + ".child.new";
            std::ofstream(written) << ::getpid() << std::endl;
            std::rename(written.c_str(), (gGoFile + ".child").c_str());
            AwaitGo();
            std::_Exit(0);
        }
        while (!std::filesystem::exists(gGoFile + ".child")) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }
    std::ofstream(gGoFile + ".reached").flush();
    AwaitGo();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5 || argc > 7) {
        return 2;
    }
    gPath = argv[1];
    const int rollLimit = std::stoi(argv[2]);
    gKillStep = static_cast<RollStep>(std::stoi(argv[3]));
    gKillAt = std::stoi(argv[4]);
    gGoFile = argc >= 6 ? argv[5] : "";
    gFork = argc == 7 && std::string(argv[6]) == "fork";
    gStarter = ::getppid();
    std::FILE* file = OpenRegularFileToAppend(gPath);
    if (file == nullptr || rollLimit < 1) {
        return 2;
    }
    SetRollStepHook(StopAtStep);
    RollNotes notes;
    return RollLogFile(file, gPath, rollLimit, false, notes) == RollResult::Rolled ? 0 : 1;
}
