#include "ShmArchiver.h"

#include <pthread.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <new>
#include <system_error>

#include "AppendLock.h"
#include "ClosedRing.h"
#include "DropLines.h"
#include "ForkHandlers.h"
#include "LinuxSystem.h"
#include "LogRoll.h"
#include "LogConfig.h"
#include "LogStartup.h"
#include "LogStateManager.h"
#include "RingBlocks.h"
#include "RingControl.h"
#include "RollLock.h"
#include "runtimelog/RingHead.h"

namespace PF::Utils::LOG {

namespace {

constexpr auto kCyclePeriod = std::chrono::milliseconds(100);
// After a drain a writer asked for, or one that moved much, lines are still coming: the next look comes sooner, so
// the end of a burst does not wait out the whole period.
constexpr auto kBusyPeriod = std::chrono::milliseconds(5);
constexpr std::uint32_t kBusyBytes = kReadBufferLength / 16;
constexpr char kScrambleKey = static_cast<char>(0xA5);
constexpr int kDefaultRollLimit = 10;
constexpr int kDefaultReaderInterval = 200;
constexpr const char* kDisablingLogDir = "/usb/log";
constexpr const char* kNewFileNotEmpty = "new create file size not equal 0";
constexpr const char* kRolledFileNotEmpty = "Roll File Create New File Get file size not equal 0";
// How long another process may hold the roll's lock before standard error says that roll-overs are held off: a
// roll-over takes a few milliseconds, one of a high roll limit on a slow disk may take longer. It bounds nothing: the
// roll-overs stay held off for as long as the lock is held.
constexpr auto kHeldOffTold = std::chrono::seconds(1);
// How often the passes that write look again at a file a roll-over left beside the log once another process has held
// it for longer than a roll-over takes (kHeldOffTold): anyone who may read the log can hold it for as long as they
// like, and each look lists the log's folder.
constexpr auto kLeftHeldLookAgain = std::chrono::seconds(10);
// A file another process writes into while this one looks at its end grows as that write goes on, its last line
// unended meanwhile: the last byte counts once the size holds still across the wait for writes under way (and this
// pause, where the wait lets nothing go on), looked at no more than so many times.
constexpr auto kStillPause = std::chrono::milliseconds(2);
constexpr int kStillLooks = 50;
// How long a process waits for its turn to append to a file the program's processes share (AppendLock): another's
// append takes milliseconds, and a process killed in its turn ends it once the system has taken its memory back. One
// stopped in its turn holds it: after a wait that ran out, the appends go on for a while without waiting (taking a
// turn only where it is free), however often the holder lets go meanwhile.
constexpr auto kAppendTurnWait = std::chrono::seconds(1);
constexpr auto kNoTurnWaitAfterWaitOut = std::chrono::seconds(10);
// Signals the system sends the thread that faults: they stay open in the worker, so that a fault there reaches the
// program's own handler rather than ending it at once.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

std::mutex gHolderMutex;

}  // namespace

std::mutex& ArchiverHolderMutex() { return gHolderMutex; }

std::shared_ptr<ShmArchiver>& ShmArchiverHolder() {
    static std::shared_ptr<ShmArchiver> holder;
    return holder;
}

std::shared_ptr<ShmArchiver> GetShmArchiver() {
    std::lock_guard lock(gHolderMutex);
    std::shared_ptr<ShmArchiver>& holder = ShmArchiverHolder();
    if (!holder) {
        holder = std::make_shared<ShmArchiver>();
    }
    return holder;
}

int ScrambleBytes(char* bytes, int length) {
    if (length < 1) {
        return 0;
    }
    for (int i = 0; i < length; ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ kScrambleKey);
    }
    return length;
}

int WriteChunk(char* bytes, int length, std::FILE*& file) {
    if (length == 0) {
        return 0;
    }
    ScrambleBytes(bytes, length);
    const std::size_t written = std::fwrite(bytes, 1, static_cast<std::size_t>(length), file);
    std::fflush(file);
    return static_cast<int>(written);
}

