/*
 * Forks child processes for installer work that is to be cut short, so that tests can look at what
 * a killed run leaves behind. RunInChild lets the work finish or end at a numbered change, and
 * gets the number of changes back through a pipe; HeldRun keeps its child alive at a chosen point
 * until Kill. Both close the install log before the fork, let the child open its own, and reopen
 * the parent's once the child has answered, ended or run out of time. A child whose work returns
 * leaves through _exit, so the exit handlers inherited from the test program do not run in it.
 */
#include "child_run.h"

#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>

#include "quillset/file_thread.h"
#include "quillset/globals.h"
#include "quillset/install_folder.h"
#include "quillset/run_journal.h"
#include "recording_sink.h"
#include "zv/win/held_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr int kEndedAtChange = 86;  // the exit code of a child the hook ended
constexpr auto kStopWait = 60s;
constexpr std::chrono::milliseconds kRunWait = 60s;

// A progress page that holds the run still at one of its messages and tells the test so.
class StoppingSink : public RecordingSink {
public:
    StoppingSink(std::string stopAt, int fd) : stopAt_(std::move(stopAt)), fd_(fd) {}
    void OnStatusText(const std::string& text) override { Reached("status " + text); }
    void SetPosition(int position) override { Reached("bar " + std::to_string(position)); }

private:
    // The byte goes out before the child holds still, since nothing runs after it. The run is then
    // stuck inside its own callback, in the middle of the step that sent the message. The loop is
    // needed because pause returns after a handled signal.
    void Reached(const std::string& message) {
        if (message != stopAt_) return;
        (void)!write(fd_, "!", 1);
        for (;;) pause();
    }

    std::string stopAt_;
    int fd_;
};

std::string LogPath() { return InstallDir + "installlog.txt"; }

// A pipe closed by a child that ended also makes poll return 1; the read then gives 0 bytes, not
// `size`, and the result is false.
bool ReadWithin(int fd, void* data, size_t size, std::chrono::milliseconds limit) {
    pollfd ready{fd, POLLIN, 0};
    return poll(&ready, 1, static_cast<int>(limit.count())) == 1 && read(fd, data, size) == static_cast<ssize_t>(size);
}

}  // namespace

bool BecomeAnotherUser() {
    // The user goes last, because without root's rights the groups could no longer be changed.
    // Setting the real, effective and saved ids together leaves no way back to root.
    return setgroups(0, nullptr) == 0 && setresgid(kAnotherUser, kAnotherUser, kAnotherUser) == 0 &&
           setresuid(kAnotherUser, kAnotherUser, kAnotherUser) == 0;
}

bool RunAsAnotherUser(const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child == 0) _exit(BecomeAnotherUser() && work() ? 0 : 1);
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

ChildEnd RunInChild(const std::function<int()>& work, uint64_t stop) {
    int fds[2];
    if (pipe(fds) != 0) return {};
    InstallLog.Close();
    const pid_t child = fork();
    if (child == 0) {
        close(fds[0]);
        InstallLog.Open(LogPath(), false);
        // The counter is inherited through the fork, so the stop is counted from its present
        // value: with start 40 and stop 3 the hook is set to 43.
        const uint64_t start = zv::win::ChangesForTesting();
        if (stop != 0) zv::win::ExitAtChangeForTesting(start + stop, kEndedAtChange);
        const int code = work();
        // _exit writes out no buffers, so the log is closed by hand before it.
        InstallLog.Close();
        const uint64_t changes = zv::win::ChangesForTesting() - start;
        (void)!write(fds[1], &changes, sizeof changes);
        _exit(code);
    }
    // While the parent held this end open, the pipe would not close with the child, and a child
    // ended by the hook would be waited for until the time limit.
    close(fds[1]);
    ChildEnd end;
    int status = 0;
    // The child answers when its work returns, or closes the pipe as it ends; one that does neither is ended.
    pollfd answer{fds[0], POLLIN, 0};
    const bool answered = child > 0 && poll(&answer, 1, static_cast<int>(kRunWait.count())) == 1;
    if (child > 0 && !answered) kill(child, SIGKILL);
    const bool counted = answered && read(fds[0], &end.changes, sizeof end.changes) == sizeof end.changes;
    if (child > 0) waitpid(child, &status, 0);
    close(fds[0]);
    InstallLog.Open(LogPath(), false);
    end.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The exit code alone does not settle it, as the work itself may return 86; in that case the
    // count has arrived, and `ended` stays false.
    end.ended = !counted && end.code == kEndedAtChange;
    return end;
}

HeldRun::HeldRun(InstallPlan& plan, const std::string& stopAt) {
    Fork([&](int fd) {
        StoppingSink sink(stopAt, fd);
        sink.content = &plan;
        InstallMode = kModeInstall;
        CFileThread worker;
        worker.SetOwner(&sink);
        worker.InstallRun();
        // A rollback follows only when the install left one pending; otherwise the child returns
        // without having held still, and Stopped() is false.
        if (RollbackPending == 0) return;
        InstallLog.Close();  // as the rollback page does
        worker.UninstallRun();
    });
}

HeldRun::HeldRun(const std::string& installDir, bool atPathPage) {
    Fork([&](int fd) {
        // The hold lives in this frame, which is never left once the child pauses, so it lasts
        // until the process is killed. A refusal returns without sending the byte.
        InstallFolderHold page;
        std::string refusal;
        if (atPathPage ? !page.Take(installDir, refusal)
                       : RunJournal::Instance().Start(installDir) == RunJournal::Started::Refused)
            return;
        (void)!write(fd, "!", 1);
        for (;;) pause();
    });
}

void HeldRun::Fork(const std::function<void(int fd)>& work) {
    int fds[2];
    if (pipe(fds) != 0) return;
    InstallLog.Close();
    child_ = fork();
    if (child_ == 0) {
        close(fds[0]);
        InstallLog.Open(LogPath(), false);
        work(fds[1]);
        _exit(1);  // the work never held still
    }
    close(fds[1]);
    char byte = 0;
    stopped_ = child_ > 0 && ReadWithin(fds[0], &byte, 1, kStopWait);
    close(fds[0]);
    InstallLog.Open(LogPath(), false);
}

bool HeldRun::Kill() {
    // After a first Kill child_ is -1, so the destructor's call does nothing; kill(-1, ...) would
    // signal every process the user may reach.
    if (child_ <= 0) return false;
    kill(child_, SIGKILL);
    int status = 0;
    waitpid(child_, &status, 0);
    child_ = -1;
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
