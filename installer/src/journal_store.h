// The installer's private store for the runs into one install folder, below its folder in the machine's program data
// ("C:\ProgramData\Quillset\<hash of the install folder>\"): the record of the run ("installjournal.txt") and the
// copies it keeps of what it replaces or removes ("installjournal.bak\<number>"). No user but the installer's can
// change the store or any folder that leads to it. The store is opened once and locked for as long as a run, its
// rollback or its recovery works on the install folder, and from the wizard's path page on, through the run that
// begins there, to the wizard's end, so that one installer at a time does (the lock is never waited for); every file
// in it is made, read, renamed and removed relative to it. The store is named by the install folder's path, and the
// folder itself is locked with it by what it is, whatever path reached it. The record is written ahead of what it
// records, and a new record takes the place of the old one whole or not at all.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "journal_record.h"
#include "zv/win/held_folder.h"
#include "zv/win/private_folder.h"

// The start of the name of a folder where one reading of the plan of a run unpacks what it reads, in the store; the
// reading holds it locked while it lasts.
inline constexpr std::string_view kPlanFolderPrefix = "installjournal.plan";

class JournalStore {
public:
    enum class Opened { Ready, Refused, Busy };
    // Opens and locks the store of the install folder (Windows form, ending with a backslash), making it when
    // missing, and locks the folder that stands at that path (LockFolder). Refused: a level does not pass, named by
    // `failed` with why; Busy: another installer holds the store or the folder. The store that the wizard claimed for
    // the install folder is handed over as it stands, still locked.
    static Opened Open(const std::string& installDir, std::unique_ptr<JournalStore>& store,
                       zv::win::FolderCheck& failed);
    ~JournalStore();

    // The wizard's claim on an install folder from its path page on: the store opened and locked as Open does, kept
    // by the process until the run that begins there opens it, or the claim is let go; a claim on another folder is
    // let go first. Ready also when this folder is claimed already.
    static Opened Claim(const std::string& installDir, zv::win::FolderCheck& failed);
    // Locks the held install folder for the claimed store, as LockFolder does; Busy when nothing is claimed.
    static Opened LockClaimed(const zv::win::HeldFolder& installFolder, zv::win::FolderCheck& failed);
    // Whether the install folder is claimed, and no run opened its store since.
    static bool Claimed(const std::string& installDir);
    // Lets the claim go, or the store that a run gave back: it is unlocked, its folder removed where it is empty.
    static void Unclaim();
    // The end of a run's work on the store: a store that the wizard's claim handed over goes back to it, still locked,
    // until the wizard lets the folder go; any other is unlocked, its folder removed where it is empty.
    static void Release(std::unique_ptr<JournalStore>& store);

    const std::string& InstallDir() const { return installDir_; }

    // Locks the install folder, held, for the runs of this store, one installer to a folder however its path is
    // written: a lock in the installer's own folder of the program data, which no other user can take, named by the
    // folder's volume and index. A lock on another folder is let go. Ready also when the store holds it already;
    // Busy: another installer holds it; Refused: the lock cannot be made (`failed` names it).
    Opened LockFolder(const zv::win::HeldFolder& installFolder, zv::win::FolderCheck& failed);

    // The record of the store: none stands there; it cannot be read (not a plain file, or not a record of this
    // install folder); or read into `record`.
    enum class RecordState { Missing, Unreadable, Read };
    RecordState ReadRecord(JournalRecord& record) const;
    // Puts a record with this text where none stands, whole, durable, and open for appending.
    bool CreateRecord(const std::string& text);
    // Appends a line to the record; with `sync` it is durable when this returns.
    bool Append(const std::string& line, bool sync);
    // Puts a record with this text in the place of the one there, whole and durable, open for appending.
    bool Rewrite(const std::string& text);
    // Removes the record.
    bool RemoveRecord();
    // What take-backs set aside from the install folder, as the completion page lists it ("<path> -> <where it lies>"
    // and CR LF), a take-back that was ended among them, that no page has shown yet; each line only once something
    // lies where it says: a line is written before its move, which an installer ended in between never made.
    std::vector<std::string> ShownSetAside() const;
    // A page has shown these lines: they leave the list, and so do the lines that name nothing.
    void DropShown(const std::unordered_set<std::string>& shown);

