// The record of an install run: every file and folder the run creates, a copy of every file it replaces or removes with
// its owner, mode and times (a folder or link it removes is moved away whole, and checked after the move; to another
// volume a link is copied as a link and a folder entry by entry, its owner, mode and times kept with its entry), and
// the identity of what it left at each path. The record and the copies live in the installer's private store for the
// install folder, below its folder in the machine's program data, which no other user can change. No run begins, and
// no rollback acts, in an install folder that a user other than root and the installer's own can change. A run's way
// back is durable before the run changes anything: a change whose way back cannot be kept is not made, and the run
// fails. One installer at a time works on an install folder, its recovery and rollback included. The rollback of a
// failed run, or of a run whose installer was ended, takes back exactly that run and nothing else, and can be repeated
// until it has finished.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "zv/win/held_folder.h"
#include "zv/win/registry.h"

struct JournalEntry;
struct JournalRecord;
struct RegistryEntry;
class JournalStore;
class RegistryWayBack;

class RunJournal {
public:
    // The one record of the program.
    static RunJournal& Instance();
    ~RunJournal();

    // The start of a run on the install folder (ending with a backslash): the folder's store is checked and locked,
    // and so is the folder standing at the path, by what it is, whatever path reached it; then the install folder is
    // checked, and a run that an ended installer left there is taken back. An install log open in another folder than
    // the one standing at the path now (the folder was made again since the log was opened) is opened again in it.
    // Ready: no earlier run waits. Waits: the folder is locked, but the record left there cannot be read, or its
    // rollback did not finish. Refused: a user other than root and the installer's own can change the install folder, a
    // folder in it or one above it, or the store; or another installer works on the folder; nothing is locked. The log
    // says why, but the log of a folder that another installer holds, unless this installer had it open; Refusal says
    // it too. Once the folder is locked, the lines the wizard held back from the log go into it. The folder stays
    // locked until Finish, and where the wizard's path page handed it over, on until the wizard lets it go. A log this
    // installer makes there meanwhile the store records as the product's as it is made; as the folder is let go, it
    // records the install log standing there as the product's where this installer made it, so that a later path
    // page tells it from a user's.
    enum class Started { Ready, Waits, Refused };
    Started Start(const std::string& installDir);
    // Starts recording the started run of the product (an upgrade of it with `upgrade`), then makes every missing level
    // of the install folder, from the top, each recorded before it is made, and locks the install folder as Start does,
    // whose log follows it as there. False when the record cannot be made, or another installer took the folder made:
    // no run may begin then.
    bool Begin(const std::string& productKey, bool upgrade = false);
    // The end of the started run's work: the folder is unlocked, unless a failed run waits for its rollback.
    void Finish();

    // The folder that a path of the started run lies in, held, and the path's last part: reached from the install
    // folder, the user's desktop or Start-menu folder, whichever the path lies below, a level at a time and never
    // through a link; any other path from its own folder. `mayMake` says which missing levels to make on the way.
    std::optional<zv::win::HeldPath> Reach(const std::string& path,
                                           const std::function<bool(std::string_view level)>& mayMake = {});

