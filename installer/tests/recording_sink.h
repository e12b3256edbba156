// A progress page for the tests: records every message of the worker as a short line and points
// to the two plans (none by default).
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "quillset/install_sink.h"

class RecordingSink : public IInstallSink {
public:
    // Lines: "progress N", "status TEXT", "finished", "uninstall done", and the extraction's
    // direct updates "label TEXT", "bar N".
    std::vector<std::string> Messages() const;
    // Waits for the finished message; false when it did not come in time.
    bool WaitFinished(std::chrono::milliseconds limit);

    void OnProgressPos(int position) override { Record("progress " + std::to_string(position)); }
    void OnStatusText(const std::string& text) override { Record("status " + text); }
    void OnWorkFinished() override;
    void OnUninstallDone() override { Record("uninstall done"); }
    void SetStatusText(const std::string& text) override { Record("label " + text); }
    void SetPosition(int position) override { Record("bar " + std::to_string(position)); }
    InstallPlan* ContentPlan() override { return content; }
    InstallPlan* UpdatePlan() override { return update; }

    InstallPlan* content = nullptr;
    InstallPlan* update = nullptr;

private:
    void Record(std::string line);

    mutable std::mutex mutex_;
    std::condition_variable finished_;
    std::vector<std::string> messages_;
    bool done_ = false;
};