    // The install log standing in the install folder, with this identity, is the product's where the store records
    // it, or where this installer made it (`made`): it is recorded so, durably; a record of another goes.
    void NoteOwnLog(const zv::win::FileIdentity& log, bool made);
    // The install log with this identity is about to stand in the held install folder, made by this installer (kMaking:
    // is about to be made there, its identity yet unknown): where a store that this process holds locks that folder,
    // the store records it as the product's, durably (Recorded, or Failed when it could not); NoStore where none does.
    enum class LogNote { Recorded, NoStore, Failed };
    static LogNote NoteMadeLog(const zv::win::HeldFolder& installFolder, const zv::win::FileIdentity& log);
    // The empty install log with this identity, found standing in the held install folder, is the one an installer was
    // about to make when it was ended: where a store that this process holds locks that folder and records a log as
    // about to be made (kMaking), it records this log's identity, durably, and true; false otherwise.
    static bool FinishMadeLog(const zv::win::HeldFolder& installFolder, const zv::win::FileIdentity& log);
    // NoteOwnLog by the store that the wizard claimed, where it holds one.
    static void NoteClaimedLog(const zv::win::FileIdentity& log, bool made);
    // The identity of the install log that the store of the install folder records as the product's (kMaking: one was
    // about to be made, an installer was ended before its identity followed); none where it
    // records none, or where the store or a level above it does not pass the check that no other user can change
    // them. Read without the store's lock, making nothing.
    static std::optional<zv::win::FileIdentity> OwnLogOf(const std::string& installDir);

    // A number for a new copy, after every copy kept so far; none once the numbers are used up.
    std::optional<uint64_t> TakeNumber();
    // A copy numbered `number` of the open plain file, whole and durable with its owner, mode and times; none when it
    // cannot be made.
    std::optional<KeptCopy> CopyIn(int fd, uint64_t number);
    // A copy numbered `number` of the link at the name, which must be the one with this identity: its text, owner and
    // times.
    std::optional<KeptCopy> CopyLinkIn(const zv::win::HeldFolder& parent, const std::string& name,
                                       const zv::win::FileIdentity& identity, uint64_t number);
    // Moves what stands at the name into the store as the copy numbered `number`, durably. What moved is checked
    // against the identity recorded for it: anything else, put there by another user in between, goes back, or is
    // set aside where it cannot, and the move fails.
    bool MoveIn(const zv::win::HeldFolder& parent, const std::string& name, uint64_t number,
                const zv::win::FileIdentity& identity);
    // The folder of the copies, held; closed when it cannot be had.
    const zv::win::HeldFolder& Copies();
    // Removes a copy while it is still what was kept, a folder with everything in it.
    void Drop(const KeptCopy& copy);
    // Removes a copy that no entry keeps, of what still stands at its path as it stood when the copy was begun.
    bool DropUnkept(uint64_t number);
    // Moves a copy that cannot go back, while it is still what was kept, into the folder of copies set aside
    // ("installjournal.left"), where it stays, durably; false when the copy is still kept but could not be moved.
    // The index there ("index.txt") and the log get a line with the path it was kept for and why it was set aside.
    bool SetAside(const KeptCopy& copy, const std::string& path, std::string_view why);
    // Sets aside whatever the folder of the copies holds: while no record stands, none of it is any run's, and what a
    // move brought in may be someone's only one.
    void SetAsideUnnamed();
    // Moves what stands at the name in `parent`, the path `path`, into the copies set aside under a number of its own,
    // durably, with the same lines (kTextMovedAside); to another volume it is copied there whole, a folder entry by
    // entry, each with its owner, mode and times, and then removed. False when it could not be moved whole: what is
    // left of it stays where it stood, and the log says so.
    bool SetAsideFrom(const zv::win::HeldFolder& parent, const std::string& name, const std::string& path,
                      std::string_view why);
    // Removes the folder of the copies, the folders that readings of ended installers left (RemoveEndedReadings), and
    // the store's own folder, where nothing is left in them.
    void RemoveEmptyFolders();
    // Removes the store of the install folder (none: no store) where nothing is left in it and no installer holds it,
    // and then the stores' own folder where nothing is left in it.
    static void RemoveUnused(const std::string& installDir);
    // Removes from the held store the folders of readings of the plan (kPlanFolderPrefix) that no reading holds any
    // more: those of installers that were ended as they read.
    static void RemoveEndedReadings(const zv::win::HeldFolder& store);

