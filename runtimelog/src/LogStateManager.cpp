#include "LogStateManager.h"

#include <mutex>

#include "ForkHandlers.h"
#include "LogConfig.h"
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
    RingHead* ring = RingHead::GetInstance();
    if (ring == nullptr) {
        return false;
    }
    ring->SetActive(0);
    GetShmArchiver()->Stop();
    return true;
}

bool LogStateManager::RestartArchiver(const std::string& directory) {
    const std::shared_ptr<ShmArchiver> archiver = GetShmArchiver();
    RingHead* ring = RingHead::GetInstance();
    if (!archiver || ring == nullptr) {
        return false;
    }
    ring->SetActive(1);
    archiver->SetLogDir(directory);
    archiver->Init();
    archiver->Start();
    return true;
}

void LogStateManager::SetActiveState(int state) {
    if (state == m_activeState) {
        return;
    }
    m_activeState = state;
    StopLogging();
    if (state != 0) {
        RestartArchiver(GetLogPaths().second);
    }
}

void LogStateManager::SetSecondSwitch(bool on) {
    if (on == m_secondSwitch) {
        return;
    }
    m_secondSwitch = on;
    StopLogging();
    if (on) {
        RestartArchiver(GetLogPaths().second);
    }
    if (const RingHead* ring = RingHead::GetInstance()) {
        m_activeState = static_cast<int>(ring->ActiveWord());
    }
}

void LogStateManager::SetLevel(int level) {
    if (RingHead* ring = RingHead::GetInstance()) {
        ring->SetLevel(static_cast<unsigned int>(level));
    }
}

}  // namespace PF::Utils::LOG
