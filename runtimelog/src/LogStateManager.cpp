/*
 * Keeps the process's view of whether logging is on and moves the ring's active word and the
 * archiver along with it. The four switching methods take a ConfigureTurn, go on while the library
 * is open, and then use StopArchiver and StartArchiverIn, which take no turn themselves. Disable
 * and SetLevel write to the ring without a turn.
 */
#include "LogStateManager.h"

#include <mutex>

#include "ConfigureTurn.h"
#include "ForkHandlers.h"
#include "LogConfig.h"
#include "LogStartup.h"
#include "runtimelog/RingHead.h"
#include "ShmArchiver.h"

namespace PF::Utils::LOG {

namespace {

std::mutex gHolderMutex;

}  // namespace

std::mutex& StateManagerHolderMutex() { return gHolderMutex; }

std::shared_ptr<LogStateManager>& LogStateManager::Holder() {
    static std::shared_ptr<LogStateManager> holder;
    return holder;
}

std::shared_ptr<LogStateManager> LogStateManager::GetInstance() {
    // Held over both the test and the creation, so two first callers cannot each make an object.
    std::lock_guard lock(gHolderMutex);
    std::shared_ptr<LogStateManager>& holder = Holder();
    if (!holder) {
        holder = std::make_shared<LogStateManager>();
    }
    return holder;
}

LogStateManager::LogStateManager() {
    if (const RingHead* ring = RingHead::GetInstance()) {
        m_activeState = static_cast<int>(ring->ActiveWord());
    }
}

void LogStateManager::Disable() {
    m_activeState = 0;
    m_disabled = true;
    if (RingHead* ring = RingHead::GetInstance()) {
        ring->SetActive(0);
    }
}

bool LogStateManager::StopLogging() {
    const ConfigureTurn turn;
    return turn.LibraryOpen() && StopArchiver();
}

bool LogStateManager::RestartArchiver(const std::string& directory) {
    const ConfigureTurn turn;
    return turn.LibraryOpen() && StartArchiverIn(directory);
}

void LogStateManager::SetActiveState(int state) {
    const ConfigureTurn turn;
    if (!turn.LibraryOpen() || state == m_activeState) {
        return;
    }
    // Kept even when there is no ring. Going from 1 to 2 stops the archiver and starts it again.
    m_activeState = state;
    StopArchiver();
    if (state != 0) {
        StartArchiverIn(GetLogPaths().second);
    }
}

void LogStateManager::SetSecondSwitch(bool on) {
    const ConfigureTurn turn;
    if (!turn.LibraryOpen() || on == m_secondSwitch) {
        return;
    }
    m_secondSwitch = on;
    StopArchiver();
    if (on) {
        StartArchiverIn(GetLogPaths().second);
    }
    // Switching off leaves the word 0 through StopArchiver, so the active state follows it to 0.
    if (const RingHead* ring = RingHead::GetInstance()) {
        m_activeState = static_cast<int>(ring->ActiveWord());
    }
}

bool LogStateManager::StopArchiver() {
    RingHead* ring = RingHead::GetInstance();
    if (ring == nullptr) {
        return false;
    }
    // Cleared before the stop, so that new statements are turned away at their gate first.
    ring->SetActive(0);
    GetShmArchiver()->Stop();
    return true;
}

bool LogStateManager::StartArchiverIn(const std::string& directory) {
    RingHead* ring = RingHead::GetInstance();
    if (ring == nullptr) {
        return false;
    }
    // The callback stores 1 whatever its argument; true below means a ring was found, not that the
    // archiver runs.
    StartArchiverFor(directory, [ring](bool) { ring->SetActive(1); });
    return true;
}

void LogStateManager::SetLevel(int level) {
    if (RingHead* ring = RingHead::GetInstance()) {
        ring->SetLevel(static_cast<unsigned int>(level));
    }
}

}  // namespace PF::Utils::LOG