void CreateLogDirectory(const std::string& directory) {
    std::error_code error;
    const bool exists = std::filesystem::exists(directory, error);
    if (error) {
        throw std::filesystem::filesystem_error("exists", directory, error);
    }
    if (!exists && !std::filesystem::create_directories(directory, error) && error) {
        throw std::filesystem::filesystem_error("create_directories", directory, error);
    }
}

void CloseFile(std::FILE*& file) {
    if (file != nullptr) {
        std::fflush(file);
        std::fclose(file);
        file = nullptr;
    }
}

ShmArchiver::ShmArchiver() : m_pid(::getpid()) {}

ShmArchiver::~ShmArchiver() {
    Stop();
    UnmapSharedRing();
    DropFile();
}

void ShmArchiver::SetLogDir(const std::string& directory) {
    std::lock_guard lock(LifecycleMutex());
    m_logDir = directory;
}

std::string ShmArchiver::GetLogDir() {
    std::lock_guard lock(LifecycleMutex());
    return m_logDir;
}

void ShmArchiver::HoldFile(std::FILE* file) {
    std::lock_guard lock(LifecycleMutex());
    m_file = file;
}

void ShmArchiver::DropFile() {
    std::FILE* file = nullptr;
    {
        std::lock_guard lock(LifecycleMutex());
        std::swap(file, m_file);
    }
    // Closed outside the mutex, which a fork waits for: the close may wait for the file system. A child forked
    // meanwhile keeps its copy of the file open, unused.
    CloseFile(file);
}

bool ShmArchiver::ForgetParentsWorker() {
    if (m_pid == ::getpid()) {
        return false;
    }
    m_pid = ::getpid();
    m_closing.store(nullptr);
    CloseFile(m_file);
    m_turnWatch.Release();
    // Running, being stopped by a thread of the parent, or due: a reconfiguration stops the worker and then starts the
    // next, and a start makes the ring live before its worker starts. Or wanted: a start found no folder for its file.
    const bool running = m_running.exchange(false);
    const bool due = m_workerDue.exchange(false);
    const bool had = running || due || m_folderFailed.load() || m_worker.joinable();
    // Neither joined nor detached: the thread is not in this process, and the handle may name one of this process's
    // threads by now.
    new (&m_worker) std::thread();
    return had;
}

void ShmArchiver::Resume() {
    if (!ForgetParentsWorker()) {
        return;
    }
    // The folder the parent's start could not make is tried again, and where it still cannot be made the error goes
    // to the caller, before any worker starts.
    if (m_folderFailed.load()) {
        Init();
    }
    Start();
}

bool ShmArchiver::Init() {
    ForgetParentsWorker();
    const std::string& programFileName = ProgramFileName();
    std::string logDir;
    int readerInterval = 0;
    int rollLimit = 0;
    {
        std::lock_guard lock(LifecycleMutex());
        auto& keys = ConfigKeyMap();
        readerInterval = LeadingNumber(keys["readerInterval"]);
        rollLimit = LeadingNumber(keys["maxFileRollNumber"]);
        logDir = m_logDir.empty() ? "." : m_logDir;
    }
    try {
        CreateLogDirectory(logDir);
    } catch (...) {
        // No worker starts: one that was due is no more, and its ring goes live without it.
        if (m_workerDue.exchange(false)) {
            m_folderFailed.store(true);
        }
        throw;
    }
    std::string filePath = IsUPEnvironment() ? logDir + "/" + programFileName + ".log" : logDir + "/RUNTIME.data";
    std::string lockPath = RollLockName(filePath);
    // Taken over whole, so that a child forked meanwhile has the names and limits of before or of after.
    std::lock_guard lock(LifecycleMutex());
    m_programFileName = programFileName;
    m_readerInterval = readerInterval == 0 ? kDefaultReaderInterval : readerInterval;
    m_logDir = std::move(logDir);
    m_filePath = std::move(filePath);
    m_lockPath = std::move(lockPath);
    m_rollLimit = rollLimit < 1 ? kDefaultRollLimit : rollLimit;
    m_folderFailed.store(false);
    if (!m_running.load()) {
        m_file = nullptr;
    }
    return true;
}

