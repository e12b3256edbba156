#include "LogStartup.h"

#include <chrono>
#include <thread>

#include "ClosedRing.h"
#include "LogConfig.h"
#include "runtimelog/LogControl.h"
#include "RingBlocks.h"
#include "RingControl.h"
#include "RingVisitors.h"
#include "ShmArchiver.h"
#include "runtimelog/WriteLog.h"

namespace PF::Utils::LOG {

namespace {

constexpr auto kCloseDelay = std::chrono::milliseconds(100);
constexpr const char* kCloseFunction = "PF::Utils::LOG::CloseReadThreadAndResource";
constexpr const char* kCloseText = "RingHead Deconstruction";
constexpr char kCloseValue[22] = " RingHead Set Nullptr";

void StartArchiver(const std::string& directory) {
    const std::shared_ptr<ShmArchiver> archiver = GetShmArchiver();
    archiver->SetLogDir(directory);
    archiver->Init();
    archiver->Start();
}

}  // namespace

bool SetupRing() {
    void* block = nullptr;
    if (IsUPEnvironment()) {
        if (!AllocateProcessRing(kRingBlockSize)) {
            return false;
        }
        block = ProcessRingBlock();
    } else {
        if (!CreateSharedRing() || !OpenSharedRing(kRingBlockSize)) {
            return false;
        }
        block = SharedRingBlock();
    }
    if (block == nullptr) {
        return false;
    }
    RingHead::Init(block, static_cast<int>(kRingBlockSize), RingHead::instance);
    if (RingHead* ring = RingHead::GetInstance()) {
        ring->SetActive(static_cast<unsigned int>(Settings().logActive));
        ring->SetLevel(static_cast<unsigned int>(Settings().logLevel));
    }
    return true;
}

bool CloseReadThreadAndResource() {
    if (const RingHead* ring = RingHead::GetInstance(); ring != nullptr && ring->Records(kLevelInfo)) {
        WriteLog(kCloseText, kCloseValue, static_cast<unsigned char>(kLevelInfo), kCloseFunction, 0, 0);
    }
    std::this_thread::sleep_for(kCloseDelay);
    void* block = IsUPEnvironment() ? ProcessRingBlock() : SharedRingBlock();
    RingHead::instance.store(nullptr);
    // Writers that took the instance before it was dropped finish before the block goes.
    WaitUntilNoVisitors(block);
    const std::shared_ptr<ShmArchiver> archiver = GetShmArchiver();
    if (block == nullptr) {
        archiver->Stop();
    } else {
        // What the ring still holds goes into the archiver's file; what cannot go there is counted for the next
        // drop line.
        RingHead& closed = *static_cast<RingHead*>(block);
        archiver->StopDraining(closed);
        ClosedRing::Empty(closed);
    }
    return IsUPEnvironment() ? FreeProcessRing() : ReleaseSharedRing();
}

bool ConfigureAndStart() {
    CloseReadThreadAndResource();
    const auto [configPath, logDir] = GetLogPaths();
    if (ConfigFileOpens(configPath)) {
        SetUPEnvironment(false);
        ApplyConfig(configPath);
    }
    SetupRing();
    if (Settings().logActive != 0) {
        StartArchiver(IsUPEnvironment() ? std::string() : logDir);
    }
    return true;
}

void Init() {
    const auto [configPath, logDir] = GetLogPaths();
    if (ConfigFileOpens(configPath)) {
        SetUPEnvironment(false);
    }
    if (IsUPEnvironment()) {
        ConfigureAndStart();
    }
}

bool LogDoConfigure(std::string configPath, std::string logDir) {
    RingHead::instance.store(nullptr);
    UnmapSharedRing();
    CloseReadThreadAndResource();
    SetUPEnvironment(true);
    ApplyConfig(configPath);
    SetupRing();
    StartArchiver(logDir);
    return true;
}

void CloseResource() { CloseReadThreadAndResource(); }

int DllMain(void*, unsigned long reason, void*) {
    if (reason == 1) {
        Init();
    } else if (reason == 0) {
        CloseResource();
    }
    return 1;
}

}  // namespace PF::Utils::LOG
