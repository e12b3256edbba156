#include "quillset/plan_folder.h"

#include <sys/file.h>
#include <unistd.h>

#include <atomic>

#include "journal_store.h"

namespace {

using zv::win::HeldFolder;

constexpr uint32_t kPrivateFolder = 0700;
// A name taken by a folder an ended installer left, or a folder a start took for one left as it was made, gives way
// to the next; so does a store removed as the reading began.
constexpr int kTries = 8;

bool Lock(const HeldFolder& folder) { return flock(folder.Descriptor(), LOCK_EX | LOCK_NB) == 0; }

}  // namespace

PlanFolder::PlanFolder(const std::string& installDir) : installDir_(installDir) {
    static std::atomic<uint64_t> readings{0};
    for (int tries = 0; tries < kTries; ++tries) {
        std::string storePath;
        store_ = installDir.empty() ? JournalStore::Home(storePath) : JournalStore::Folder(installDir, true, storePath);
        if (!store_.IsOpen()) continue;
        // Where no install folder is chosen yet, the readings of installers ended as they read there go first: no
        // start of a run on an install folder ever finds them.
        if (installDir.empty() && tries == 0) JournalStore::RemoveEndedReadings(store_);
        // The prefix, the process and the reading's number.
        const std::string name =
            std::string(kPlanFolderPrefix) + "." + std::to_string(getpid()) + "." + std::to_string(readings++);
        if (!store_.MakeFolder(name, kPrivateFolder)) continue;
        HeldFolder folder = store_.Folder(name);
        // Locked at its name: a start that took it for one left before the lock leaves nothing there.
        if (!folder.IsOpen() || !Lock(folder) || store_.IdentityOf(name) != folder.Identity()) continue;
        folder_ = std::move(folder);
        name_ = name;
        path_ = storePath + "\\" + name + "\\";
        return;
    }
}

PlanFolder::~PlanFolder() {
    if (!folder_.IsOpen() || !folder_.RemoveContents() || !store_.RemoveFolder(name_)) return;
    // The store made for the reading goes with it, unless an installer holds it or it holds anything else, and so does
    // the stores' folder.
    folder_ = HeldFolder();
    store_ = HeldFolder();
    JournalStore::RemoveUnused(installDir_);
}

void PlanFolder::RemoveLeft(const std::string& installDir) {
    std::string storePath;
    JournalStore::RemoveEndedReadings(JournalStore::Folder(installDir, false, storePath));
}