    // While a run is recorded, before it changes what stands at `name` in `parent` (the path `path`): the way back is
    // made durable, a copy of a file kept, a link or anything else moved away (to another volume a link is copied and
    // then goes, anything else cannot be kept). The path counts as kept only then. False when it cannot be: the change
    // must not be made, and the run fails.
    bool WillChange(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path);
    // The same before the run removes it: a file is copied, a folder or link moved away whole.
    bool WillRemove(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path);
    // While a run is recorded: a link of the run's shortcut list is about to be written at `path`.
    bool WillWriteShortcut(const std::string& path);
    // While a run is recorded, before it writes the `size` bytes at `data`, of the type, to the value `name` of the
    // registry key `key`: what stands there, or the keys the write is to make, and what the write writes are recorded,
    // durable. False when they cannot be: the value must not be written, and the run fails.
    bool WillWriteValue(zv::win::RootKey root, const std::string& key, const std::string& name, uint32_t type,
                        const void* data, size_t size);
    // The same before the run creates the service `name` with its display name, the image path and the start type:
    // where none stands under that name, that the run makes it so.
    bool WillCreateService(const std::string& name, const std::string& imagePath, uint32_t startType);
    // The same before the run stops and deletes the service `name`: the service as it stands, its key with all it
    // holds, and whether it runs.
    bool WillRemoveService(const std::string& name);
    // The same before the run deletes the registry key `key` with everything below it: every key and value in it.
    bool WillRemoveKey(zv::win::RootKey root, const std::string& key);
    // While a run is recorded: the file open as `fd` was just made at the path, and its bytes are yet to be written.
    // False when that cannot be recorded: the file must go again.
    bool Writing(const std::string& path, int fd);
    // While a run is recorded, before the run makes a new file or folder at the path (kMaking), moves a file there or
    // changes its mode: what is to stand there is recorded, durable, as what the run made. False when it cannot be.
    bool Expect(const std::string& path, const zv::win::FileIdentity& identity);
    // While a run is recorded: the run has made or written what stands at `name` in `parent` now.
    void Made(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path);
    // The same of what the run found at the path with this identity, as it checked it.
    void Made(const std::string& path, const zv::win::FileIdentity& identity);
    // Whether a new file or folder at the path is made aside: while a run is recorded, below the user's desktop and
    // Start-menu folders, where a user's own empty file or folder may come to stand at a path the record names, the
    // run's own is known by its identity before it stands at its path. It is made under a name of the run's own in
    // the path's folder (WillMakeAside), its identity recorded (MadeAside), and only then renamed to the path,
    // replacing nothing (run_files, which removes what it made where the move fails). Where what stands at either
    // name is not what was made, or the move fails, the path is not the run's (NotMade).
    bool MakesAside(const std::string& path) const;
    // A name of the run's own in `parent`, the folder of `path`, where nothing stands, with a part no one can guess,
    // recorded durably as a path where a file, or with `folder` a folder, is about to be made; none when that cannot
    // be recorded: nothing may be made then.
    std::optional<std::string> WillMakeAside(const zv::win::HeldFolder& parent, const std::string& path, bool folder);
    // What was made under the name `aside` beside `path` has this identity, recorded durably for both; false when that
    // cannot be recorded: what was made must go again.
    bool MadeAside(const std::string& path, const std::string& aside, const zv::win::FileIdentity& identity);
    // What was made for the path is not at the path: the path is no longer counted as the run's creation. Nothing is
    // removed.
    void NotMade(const std::string& path);
    // While a run is recorded, before the packages' programs run in an install folder whose contents they may
    // change (the scripts of an upgrade, the programs of an install): the way back of everything there but the install
    // log and what the run made is kept, a file copied, a link copied as a link, a folder recorded with its owner, mode
    // and times, so that whatever the programs change, move or remove comes back. False when that cannot be kept whole:
    // the programs must not run, and the run fails.
    bool KeepForPrograms();
    // While a run is recorded: the packages' programs are about to run, and have run. Before they run, the record
    // says durably what stands below the install folder that the record does not name (what stood there before the
    // run, with its identity), and that from then on what stands at a path the record keeps, and what comes to stand
    // at a path it does not name, is the run's: a take-back puts every kept copy back and takes away what the
    // programs made, setting aside in the store what its record does not know by its identity. False when that
    // cannot be recorded: the programs must not run, and the run fails. After they ran, what they added is recorded as
    // created by the run, and what they changed of the run's own, or where the run kept the way back for them, is
    // recorded again, by identity; the run's own files are told by the identities its record gives them, never by
    // times.
    bool WatchForNewFiles();
    void RecordNewFiles();
    // The end of the recorded run: a run that succeeded drops its record and then its copies, a failed one keeps
    // them for its rollback.
    void End(bool failed);
    // Whether a change of the run was refused because its way back could not be kept.
    bool StepRefused() const { return stepRefused_; }

    // True while the record of a failed run waits for its rollback; of a failed upgrade.
    bool HoldsFailedRun() const { return state_ == State::Held; }
    bool HoldsFailedUpgrade() const { return state_ == State::Held && upgrade_; }
    // Whether the recorded run created, replaced or removed what stands at `path`; what it only kept for its programs
    // (KeepForPrograms), and changed no further itself, is not counted.
    bool Touched(const std::string& path) const;
    // Takes the failed run back: the services it made go and the registry values it wrote come back, then what it
    // created goes, what it replaced or removed comes back, the install log stays. False when something of the run
    // stayed or was left alone: the log names it, and what a later start may still take back stays in the record.
    bool Rollback();
    // Takes back a run whose record an installer that was ended left for the install folder, with a log line; true
    // when there was none or nothing of it stayed. False, with the reason in the log, when the folder's store does not
    // pass, another installer works on the folder, or the record cannot be read, which then stays as it is.
    bool RecoverUnfinished(const std::string& installDir);
    // The install folders with the record of an unfinished run of the product.
    static std::vector<std::string> UnfinishedFolders(const std::string& productKey);
    // The completion page has shown SetAsideList, what take-backs set aside: the stores keep their lists of it until
    // then, whatever start or page an installer was ended at, and drop them now. A store that another installer
    // holds keeps its list for a later page.
    void SetAsideShown();
    // Drops the record in memory and unlocks the folder, as a new start of the program does; files stay as they are.
    void Clear();
    // Why the last start or beginning of a run did not let a run begin, as the log says it; empty when it did.
    const std::string& Refusal() const { return refusal_; }