    // Where the record of a run into `installDir` is kept (Windows form), and the copies.
    static std::string RecordPath(const std::string& installDir);
    static std::string CopiesPath(const std::string& installDir);
    // The store's folder of a run into `installDir`, held, without its lock; with `make` made for the installer alone
    // where missing. Closed when it cannot be had. Its path (Windows form) goes into `path`.
    static zv::win::HeldFolder Folder(const std::string& installDir, bool make, std::string& path);
    // The installer's own folder of the program data, where the stores lie, held, without a lock; made for the
    // installer alone where missing. Closed when it cannot be had. Its path (Windows form) goes into `path`.
    static zv::win::HeldFolder Home(std::string& path);
    // The record of a run that an ended installer left unfinished for the install folder; none where the store holds
    // none that can be read, or where the store or a level above it does not pass the check that no other user can
    // change them. Read without the store's lock, making nothing.
    static std::optional<JournalRecord> UnfinishedRecordOf(const std::string& installDir);
    // The install folders with the record of an unfinished run of the product.
    static std::vector<std::string> UnfinishedFolders(const std::string& productKey);

private:
    JournalStore() = default;
    // Opens and locks the store named after the install folder's path.
    static Opened OpenNamed(const std::string& installDir, std::unique_ptr<JournalStore>& store,
                            zv::win::FolderCheck& failed);
    // Lets the lock of the install folder go.
    void UnlockFolder();
    // The store that this process holds locking the held install folder; none where none does. Called with the
    // stores' list locked.
    static JournalStore* LockingStore(const zv::win::HeldFolder& installFolder);
    // Moves what stands at the name among the copies into the copies set aside, durably, after its line in the index
    // and with one in the log; the log, and the index where it has the line, name a copy that could not be moved.
    bool MoveAside(const std::string& name, const std::string& path, std::string_view why);
    // The same for anything that `move` moves from `from` into the copies set aside, under `name` there: `done` and
    // `failed` begin the lines.
    bool PutAside(const std::string& name, const std::string& path, std::string_view why, std::string_view done,
                  std::string_view failed, const zv::win::HeldFolder& from,
                  const std::function<bool(const zv::win::HeldFolder& aside)>& move);

    std::string installDir_;
    std::string name_;  // of the store's folder
    zv::win::HeldFolder home_, folder_, copies_, aside_;
    zv::win::UniqueFd record_;  // open for appending
    bool cutShort_ = false;     // a line that could be neither written whole nor taken off ends the record
    uint64_t nextNumber_ = 0;   // 0 until the kept copies were counted
    zv::win::UniqueFd folderLock_;
    std::string folderLockName_;        // in the installer's own folder
    zv::win::HeldFolder lockedFolder_;  // held, so that no other folder takes its index while it is locked
    pid_t folderLockOwner_ = 0;         // the process that took the lock; a child forked with it shares it
    bool claimed_ = false;              // handed over by the wizard's claim
};

// Why no run may begin on the install folder where its store, or the folder, is not to be had (Open, LockFolder), as
// the log says it; with `why`, why the store's level does not pass, as the wizard's path page says it. Empty: Ready.
std::string NotOpenedText(JournalStore::Opened opened, const std::string& installDir,
                          const zv::win::FolderCheck& failed, bool why);

// Whether a kept copy is still what was kept: a copied file exactly, a moved folder or link but for the time of its
// last change, which the move set.
bool IsKeptCopy(const zv::win::FileIdentity& kept, const zv::win::FileIdentity& recorded);
