// Switches the ring's active word and stops and restarts the archiver.
#pragma once

#include <memory>
#include <string>

namespace PF::Utils::LOG {

class LogStateManager {
public:
    // The process-wide object, created on first use.
    static std::shared_ptr<LogStateManager> GetInstance();
    // Its holder, released when the library unloads.
    static std::shared_ptr<LogStateManager>& Holder();

    LogStateManager();

    // Turns logging off for the process: active state 0 and the ring's active word 0. It stops nothing: the worker
    // calls it.
    void Disable();
    // These stop or start the archiver, each in its turn (ConfigureTurn.h); RestartArchiver stops a worker that runs
    // before the next starts, writing into `directory`.
    bool StopLogging();
    bool RestartArchiver(const std::string& directory);
    void SetActiveState(int state);
    void SetSecondSwitch(bool on);
    void SetLevel(int level);

    int ActiveState() const { return m_activeState; }
    bool Disabled() const { return m_disabled; }

private:
    bool StopArchiver();
    bool StartArchiverIn(const std::string& directory);

    int m_activeState = 0;
    bool m_secondSwitch = false;
    bool m_disabled = false;
};

}  // namespace PF::Utils::LOG