    // Where the record of a run into `installDir` is kept, and its kept copies.
    static std::string RecordPath(const std::string& installDir);
    static std::string CopiesPath(const std::string& installDir);

    // A file, folder or link as it is known wherever it moves: volume, index and time of making.
    using StableIdentity = std::tuple<uint64_t, uint64_t, int64_t>;

private:
    enum class State { Idle, Recording, Held };

    RunJournal();
    void SetInstallDir(const std::string& installDir);
    // Drops the run in memory; the store stays locked.
    void ResetRun();
    // No run may begin: the log says why, and so does Refusal.
    void Decline(std::string why);
    bool MakeInstallFolder();
    // Makes the folder at a path when nothing stands there, as one of the run's; false when it cannot.
    bool MakeMissingLevel(const std::string& path);
    bool KeepCopy(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path);
    bool KeepMoved(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path,
                   const zv::win::FileIdentity& identity);
    // A link kept as a copy of it, which stays where it is.
    bool KeepLinkCopy(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path,
                      const zv::win::FileIdentity& identity);
    // KeepForPrograms below the held folder at the path.
    bool KeepBelow(const zv::win::HeldFolder& folder, const std::string& path);
    // The install log, open in another folder than the install folder held, is opened again there.
    void FollowLog();
    // Records that a copy is about to be made of what stands at the path, with this identity; its number, or none.
    std::optional<uint64_t> NoteCopying(const zv::win::FileIdentity& identity, const std::string& path);
    // Records that what stands at the path is kept as a new copy, which it names; none when that cannot be recorded.
    std::optional<uint64_t> RecordKept(const std::string& path, const zv::win::FileIdentity& identity);
    // The path's way back is durable: it counts as kept. True.
    bool Kept(const std::string& key);
    // The run itself changes the path it kept already, one it kept for its programs too. True.
    bool ChangedByTheRun(const std::string& key);
    // A change that may not be made: logged, and the run fails.
    bool Refuse(const std::string& path);
    bool Record(JournalEntry entry);
    // Records the registry's way back of a change, durable; false when it cannot.
    bool RecordRegistry(const std::vector<RegistryEntry>& entries);
    // Keeps the registry's way back of a change of `what` with `keep`, given RecordRegistry; false, the change
    // refused, when it cannot be kept.
    using RegistryRecorder = std::function<bool(const std::vector<RegistryEntry>&)>;
    bool KeepRegistry(const std::string& what, const std::function<bool(const RegistryRecorder&)>& keep);
    void RecordMade(const std::string& path, const std::string& key, const zv::win::FileIdentity& identity, bool sync);
    bool Noted(const std::string& key) const;
    bool InsideCreated(const std::string& key) const;
    struct Listed {
        std::string path;
        zv::win::FileIdentity identity;
    };
    // Everything below the held folder but the install log, each folder before what it holds, never through a link.
    void ListInstallFolder(const zv::win::HeldFolder& folder, const std::string& path, std::vector<Listed>& out) const;

    State state_ = State::Idle;
    bool upgrade_ = false;
    bool stepRefused_ = false;
    std::string refusal_;
    std::string installDir_;
    std::string installKey_;  // its Linux path
    std::string spared_;      // key of the install log
    std::unique_ptr<JournalStore> store_;
    zv::win::HeldFolder installFolder_;
    std::unique_ptr<JournalRecord> record_;
    std::unique_ptr<RegistryWayBack> registryWayBack_;
    std::set<std::string> created_;                                 // keys of what the run created
    std::set<std::string> noted_;                                   // keys with an entry
    std::map<std::string, zv::win::FileIdentity> keptForPrograms_;  // what was kept before the programs ran, by key
    std::set<std::string> onlyKeptForPrograms_;  // keys of what the run kept for its programs and left to them
    std::set<std::string> watched_;              // keys that were there before the programs ran
    std::set<StableIdentity> watchedFiles_;      // what stood there then
    std::set<std::string> shortcuts_;            // keys of the links of the run's shortcut list
};

inline constexpr const char* kJournalFileName = "installjournal.txt";
inline constexpr const char* kJournalBackupFolder = "installjournal.bak";
