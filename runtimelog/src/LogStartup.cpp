#include "LogStartup.h"

#include <atomic>
#include <chrono>
#include <thread>

#include "ConfigureTurn.h"
#include "DropLines.h"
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

// A ring block for the current mode, its header placed and set from the settings, not yet the instance; null when
// no block can be had.
RingHead* PrepareRing() {
    void* block = nullptr;
    if (IsUPEnvironment()) {
        block = AcquireProcessRing(kRingBlockSize);
    } else {
        if (!CreateSharedRing() || !OpenSharedRing(kRingBlockSize)) {
            return nullptr;
        }
        block = SharedRingBlock();
    }
    std::atomic<RingHead*> prepared{nullptr};
    RingHead::Init(block, static_cast<int>(kRingBlockSize), static_cast<unsigned int>(Settings().logActive),
                   static_cast<unsigned int>(Settings().logLevel), prepared);
    return prepared.load();
}

// Ends a ring that has stopped being the instance: the writers inside it finish, and what it still holds goes into the
// archiver's file, written by the worker before it stops, or on this thread where no worker runs (it was stopped, or
// none could start for the ring); what cannot go there is counted for the next drop line. Without a ring the archiver
// only stops.
void RetireRing(RingHead* ring) {
    WaitUntilNoVisitors(ring);
    const std::shared_ptr<ShmArchiver> archiver = GetShmArchiver();
    if (ring == nullptr) {
        archiver->Stop();
        return;
    }
    archiver->StopDraining(*ring);
    archiver->WriteClosed(*ring);
}

// Gives a ring the settings' active and level words.
void TakeSettings(RingHead& ring) {
    ring.SetActive(static_cast<unsigned int>(Settings().logActive));
    ring.SetLevel(static_cast<unsigned int>(Settings().logLevel));
}

bool InstallRing() {
    RingHead* ring = PrepareRing();
    if (ring == nullptr) {
        return false;
    }
    RingHead::instance.store(ring, std::memory_order_release);
    return true;
}

bool Close() {
    if (const RingHead* ring = RingHead::GetInstance(); ring != nullptr && ring->Records(kLevelInfo)) {
        WriteLog(kCloseText, kCloseValue, static_cast<unsigned char>(kLevelInfo), kCloseFunction, 0, 0);
    }
    std::this_thread::sleep_for(kCloseDelay);
    // The ring statements go into, also in a child forked while a reconfiguration had a new one ready.
    RetireRing(RingHead::instance.exchange(nullptr));
    ReleaseProcessRings();
    return IsUPEnvironment() || ReleaseSharedRing();
}

// The start-up proper in process-local mode.
void ConfigureAndStart() {
    Close();
    const auto [configPath, logDir] = GetLogPaths();
    if (ConfigFileOpens(configPath)) {
        SetUPEnvironment(false);
        ApplyConfig(configPath);
    }
    if (Settings().logActive != 0) {
        StartArchiverFor(IsUPEnvironment() ? std::string() : logDir, [](bool) { InstallRing(); });
    } else {
        InstallRing();
    }
}

}  // namespace

void StartArchiverFor(const std::string& directory, const std::function<void(bool named)>& goLive) {
    const std::shared_ptr<ShmArchiver> archiver = GetShmArchiver();
    archiver->BeginStarting();
    // A worker still running reads the names as it goes: it ends before they change.
    archiver->Stop();
    try {
        archiver->SetLogDir(directory);
        archiver->Init();
    } catch (...) {
        goLive(false);
        throw;
    }
    goLive(true);
    AtReconfigureStep(ReconfigureStep::RingLive);
    archiver->Start();
}

bool SetupRing() {
    const ConfigureTurn turn;
    return turn.LibraryOpen() && InstallRing();
}

bool CloseReadThreadAndResource() {
    const ConfigureTurn turn;
    return !turn.LibraryOpen() || Close();
}

void CloseForGood() {
    const ConfigureTurn turn;
    if (turn.LibraryOpen()) {
        EndTurns();
        Close();
        TellUntoldDrops();
    }
}

void Init() {
    const ConfigureTurn turn;
    if (!turn.LibraryOpen()) {
        return;
    }
    const auto [configPath, logDir] = GetLogPaths();
    if (ConfigFileOpens(configPath)) {
        SetUPEnvironment(false);
    }
    if (IsUPEnvironment()) {
        ConfigureAndStart();
    }
}

bool LogDoConfigure(std::string configPath, std::string logDir) {
    const ConfigureTurn turn;
    if (!turn.LibraryOpen()) {
        return false;
    }
    UnmapSharedRing();
    SetUPEnvironment(true);
    ApplyConfig(configPath);
    // The ring in use stays the instance until the new one is ready, so that no statement meanwhile finds none and
    // is refused at the gate uncounted. What the old ring holds goes into the old file, and nothing of the new one.
    RingHead* fresh = PrepareRing();
    const auto swap = [fresh] {
        AtReconfigureStep(ReconfigureStep::FreshRingReady);
        RetireRing(RingHead::instance.exchange(fresh));
        AtReconfigureStep(ReconfigureStep::OldWorkerJoined);
    };
    const std::shared_ptr<ShmArchiver> archiver = GetShmArchiver();
    RingHead* old = RingHead::GetInstance();
    if (old == nullptr || !archiver->Running()) {
        // No worker to hand the ring in use over to (the log was closed, its archiver stopped, or its last start found
        // no folder): the new ring goes live as at a start-up, once its worker's file is named, and what the ring in
        // use holds goes into that file first. Where the file cannot be named, the ring in use stays live with the new
        // settings, and what it holds waits there for a later start.
        StartArchiverFor(logDir, [&](bool named) {
            if (named || old == nullptr) {
                swap();
            } else {
                TakeSettings(*old);
            }
        });
        return true;
    }
    archiver->BeginClosing(*old);
    swap();
    StartArchiver(logDir);
    return true;
}

void CloseResource() { CloseReadThreadAndResource(); }

#ifdef ZV_RUNTIMELOG_TEST_HOOKS
namespace {
std::atomic<void (*)(ReconfigureStep)> gReconfigureStepHook{nullptr};
}  // namespace

void SetReconfigureStepHook(void (*hook)(ReconfigureStep step)) { gReconfigureStepHook.store(hook); }

void AtReconfigureStep(ReconfigureStep step) {
    if (const auto hook = gReconfigureStepHook.load(std::memory_order_relaxed)) {
        hook(step);
    }
}
#endif

int DllMain(void*, unsigned long reason, void*) {
    if (reason == 1) {
        Init();
    } else if (reason == 0) {
        CloseResource();
    }
    return 1;
}

}  // namespace PF::Utils::LOG
