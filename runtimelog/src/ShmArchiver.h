// The archiver: the one background thread that drains the ring into a rolling log file every 100 ms, or sooner
// when a writer finds the ring past half full.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "AppendLock.h"
#include "DropLines.h"
#include "LinuxSystem.h"
#include "LogRoll.h"
#include "RingControl.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

inline constexpr std::uint32_t kReadBufferLength = 8388608;
inline constexpr std::uint64_t kRollFileBytes = 20971520;

class ShmArchiver {
public:
    ShmArchiver();
    ShmArchiver(const ShmArchiver&) = delete;
    ShmArchiver& operator=(const ShmArchiver&) = delete;
    virtual ~ShmArchiver();

    // Derives the file name and limits and creates the log directory; throws std::filesystem::filesystem_error
    // when the directory cannot be created.
    virtual bool Init();
    virtual void Start();
    virtual void Stop();
    virtual void SetLogDir(const std::string& directory);
    virtual std::string GetLogDir();
    // The worker's loop.
    virtual int Run();
    // Stops the worker once it has written into its file what `closed` still holds: a ring that has stopped being
    // the instance and that no thread is inside any more. What it cannot take stays in the ring (a worker that has
    // ended, or has no file), or is counted as dropped.
    void StopDraining(RingHead& closed);
    // Writes on the calling thread, while no worker runs, what `closed` (a ring that has stopped being the instance
    // and that no thread is inside any more) still holds that no worker wrote: one was stopped before it came to it,
    // or none could start for it. It goes into the file of the names taken last, where a start could not make their
    // folder into the folder of that start once it can be made (as a forked child's worker tries it). What no file
    // takes (none can be had, nor the folder made) is counted as refused by the file, and the ring is left empty.
    void WriteClosed(RingHead& closed);
    // A reconfiguration begins to replace the worker. From now on the worker reads no ring but `closing`, which is
    // about to stop being the instance, and reads that one only when it stops (StopDraining): what a new instance takes
    // meanwhile stays for the next worker. Until the next Start a worker is due (BeginStarting).
    void BeginClosing(RingHead& closing);
    // A worker is due: one is to start for a ring that goes live before it does (installed, swapped in or switched
    // on). Until the next Start, a stop leaves the read buffer to the next worker, and a child forked meanwhile starts
    // a worker of its own (Resume).
    void BeginStarting();
    // In a child forked without exec: starts a worker of the child's own where the parent's was running at the fork,
    // also where a thread of the parent was stopping it or one was due, writing into the file the parent's worker wrote
    // into (or, once the parent had taken the new names, into the new one). Where the parent's last start found no
    // folder for its file (its ring went live with no worker), the child makes the folder first, and throws as Init
    // does where it still cannot.
    void Resume();
    // Whether a worker of this process runs (one being stopped runs no more).
    bool Running();

    // How many times the worker has begun to wait for its next look at the ring since it was made: once this has
    // grown by two, the worker has made at least one whole pass.
    std::uint64_t Passes() const { return m_passes.load(); }
    const std::string& FilePath() const { return m_filePath; }
    int RollLimit() const { return m_rollLimit; }
    int ReaderInterval() const { return m_readerInterval; }

private:
    // In a child forked without exec, the object is a copy of the parent's: its worker is not in this process, and its
    // file and turn watch are the parent's, which the child lets go of without touching the parent's (a join, or a
    // read of the watch, would). Lifecycle calls begin with it. True when the parent's worker was running at the
    // fork, also when a thread of the parent was stopping it, one was due, or the last start found no folder.
    bool ForgetParentsWorker();
    // The read buffer, made where there is none; false where it cannot be had.
    bool HaveBuffer();
    // Gives the read buffer back, unless a worker is due, which takes it.
    void LetGoOfBuffer();
    // Begins to write, as the worker starts or for a ring written on the calling thread (WriteClosed): forgets what the
    // last writer kept of its file, and opens the file at the log's name ("file open fail" on standard error where
    // none can be had), finishing the roll-overs that were left half-ended beside it.
    void BeginWriting();
    // Takes the file as the one written into, and lets it go and closes it: the file a child forked meanwhile has is
    // either open or none (the lifecycle's mutex, ForkHandlers.h).
    void HoldFile(std::FILE* file);
    void DropFile();
    // Opens the file at the log's name for appending and holds it, whoever made it; false, holding none, when no file
    // can be had there. A non-empty file that is not the one held before, found once a file has been held, changes
    // the log's file: `note` (unless null) goes to standard error, and the lines go on after what it holds.
    bool OpenFile(const char* note);
    // Closes the file and forgets it, and since when its roll-overs are held off.
    void ForgetFile();
    // Makes sure the file held is the one at the log's name (one look at the name): a file that left its name
    // (deleted, renamed, rolled over by another process of this program, or replaced by a link, a folder, a pipe or
    // another file) is let go and the file at the name is opened, and while none is held it is tried again. False
    // when the worker is to end.
    bool KeepFileAtName();
    // True when the file held has no room left for `incoming` more bytes; its size is read from the file, which
    // other processes may write into as well.
    bool IsFull(std::uint64_t incoming) const;
    // Rolls the full file held over into the numbered copies and opens a new file at the log's name. A roll-over that
    // cannot move the file from its name, or that another process holds off, moves nothing: the lines go on into
    // that file, and a later pass tries again.
    void RollOver();
    // The roll-over itself (LogRoll.h), made by one process at a time: true when this process rolled the file held
    // over (false too when another process did, or it was moved: the file held has left the name all the same).
    bool RollHeldFile();
    // Says once, while it lasts, that roll-overs of the file held are held off: when another process has held the
    // roll's lock against them for a while (kHeldOffTold).
    void TellHeldOff(RollResult result);
    // Keeps what a roll-over or the finishing of half-ended ones found: says what is to be said about the roll's lock
    // file, once while it stays so, and whether a file left beside the log waits for another process (NoteLeftHeld).
    void TakeNotes(const RollNotes& notes);
    // Keeps which file left beside the log another process holds (`held`, empty when none). A roll-over under way
    // holds its file for milliseconds: the passes that write look at it again at once, until the hold has lasted a
    // while (kHeldOffTold); then that is said once, and they look again only now and then.
    void NoteLeftHeld(const std::string& held);
    // Before this process appends after a line it did not write: a file that does not end in a line end (another
    // process was killed in the middle of a write) gets one, so that the next line is not glued onto the cut one.
    void EndCutLine();
    // Writes the `read` bytes a read of the ring left in the buffer, after the lines telling what was dropped since
    // the last write, rolling or reopening the file first where needed; false when the worker is to end.
    bool Archive(int read);
    // Writes the bytes, whole lines, and gives how many of them the file holds: all, or after a failed write the whole
    // lines it put into the file, which stay there (anyone may have read them meanwhile, a copy made of the file among
    // them); the piece of a line after them is cut back off, and where that fails it stays and is counted as held.
    // Keeps where a write that the file took whole ended.
    std::uint32_t WriteToFile(char* bytes, std::uint32_t length);
    // Writes one cycle's bytes: the drop lines, if any (`note`, where each ends in `ends`), then what the ring
    // delivered. What the file does not hold (no file, a full disk) is counted as refused by the file, and the count of
    // a drop line it does not hold whole is kept, for a later drop line.
    void WriteCycle(const Drops& dropped, const DropLineEnds& ends, std::string& note, std::uint32_t length);