bool ShmArchiver::HaveBuffer() {
    // Zeroed here, so that the first drains do not wait for its pages while writers find the ring full. The worker a
    // reconfiguration replaced left its own.
    if (!m_buffer) {
        m_buffer.reset(new (std::nothrow) char[kReadBufferLength]());
    }
    return m_buffer != nullptr;
}

bool ShmArchiver::Running() {
    ForgetParentsWorker();
    return m_running.load();
}

void ShmArchiver::Start() {
    ForgetParentsWorker();
    if (m_running.load()) {
        m_workerDue.store(false);
        return;
    }
    HaveBuffer();
    m_running.exchange(true);
    m_workerDue.store(false);
    // The worker takes none of the program's signals but those of its own faults. It may start before the program
    // blocks a signal it waits for (sigwait): a thread of ours that left it unblocked would take it and end the
    // program.
    sigset_t all;
    sigset_t previous;
    sigfillset(&all);
    for (const int fault : kFaultSignals) {
        sigdelset(&all, fault);
    }
    pthread_sigmask(SIG_SETMASK, &all, &previous);
    try {
        m_worker = std::thread(&ShmArchiver::Run, this);
    } catch (...) {
        pthread_sigmask(SIG_SETMASK, &previous, nullptr);
        throw;
    }
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

void ShmArchiver::Stop() {
    ForgetParentsWorker();
    if (!m_running.exchange(false)) {
        return;
    }
    WakeArchiver();
    if (m_worker.joinable()) {
        if (m_worker.get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur));
        }
        m_worker.join();
    }
    DropFile();
    LetGoOfBuffer();
}

void ShmArchiver::LetGoOfBuffer() {
    // Left to a worker due: a new one would be faulted in page by page, and each fault waits for every fork of the
    // process under way.
    if (!m_workerDue.load()) {
        m_buffer.reset();
    }
}

bool ShmArchiver::OpenFile(const char* note) {
    // Never a pipe, a device, a folder, a link or a file with a second name: opening one of those could wait for good,
    // or write elsewhere.
    std::FILE* file = OpenRegularFileToAppend(m_filePath);
    if (file == nullptr) {
        return false;
    }
    const std::optional<FileIdentity> id = IdentityOf(file);
    if (note != nullptr && m_hadFile && id != m_fileId && GetFileSize(file) != 0) {
        // Another process of this program made it, or someone put it there: it is the log file all the same.
        std::cerr << note << std::endl;
    }
    HoldFile(file);
    m_fileId = id;
    m_ownEnd.reset();
    m_hadFile = true;
    return true;
}

void ShmArchiver::EndCutLine() {
    std::optional<std::uint64_t> size = SizeOfOpenFile(m_file);
    // The file ends where this process's last write ended: its own line goes on.
    if (size == m_ownEnd) {
        return;
    }
    for (int look = 0; look < kStillLooks && size.value_or(0) != 0; ++look) {
        std::optional<char> last = ByteAt(m_file, m_filePath, *size - 1);
        if (last.has_value() && !IsUPEnvironment()) {
            ScrambleBytes(&*last, 1);
        }
        if (!last.has_value() || *last == '\n') {
            return;
        }
        // Another process may be in the middle of its write: its line is cut only if the file stays so once no write
        // is under way.
        AwaitWritesUnderWay(m_file);
        std::optional<std::uint64_t> now = SizeOfOpenFile(m_file);
        if (now == size) {
            // Where the file system lets the empty write through at once, a write under way goes on meanwhile.
            std::this_thread::sleep_for(kStillPause);
            now = SizeOfOpenFile(m_file);
        }
        if (now == size) {
            char lineEnd = '\n';
            WriteToFile(&lineEnd, 1);
            return;
        }
        size = now;
    }
}

