// Runs of the installer in child processes, ended as a killed installer is: at a message of the run's page, or by the
// platform layer's test hook before a given change of the files.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "quillset/install_plan.h"

struct ChildEnd {
    bool ended = false;    // the hook ended it at its change
    int code = 0;          // what the work returned, when it was not ended
    uint64_t changes = 0;  // the changes the work made, when it was not ended
};

// Runs `work` in a child process; with `stop` the child ends before the layer's change numbered `stop`, counted from
// the start of `work`. The install log is closed around it, so that nothing buffered is written twice, and opened
// again for appending.
ChildEnd RunInChild(const std::function<int()>& work, uint64_t stop = 0);

// The user that stands for another user of the machine.
inline constexpr uid_t kAnotherUser = 65534;
// Runs `work` in a child process as that user, with its group alone; true when the child became that user and `work`
// returned true. Only root may become another user.
bool RunAsAnotherUser(const std::function<bool()>& work);

// A child process that runs the planned install, and the rollback of an install that failed, and holds still, a live
// installer, at a message of its pages ("status TEXT" or "bar N"); or one that only holds an install folder's store,
// as an installer at work on the folder does, or as the wizard's path page holds it from its Next on (its log kept).
// Ended as a killed one.
class HeldRun {
public:
    HeldRun(InstallPlan& plan, const std::string& stopAt);
    explicit HeldRun(const std::string& installDir, bool atPathPage = false);
    ~HeldRun() { Kill(); }
    HeldRun(const HeldRun&) = delete;
    HeldRun& operator=(const HeldRun&) = delete;

    // Whether the run reached its stop and holds there.
    bool Stopped() const { return stopped_; }
    // Ends the run with SIGKILL; true when it was ended so.
    bool Kill();

private:
    // Runs `work` in the child, which tells through the descriptor that it holds still.
    void Fork(const std::function<void(int fd)>& work);

    pid_t child_ = -1;
    bool stopped_ = false;
};