    int m_rollLimit = 0;
    std::unique_ptr<char[]> m_buffer;
    // The process the object serves, the worker running in it while m_running is set.
    pid_t m_pid;
    std::atomic<bool> m_running{false};
    // From BeginClosing or BeginStarting to the next Start: a worker is due.
    std::atomic<bool> m_workerDue{false};
    // From an Init that could not make the folder of a worker due to the next that names the file: the ring that worker
    // was for went live with none behind it. Cleared with the names taken, under the lifecycle's mutex.
    std::atomic<bool> m_folderFailed{false};
    std::atomic<std::uint64_t> m_passes{0};
    // Changed under the lifecycle's mutex (HoldFile, DropFile, Init), or in a child forked without exec.
    std::FILE* m_file = nullptr;
    // Kept by the worker: the file written into, also while a failed write has closed it, until it leaves the log's
    // name; where this process's last write into the file held ended; whether another process appended to a file this
    // one wrote into since the start (the appends take turns from then on), and until when the appends take a turn only
    // where it is free, after a wait for one ran out; whether any file was held since the start; whether the last
    // roll-over failed (its message is not repeated while it is tried again); since when roll-overs are held off, and
    // whether that was said; a file a roll-over left beside the log that another process holds, since when, whether
    // that was said, and when a pass that writes looks at it again; and what was said last about the roll's lock file.
    std::optional<FileIdentity> m_fileId;
    std::optional<std::uint64_t> m_ownEnd;
    bool m_shared = false;
    std::chrono::steady_clock::time_point m_noTurnWaitUntil{};
    // What wakes the worker as it waits for a turn.
    TurnWatch m_turnWatch;
    bool m_hadFile = false;
    bool m_rollFailed = false;
    std::optional<std::chrono::steady_clock::time_point> m_heldOffSince;
    bool m_heldOffTold = false;
    std::string m_leftHeld;
    std::chrono::steady_clock::time_point m_leftHeldSince;
    bool m_leftHeldTold = false;
    std::chrono::steady_clock::time_point m_nextLeftLook;
    std::string m_lockTold;
    // The ring StopDraining closes, set before the worker is told to stop.
    std::atomic<RingHead*> m_closing{nullptr};
    // Set by SetLogDir and Init under the lifecycle's mutex, each change whole for a child forked meanwhile.
    int m_readerInterval = 0;
    std::string m_logDir;
    std::string m_filePath;
    // The name of the file whose lock gives the turns to append to it (RollLockName of m_filePath).
    std::string m_lockPath;
    std::string m_programFileName;
    std::thread m_worker;
};

// The process-wide archiver, created on first use.
std::shared_ptr<ShmArchiver> GetShmArchiver();
// Its holder, released when the library unloads.
std::shared_ptr<ShmArchiver>& ShmArchiverHolder();

// Scrambles the bytes in place, writes and flushes them; gives how many were written (0 for none).
int WriteChunk(char* bytes, int length, std::FILE*& file);
// Changes every byte by one fixed constant; a length below 1 gives 0 and changes nothing.
int ScrambleBytes(char* bytes, int length);
void CreateLogDirectory(const std::string& directory);
void CloseFile(std::FILE*& file);

}  // namespace PF::Utils::LOG