void ShmArchiver::ForgetFile() {
    DropFile();
    m_fileId.reset();
    m_ownEnd.reset();
    // A hold of the roll-overs of the next file is another.
    TellHeldOff(RollResult::LeftName);
}

bool ShmArchiver::KeepFileAtName() {
    if (m_fileId.has_value() && IdentityAtPath(m_filePath) != m_fileId) {
        ForgetFile();
        if (m_logDir == kDisablingLogDir) {
            LogStateManager::GetInstance()->Disable();
            return false;
        }
    }
    if (m_file == nullptr) {
        OpenFile(kNewFileNotEmpty);
    }
    return true;
}

bool ShmArchiver::IsFull(std::uint64_t incoming) const {
    return SizeOfOpenFile(m_file).value_or(0) + incoming >= kRollFileBytes;
}

void ShmArchiver::TellHeldOff(RollResult result) {
    if (result != RollResult::HeldOff) {
        m_heldOffSince.reset();
        m_heldOffTold = false;
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (!m_heldOffSince.has_value()) {
        m_heldOffSince = now;
    }
    if (m_heldOffTold || now - *m_heldOffSince < kHeldOffTold) {
        return;
    }
    m_heldOffTold = true;
    std::cerr << "log file not rolled over: another process holds its roll lock " << m_lockPath
              << "; the lines go on into it" << std::endl;
}

void ShmArchiver::NoteLeftHeld(const std::string& held) {
    const auto now = std::chrono::steady_clock::now();
    if (held.empty()) {
        m_leftHeld.clear();
        m_leftHeldTold = false;
        return;
    }
    if (m_leftHeld.empty()) {
        m_leftHeldSince = now;
    }
    m_leftHeld = held;
    const bool lasting = now - m_leftHeldSince >= kHeldOffTold;
    if (lasting && !m_leftHeldTold) {
        m_leftHeldTold = true;
        std::cerr << "log file " << held
                  << " that a roll-over left is not taken into the copies: another process holds its lock; it is taken "
                     "once let go"
                  << std::endl;
    }
    m_nextLeftLook = lasting ? now + kLeftHeldLookAgain : now;
}

void ShmArchiver::TakeNotes(const RollNotes& notes) {
    if (notes.leftHeld.has_value()) {
        NoteLeftHeld(*notes.leftHeld);
    }
    if (!notes.lock.has_value()) {
        return;
    }
    if (!notes.lock->empty() && *notes.lock != m_lockTold) {
        std::cerr << *notes.lock << std::endl;
    }
    m_lockTold = *notes.lock;
}

bool ShmArchiver::RollHeldFile() {
    // Every process of this program appends to the file at the name: the one that takes the roll's lock rolls it
    // over, and only while the name still holds it. The others find that the file left the name, and open the new
    // one.
    RollNotes notes;
    const RollResult result = RollLogFile(m_file, m_filePath, m_rollLimit, m_rollFailed, notes);
    TellHeldOff(result);
    TakeNotes(notes);
    // Tried again at every pass that writes while the file stays full; said once.
    if (result == RollResult::Rolled || result == RollResult::Refused) {
        m_rollFailed = result == RollResult::Refused;
    }
    return result == RollResult::Rolled;
}

void ShmArchiver::RollOver() {
    if (RollHeldFile()) {
        ForgetFile();
        OpenFile(kRolledFileNotEmpty);
    }
}

std::uint32_t ShmArchiver::WriteToFile(char* bytes, std::uint32_t length) {
    if (length == 0 || m_file == nullptr) {
        return 0;
    }
    const bool scrambled = !IsUPEnvironment();
    const std::size_t written = scrambled
                                    ? static_cast<std::size_t>(WriteChunk(bytes, static_cast<int>(length), m_file))
                                    : std::fwrite(bytes, 1, length, m_file);
    if (written == length && std::fflush(m_file) == 0 && std::ferror(m_file) == 0) {
        m_ownEnd = EndOfLastWrite(m_file);
        return length;
    }
    m_ownEnd.reset();
    std::clearerr(m_file);
    // A full disk or a write error. The whole lines the file took stay: anyone may have read them since (another
    // program copying the file away before it cuts it, say), so taking them back could leave them both in a copy and
    // counted. The piece of a line after them goes again, so that the file holds whole lines. It is found from where
    // the write ended, not from a size read before it: another program may cut the file in between.
    const char lineEnd = scrambled ? static_cast<char>('\n' ^ kScrambleKey) : '\n';
    const void* last = ::memrchr(bytes, lineEnd, written);
    const std::size_t whole =
        last == nullptr ? 0 : static_cast<std::size_t>(static_cast<const char*>(last) - bytes) + 1;
    if (written == whole) {
        return static_cast<std::uint32_t>(whole);
    }
    const std::optional<std::uint64_t> end = EndOfLastWrite(m_file);
    const std::optional<std::uint64_t> left =
        end.has_value() ? CutFileBack(m_file, *end - (written - whole)) : std::nullopt;
    if (left != 0) {
        std::cerr << "log file not cut back after a failed write: " << ErrorText(errno) << std::endl;
        return static_cast<std::uint32_t>(written);
    }
    return static_cast<std::uint32_t>(whole);
}

void ShmArchiver::WriteCycle(const Drops& dropped, const DropLineEnds& ends, std::string& note, std::uint32_t length) {
    // Once another process appended to a file this one wrote into, the program's processes append in turns: the one
    // that finds a line cut ends it before any other appends after it.
    std::optional<AppendLock> turn;
    if (m_file != nullptr) {
        m_shared = m_shared || (m_ownEnd.has_value() && SizeOfOpenFile(m_file) != m_ownEnd);
        const auto now = std::chrono::steady_clock::now();
        const bool wait = now >= m_noTurnWaitUntil;
        turn.emplace(m_lockPath, m_shared, wait ? kAppendTurnWait : std::chrono::milliseconds(0), &m_turnWatch);
        if (wait && turn->WaitedOut()) {
            m_noTurnWaitUntil = std::chrono::steady_clock::now() + kNoTurnWaitAfterWaitOut;
        }
        EndCutLine();
    }
    const auto noteLength = static_cast<std::uint32_t>(note.size());
    const std::uint32_t noteHeld = m_file != nullptr ? WriteToFile(note.data(), noteLength) : 0;
    const bool noted = m_file != nullptr && noteHeld == noteLength;
    const std::uint32_t held = noted ? WriteToFile(m_buffer.get(), length) : 0;
    if (noted && held == length) {
        return;
    }
    if (!noted) {
        // The counts of the drop lines the file does not hold whole are told by a later one.
        AddDropped(Untold(dropped, ends, noteHeld));
    }
    if (held != length) {
        // What the file holds of a write it could not cut back is not counted again.
        const char* left = m_buffer.get() + held;
        AddDropped(std::string_view(left, length - held), {}, held == 0 || left[-1] == '\n', DropCause::File);
    }
    // What could not be written is told by a later drop line; the file is opened again at the next pass.
    DropFile();
}

bool ShmArchiver::Archive(int read) {
    const Drops dropped = TakeDropped();
    DropLineEnds ends{};
    std::string note = DropLines(dropped, ends);
    if (read <= 0 && note.empty()) {
        return true;
    }
    const auto n = static_cast<std::uint32_t>(std::max(read, 0));
    if (n > kReadBufferLength) {
        std::cerr << "Dequeue size greater READ_BUFFER_LENGTH" << std::endl;
        return true;
    }
    if (!KeepFileAtName()) {
        return false;
    }
    if (!m_leftHeld.empty() && std::chrono::steady_clock::now() >= m_nextLeftLook) {
        // A file a roll-over left beside the log was held by another process: it is taken once that lets it go.
        TakeNotes(FinishRollOvers(m_filePath, m_rollLimit));
    }
    if (m_file != nullptr && IsFull(n + note.size())) {
        RollOver();
        // Another process of this program may have rolled the file over first.
        if (!KeepFileAtName()) {
            return false;
        }
    }
    WriteCycle(dropped, ends, note, n);
    return true;
}

void ShmArchiver::BeginWriting() {
    m_fileId.reset();
    m_shared = false;
    m_noTurnWaitUntil = {};
    m_hadFile = false;
    m_rollFailed = false;
    m_heldOffSince.reset();
    m_heldOffTold = false;
    m_leftHeld.clear();
    m_leftHeldTold = false;
    m_lockTold.clear();
    if (OpenFile(nullptr)) {
        TakeNotes(FinishRollOvers(m_filePath, m_rollLimit));
    } else {
        // Lines are counted as refused until a file can be had at the name; each pass tries again.
        std::cerr << "file open fail" << std::endl;
    }
}

int ShmArchiver::Run() {
    if (!m_buffer) {
        std::cerr << "Buffer Null" << std::endl;
        return 1;
    }
    BeginWriting();
    bool busy = false;
    while (m_running.load()) {
        m_passes.fetch_add(1);
        const bool woken = WaitForWake(busy ? kBusyPeriod : kCyclePeriod);
        RingHead* ring = RingHead::GetInstance();
        // The instance first: a ring that replaced the one being closed is only taken after BeginClosing.
        if (ring == nullptr || m_closing.load() != nullptr) {
            continue;
        }
        const int read = ring->Dequeue(m_buffer.get(), kReadBufferLength);
        // In shared mode the ring reports its whole room without copying a byte: the buffer holds nothing read.
        if (!IsUPEnvironment()) {
            continue;
        }
        busy = woken || read >= static_cast<int>(kBusyBytes);
        if (!Archive(read)) {
            return 0;
        }
    }
    // A ring being closed: what it still holds goes into this file before the file closes.
    if (RingHead* closed = m_closing.load(); closed != nullptr) {
        Archive(ClosedRing::Dequeue(*closed, m_buffer.get(), kReadBufferLength));
    }
    DropFile();
    if (m_workerDue.load()) {
        AtReconfigureStep(ReconfigureStep::OldWorkerEnding);
    }
    return 0;
}

void ShmArchiver::BeginClosing(RingHead& closing) {
    BeginStarting();
    m_closing.store(&closing);
}

void ShmArchiver::BeginStarting() {
    ForgetParentsWorker();
    m_workerDue.store(true);
}

void ShmArchiver::StopDraining(RingHead& closed) {
    m_closing.store(&closed);
    Stop();
    m_closing.store(nullptr);
}

void ShmArchiver::WriteClosed(RingHead& closed) {
    if (Running() || closed.Count() == 0) {
        return;
    }
    // A start that could not make its folder left the file named as before it: the folder is tried again.
    bool named = !m_filePath.empty();
    if (m_folderFailed.load()) {
        try {
            named = Init();
        } catch (const std::exception&) {
            named = false;
        }
    }
    if (named && HaveBuffer()) {
        BeginWriting();
        if (m_workerDue.load()) {
            AtReconfigureStep(ReconfigureStep::ClosedRingWriting);
        }
        Archive(ClosedRing::Dequeue(closed, m_buffer.get(), kReadBufferLength));
        DropFile();
    }
    if (closed.Count() != 0) {
        ClosedRing::Empty(closed, DropCause::File);
    }
    LetGoOfBuffer();
}

}  // namespace PF::Utils::LOG
