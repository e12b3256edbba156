// Faults of an install run's way back: a full volume, links at the packages' paths and on the way to the installer's
// store, an install folder (or a folder of it) that another user can change, two installers on one folder, installers
// ended between the steps of a run's end, inside the record's rewrite, while a file is written, copied or replaced, as
// a Start-menu folder is made, while copies are set aside and inside a restore, an install folder replaced after a run
// ended, a folder of the run swapped with a link while the run is taken back, a record of tens of thousands
// of files, a user's file that keeps its size and write time, a user's new file on the index of a half-written one,
// the user's empty file and folder in a folder of the run or where the run's Start-menu folder and desktop link are
// about to stand, the user's empty file or link under the run's own names, the user's object exchanged with what the
// run made aside as it is about to move into place or right after, a folder on the way to a kept path replaced by a
// link, names taken where a restore writes a copy anew, a read-only file with another name elsewhere, an installer that
// is not root, files of the run moved by the packages' programs, and the install folder on another volume than the
// installer's store, with a link and a pipe at the packages' paths. Each case leaves every file of the user byte for
// byte and changes nothing outside the install folder.
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <set>
#include <thread>

#include "child_run.h"
#include "journal_record.h"
#include "other_volume.h"
#include "quillset/run_journal.h"
#include "run_files.h"
#include "run_fixture.h"
#include "testsupport/WaitUntil.h"
#include "wizard_driver.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/held_folder.h"
#include "zv/win/path.h"
#include "zv/win/shortcut.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using zv::win::EntryKind;
using zv::win::testing::TempRoot;

constexpr uid_t kOtherUser = 65534;
using Tree = std::map<std::string, std::string>;

// Syncs cost time and guard against a machine that stops, which no case here brings about.
class NoSyncs {
public:
    NoSyncs() { zv::win::SkipSyncsForTesting(true); }
    ~NoSyncs() { zv::win::SkipSyncsForTesting(false); }
};

// Runs `work` as another user in a child process; true when it succeeded.
bool AsAnotherUser(const std::function<bool()>& work) {
    const pid_t child = fork();
    if (child == 0) {
        const bool changed = setgroups(0, nullptr) == 0 && setresgid(kOtherUser, kOtherUser, kOtherUser) == 0 &&
                             setresuid(kOtherUser, kOtherUser, kOtherUser) == 0;
        _exit(changed && work() ? 0 : 1);
    }
    int status = 0;
    return child > 0 && waitpid(child, &status, 0) == child && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Another user exchanging pairs of names in a loop (renameat2 with RENAME_EXCHANGE), from its start to its end.
class Swapper {
public:
    explicit Swapper(std::vector<std::pair<std::string, std::string>> pairs) {
        child_ = fork();
        if (child_ != 0) return;
        if (setgroups(0, nullptr) != 0 || setresgid(kOtherUser, kOtherUser, kOtherUser) != 0 ||
            setresuid(kOtherUser, kOtherUser, kOtherUser) != 0)
            _exit(1);
        for (;;)
            for (const auto& [a, b] : pairs)
                syscall(SYS_renameat2, AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
    }
    ~Swapper() {
        if (child_ <= 0) return;
        kill(child_, SIGKILL);
        waitpid(child_, nullptr, 0);
    }
    Swapper(const Swapper&) = delete;
    Swapper& operator=(const Swapper&) = delete;

private:
    pid_t child_ = -1;
};

std::string StoreFolder() { return fs::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path(); }

// A progress page that writes the number of changes made so far into a file when it shows a label.
class MarkingSink : public RecordingSink {
public:
    MarkingSink(std::string label, std::string file) : label_(std::move(label)), file_(std::move(file)) {}
    void SetStatusText(const std::string& text) override {
        RecordingSink::SetStatusText(text);
        if (text == label_) std::ofstream(file_) << zv::win::ChangesForTesting();
    }

private:
    std::string label_, file_;
};

class JournalFaultTest;

struct Fault {
    const char* name;
    bool needsRoot;  // gives a folder to another user, or works as one
    // Sets the case up, runs the installer and checks the install folder and what the installer says.
    std::function<void(JournalFaultTest&)> run;
};

class JournalFaultTest : public RunTest, public ::testing::WithParamInterface<Fault> {
public:
    // The install folder as it stands, links and pipes as what they are; the install log aside.
    static Tree Folder() {
        Tree tree;
        Collect(TempRoot::Linux("D:\\P"), tree);
        tree.erase(TempRoot::Linux("D:\\P\\installlog.txt"));
        return tree;
    }
    // What lies outside the install folder where a run could reach it: the rest of drive D and the system folder.
    static Tree Outside() {
        Tree tree = UsersFiles();
        const std::string folder = TempRoot::Linux("D:\\P");
        std::erase_if(tree, [&](const auto& entry) {
            return entry.first.rfind(TempRoot::Linux("D:\\"), 0) != 0 &&
                   entry.first.rfind(TempRoot::Linux("C:\\"), 0) != 0;
        });
        std::erase_if(tree, [&](const auto& entry) { return entry.first.rfind(folder, 0) == 0; });
        return tree;
    }
    // Files of the root's outside the install folder, a read-only one among them, which no run may touch.
    static void RootsFiles() {
        TempRoot::Write("D:\\outside\\secret.txt", "root's secret");
        TempRoot::Write("D:\\outside\\docs\\d.txt", "root's document");
        TempRoot::Write("D:\\outside\\target.cfg", "root's configuration");
        fs::permissions(TempRoot::Linux("D:\\outside\\target.cfg"),
                        fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        TempRoot::Write("C:\\Windows\\system32\\x.dll", "a system file");
        for (int i = 0; i < kVictims; ++i) TempRoot::Write(Victim(i), "root's file");
    }
    static std::string Victim(int i) { return "D:\\outside\\victims\\v" + std::to_string(i); }
    static constexpr int kVictims = 40;
    // A Linux path outside the drives, for what a test keeps for itself.
    std::string Scratch(const std::string& name) const { return root_.path() + "/" + name; }
    // Other users may reach drive D, as they reach a shared one.
    void LetOthersReachTheDrive() const {
        for (const std::string& level : {Scratch(""), TempRoot::Linux("D:\\")})
            fs::permissions(level, fs::perms::others_exec, fs::perm_options::add);
    }
    bool LogHas(const std::string& text) { return LogBytes().find(ErrorLine(text)) != std::string::npos; }
    bool LogHasText(const std::string& text) {
        return LogBytes().find(zv::win::Utf8ToCp936(text)) != std::string::npos;
    }
    void PlanBroken() {
        TempRoot::Write(".\\package\\broken-1.0.zip", "not a zip");
        PlanNewInstall({{"broken-1.0.zip", "client\\broken-1.0"}});
    }
    // A new install of the user's folder that fails and is rolled back, leaving it as it was.
    void ExpectTakenBack(const Tree& before) {
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 2u) << "the run failed and was rolled back";
        EXPECT_EQ(InstallFailed, -1);
        EXPECT_TRUE(RollbackComplete);
        EXPECT_EQ(Folder(), before);
    }
    // The start refuses to begin a run and changes nothing.
    void ExpectNoRun(const Tree& before, const std::string& line) {
        EXPECT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
        EXPECT_EQ(InstallFailed, -1);
        EXPECT_FALSE(RollbackComplete);
        EXPECT_EQ(Folder(), before);
        EXPECT_TRUE(LogHas(line)) << line;
    }
    // A run of the mode that may not begin because of the folder, which the page and the log name with why: nothing
    // in the install folder changes.
    void ExpectRefusedFor(int mode, const std::string& folder, std::string_view why) {
        const Tree before = WholeInstallFolder();
        const std::string line = std::string(kTextInstallFolderNotPrivate) + folder + " (" + std::string(why) + ")";
        EXPECT_EQ(RunAsTheWizard(mode).size(), 1u);
        EXPECT_EQ(RunRefusal, line) << "the completion page shows it";
        // A log opened before the run, as the path page opens it, gets the line; an uninstall opens none in a folder
        // that another user could change.
        EXPECT_EQ(LogHas(line), mode != kModeUninstall) << line;
        EXPECT_EQ(WholeInstallFolder(), before);
    }
    // The product installed from the two packages into the user's folder.
    void Installed() {
        TwoPackages(false);
        UserFolder();
        PlanTwoPackages();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    }
    // An installer ended after its run replaced the user's notes (and `more`, when given): its record stays.
    static void EndedAfterItReplacedTheNotes(const std::function<bool()>& more = {}) {
        RunJournal& journal = RunJournal::Instance();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
        ASSERT_TRUE(journal.Begin(ProductKey));
        ASSERT_TRUE(run_files::WriteFile("D:\\P\\notes.txt", "the package's notes"));
        if (more) {
            ASSERT_TRUE(more());
        }
        journal.Clear();
    }
    // Runs the planned install in a child ended before the change numbered `stop` (0: never).
    ChildEnd InstallInChild(uint64_t stop) {
        return RunInChild(
            [this] {
                RunAsTheWizard(kModeInstall);
                return InstallFailed == 0 ? 0 : 1;
            },
            stop);
    }
    // The machine without the product, and the user's folder as it stands.
    Tree Fresh() {
        ResetMachine();
        RootsFiles();
        UserFolder();
        return Folder();
    }
};

// A run that cannot keep a copy of what it replaces makes no change there and fails.
void DiskFullWhileAFileIsKept(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    zv::win::SetReadOnly("D:\\P\\config\\plant.cfg", false);
    TempRoot::Write("D:\\P\\config\\plant.cfg", std::string(size_t{3} << 20, 'u'));
    zv::win::SetReadOnly("D:\\P\\config\\plant.cfg", true);
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    zv::win::FailWritesForTesting(TempRoot::Linux(RunJournal::CopiesPath("D:\\P\\")), ENOSPC);
    t.ExpectTakenBack(before);
    zv::win::FailWritesForTesting("", 0);
    EXPECT_TRUE(t.LogHas(std::string(kTextWayBackNotKept) + "D:\\P\\\\config\\plant.cfg"));
}

// Links at a file's and a folder's path of a package, to files only root may write: the run takes the links' place
// and never writes through them; its rollback puts the links back.
void LinksAtPackagePaths(JournalFaultTest& t, bool fails) {
    t.TwoPackages(fails);
    t.UserFolder();
    zv::win::SetReadOnly("D:\\P\\config\\plant.cfg", false);
    fs::remove(TempRoot::Linux("D:\\P\\config\\plant.cfg"));
    fs::create_symlink(TempRoot::Linux("D:\\outside\\target.cfg"), TempRoot::Linux("D:\\P\\config\\plant.cfg"));
    fs::create_directory_symlink(TempRoot::Linux("D:\\outside\\docs"), TempRoot::Linux("D:\\P\\doc"));
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    if (fails) return t.ExpectTakenBack(before);
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 1u);
    EXPECT_EQ(InstallFailed, 0);
    EXPECT_EQ(t.Folder().at(TempRoot::Linux("D:\\P\\config\\plant.cfg")), "cfg");
    EXPECT_EQ(t.Folder().at(TempRoot::Linux("D:\\P\\doc")), "<folder>");
    EXPECT_EQ(t.Folder().at(TempRoot::Linux("D:\\P\\doc\\readme.txt")), "readme");
}

// Another user swaps a folder of an ended run with a link of theirs, over and over, while the next start takes the
// run back: nothing outside the install folder goes, in a hundred rollbacks.
void FolderSwappedWithALinkDuringTheRollback(JournalFaultTest& t) {
    NoSyncs noSyncs;
    const std::string made = TempRoot::Linux("D:\\P\\made"), swap = TempRoot::Linux("D:\\P\\swap");
    RunJournal& journal = RunJournal::Instance();
    for (int round = 0; round < 100; ++round) {
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready) << round;
        ASSERT_TRUE(journal.Begin(ProductKey));
        ASSERT_TRUE(run_files::MakeFolder("D:\\P\\made"));
        for (int i = 0; i < JournalFaultTest::kVictims; ++i)
            ASSERT_TRUE(run_files::WriteFile("D:\\P\\made\\v" + std::to_string(i), "the run's file"));
        journal.Clear();  // the installer is ended; its record stays
        fs::create_directory_symlink(TempRoot::Linux("D:\\outside\\victims"), swap);
        std::atomic<bool> stop{false};
        std::thread swapper([&] {
            while (!stop.load())
                syscall(SYS_renameat2, AT_FDCWD, made.c_str(), AT_FDCWD, swap.c_str(), RENAME_EXCHANGE);
        });
        journal.RecoverUnfinished("D:\\P\\");
        stop = true;
        swapper.join();
        for (int i = 0; i < JournalFaultTest::kVictims; ++i)
            ASSERT_EQ(TempRoot::Read(JournalFaultTest::Victim(i)), "root's file") << round;
        // What the swaps left of the run's folder goes by hand before the next round.
        for (const std::string& path : {made, swap}) {
            if (fs::is_symlink(fs::symlink_status(path)))
                fs::remove(path);
            else
                fs::remove_all(path);
        }
        fs::remove(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\")));
    }
}

// Root is asked to install into a folder that every user may write, whose folders "executable", "doc" and "config"
// hold root's files, while another user exchanges those folders with links of theirs, over and over: no run begins,
// none of root's files leaves the install folder, nothing of the packages is put anywhere, and the log names the
// folder.
void AnotherUsersSwapsOfRootsFolders(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.TwoPackages(false);
    t.UserFolder();
    t.LetOthersReachTheDrive();
    fs::permissions(TempRoot::Linux("D:\\P"), fs::perms::all);
    const std::vector<std::string> folders = {"executable", "doc", "config"};
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& folder : folders) {
        const std::string path = TempRoot::Linux("D:\\P\\" + folder), swap = path + ".swap";
        for (int i = 0; i < 10; ++i) TempRoot::Write("D:\\P\\" + folder + "\\root" + std::to_string(i), "root's");
        ASSERT_TRUE(AsAnotherUser([&] { return symlink(TempRoot::Linux("D:\\outside").c_str(), swap.c_str()) == 0; }));
        pairs.emplace_back(path, swap);
    }
    // A file below one of the swapped folders is in place below either of its two names.
    auto holds = [](const std::string& file, const std::string& bytes) {
        const size_t cut = file.find('\\');
        return TempRoot::Read("D:\\P\\" + file) == bytes ||
               (cut != std::string::npos &&
                TempRoot::Read("D:\\P\\" + file.substr(0, cut) + ".swap" + file.substr(cut)) == bytes);
    };
    for (int round = 0; round < 4; ++round) {
        t.PlanTwoPackages();
        {
            Swapper swapper(pairs);
            EXPECT_EQ(t.RunAsTheWizard(kModeInstall).size(), 1u) << round;
        }
        EXPECT_EQ(InstallFailed, -1);
        EXPECT_EQ(RunRefusal,
                  std::string(kTextInstallFolderNotPrivate) + "D:\\P (" + std::string(kWhyOthersMayWriteIt) + ")");
        for (const auto& folder : folders)
            for (int i = 0; i < 10; ++i)
                ASSERT_TRUE(holds(folder + "\\root" + std::to_string(i), "root's")) << folder << " round " << round;
        EXPECT_FALSE(holds("notes.txt", "the package's notes") || holds("executable\\app.exe", "app")) << round;
    }
}

// The installer's store, or a folder on the way to it, can be changed by another user: no run begins.
void StoreOthersCanChange(JournalFaultTest& t, const std::function<void()>& make, const std::string& level) {
    t.TwoPackages(false);
    t.UserFolder();
    const Tree before = t.Folder();
    make();
    t.PlanTwoPackages();
    t.ExpectNoRun(before, std::string(kTextStoreNotPrivate) + level);
}

void MakeStore(fs::perms perms) {
    fs::create_directories(StoreFolder());
    fs::permissions(StoreFolder(), perms);
}

// A run whose record cannot be written (its volume is full) never begins.
void TheRecordCannotBeWritten(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    zv::win::FailWritesForTesting(StoreFolder(), ENOSPC);
    t.ExpectNoRun(before, std::string(kTextWayBackNotKept) + RunJournal::RecordPath("D:\\P\\"));
    zv::win::FailWritesForTesting("", 0);
    EXPECT_FALSE(TempRoot::Exists(RunJournal::RecordPath("D:\\P\\")));
}

// A second installer on a folder where one is at work neither takes back the live run nor begins its own.
void TwoInstallersOnOneFolder(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    {
        HeldRun live(t.content_, "status 正在注册服务");  // the folder is registered by then
        ASSERT_TRUE(live.Stopped());
        const Tree during = t.Folder();
        t.PlanBroken();
        t.ExpectNoRun(during, std::string(kTextFolderInUse) + "D:\\P\\");
        t.RunAsTheWizard(kModeUninstall);
        EXPECT_EQ(t.Folder(), during) << "an uninstall leaves the live run's folder alone too";
        ASSERT_TRUE(live.Kill());
    }
    t.ExpectTakenBack(before);
}

// An installer ended at each of the last changes of a run that succeeded: the next start finds the product wholly
// installed, or, ended before the run's record went, wholly taken back.
void EndedBetweenTheStepsOfARunsEnd(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.TwoPackages(false);
    const Tree before = t.Fresh();
    t.PlanTwoPackages();
    const ChildEnd whole = t.InstallInChild(0);
    ASSERT_FALSE(whole.ended);
    ASSERT_EQ(whole.code, 0);
    const Tree installed = t.Folder();
    for (uint64_t back = 1; back <= 12; ++back) {
        t.Fresh();
        t.PlanTwoPackages();
        ASSERT_TRUE(t.InstallInChild(whole.changes + 1 - back).ended) << back;
        const std::string record = TempRoot::Read(RunJournal::RecordPath("D:\\P\\"));
        const bool ended = record.empty() || record.find("\nE 0 \n") != std::string::npos;
        t.PlanBroken();
        ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 2u);
        EXPECT_TRUE(RollbackComplete) << back;
        EXPECT_EQ(t.Folder(), ended ? installed : before) << back;
        EXPECT_FALSE(TempRoot::Exists(RunJournal::RecordPath("D:\\P\\"))) << back;
        EXPECT_TRUE(t.Listing(RunJournal::CopiesPath("D:\\P\\")).empty()) << back;
    }
}

// A rollback that leaves the user's file in use for a later start is ended at each of its last changes, the
// rewrite of its record among them: what a later start may still take back stays in the record.
void EndedInsideTheRecordsRewrite(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.TwoPackages(false);
    // The user's folder before the run, and the run ended with the user's notes in use.
    auto endedRun = [&] {
        Tree before = t.Fresh();
        t.PlanTwoPackages();
        HeldRun run(t.content_, "status 正在写注册表");
        EXPECT_TRUE(run.Stopped());
        EXPECT_TRUE(run.Kill());
        zv::win::HoldFileForTesting("D:\\P\\notes.txt", zv::win::FileUse::InUse);
        return before;
    };
    auto recover = [] { return RunJournal::Instance().RecoverUnfinished("D:\\P\\") ? 0 : 1; };
    endedRun();
    const ChildEnd whole = RunInChild(recover);
    ASSERT_FALSE(whole.ended);
    ASSERT_EQ(whole.code, 1) << "the notes stay for a later start";
    for (uint64_t back = 1; back <= 8; ++back) {
        const Tree before = endedRun();
        ASSERT_TRUE(RunInChild(recover, whole.changes + 1 - back).ended) << back;
        EXPECT_FALSE(RunJournal::Instance().RecoverUnfinished("D:\\P\\")) << back;
        zv::win::ReleaseAllFilesForTesting();
        EXPECT_TRUE(RunJournal::Instance().RecoverUnfinished("D:\\P\\")) << back;
        EXPECT_EQ(t.Folder(), before) << back;
    }
}

// The record of a run of 56,000 files, larger than any limit a reader may set, is read whole by the next start.
void ARecordOf56000Files(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.UserFolder();
    const std::string folder = "D:\\P\\mine\\" + std::string(200, 'f');
    fs::create_directories(TempRoot::Linux(folder));
    const Tree before = t.Folder();
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    // The user's notes replaced first: the record's first entries are the last to be taken back.
    ASSERT_TRUE(run_files::WriteFile("D:\\P\\notes.txt", "the package's notes"));
    const auto reach = journal.Reach(folder + "\\x");
    ASSERT_TRUE(reach);
    for (int i = 0; i < 56000; ++i) {
        const std::string name = std::string(200, 'n') + std::to_string(i);
        ASSERT_TRUE(journal.WillChange(reach->parent, name, folder + "\\" + name));
    }
    journal.Clear();  // the installer is ended; its record stays
    ASSERT_GT(fs::file_size(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))), size_t{17} << 20);
    t.PlanBroken();
    t.ExpectTakenBack(before);
    EXPECT_FALSE(t.LogHas(std::string(kTextFileUnreadable) + RunJournal::RecordPath("D:\\P\\")));
}

// Another user made "installjournal.bak" in a shared install folder: no run begins there, their folder stays theirs,
// and they cannot reach the installer's store.
void AnotherUsersInstalljournalBak(JournalFaultTest& t) {
    t.TwoPackages(true);
    t.UserFolder();
    // A folder every user may write, as a shared one is, which the others can reach.
    t.LetOthersReachTheDrive();
    fs::permissions(TempRoot::Linux("D:\\P"), fs::perms::all | fs::perms::sticky_bit);
    const std::string theirs = TempRoot::Linux("D:\\P\\installjournal.bak");
    ASSERT_TRUE(
        AsAnotherUser([&] { return mkdir(theirs.c_str(), 0777) == 0 && mkdir((theirs + "/1").c_str(), 0777) == 0; }));
    t.PlanTwoPackages();
    t.ExpectRefusedFor(kModeInstall, "D:\\P", kWhyOthersMayWriteIt);
    struct stat st {};
    ASSERT_EQ(stat(theirs.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, kOtherUser);
    // Nor can they reach the installer's store.
    const std::string home = fs::path(StoreFolder()).parent_path();
    if (!fs::exists(home)) return;
    EXPECT_FALSE(AsAnotherUser([&] { return opendir(home.c_str()) != nullptr; }));
}

// The user wrote a file of the ended run anew in place, with its size and write time: only its change time tells,
// and it stays.
void AUsersFileOfTheSameSizeAndWriteTime(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    Tree expected = t.Folder();
    t.PlanTwoPackages();
    {
        HeldRun run(t.content_, "status 正在写注册表");
        ASSERT_TRUE(run.Stopped());
        ASSERT_TRUE(run.Kill());
    }
    const std::string readme = TempRoot::Linux("D:\\P\\doc\\readme.txt");
    const auto written = fs::last_write_time(readme);
    {
        const int fd = open(readme.c_str(), O_WRONLY);
        ASSERT_EQ(write(fd, "README", 6), 6);
        close(fd);
    }
    fs::last_write_time(readme, written);
    expected[TempRoot::Linux("D:\\P\\doc")] = "<folder>";
    expected[readme] = "README";
    t.PlanBroken();
    t.ExpectNoRun(expected, std::string(kTextRollbackNotRemoved) + "D:\\P\\doc");
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 2u) << "the next start goes on";
    EXPECT_EQ(t.Folder(), expected);
}

// An installer ended while it wrote a file into a folder of its own: the next start takes the file back with the
// folder, and the product can be installed there again.
void EndedWhileANewFileIsWritten(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.TwoPackages(false);
    const std::string file = "D:\\P\\temp\\extra-5.4.0.zip\\extra\\one.txt";
    // The changes made before the second package is unpacked.
    t.Fresh();
    t.PlanTwoPackages();
    const std::string mark = t.Scratch("mark");
    const uint64_t start = zv::win::ChangesForTesting();
    RunInChild([&] {
        MarkingSink sink("正在解压extra-5.4.0.zip", mark);
        sink.content = &t.content_;
        InstallMode = kModeInstall;
        CFileThread worker;
        worker.SetOwner(&sink);
        worker.InstallRun();
        return 0;
    });
    std::ifstream marked(mark);
    uint64_t at = 0;
    ASSERT_TRUE(marked >> at);
    const uint64_t unpacking = at - start;
    // From there on, the first change after which the file stands.
    auto stands = [&](uint64_t stop) {
        t.Fresh();
        t.PlanTwoPackages();
        EXPECT_TRUE(t.InstallInChild(stop).ended) << stop;
        return TempRoot::Exists(file);
    };
    uint64_t low = unpacking + 1, high = unpacking + 64;
    while (low < high) {
        const uint64_t middle = low + (high - low) / 2;
        if (stands(middle))
            high = middle;
        else
            low = middle + 1;
    }
    stands(low + 2);  // its identity recorded, one block written
    const auto size = fs::file_size(TempRoot::Linux(file));
    ASSERT_GT(size, 0u);
    ASSERT_LT(size, 20000u);
    t.PlanBroken();
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 2u);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\temp"));
    t.PlanTwoPackages();
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 1u) << "the product can be installed there again";
    EXPECT_EQ(InstallFailed, 0);
}

// The copies' numbers never wrap round: once the last one is reached no copy is kept, and no change made.
void CopyNumbersNeverWrap(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    const Tree before = t.Folder();
    fs::create_directories(StoreFolder() + "/installjournal.left");
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    TempRoot::Write(zv::win::ToWindowsPath(StoreFolder()) + "\\installjournal.left\\18446744073709551614", "set aside");
    t.PlanTwoPackages();
    t.ExpectTakenBack(before);
    EXPECT_TRUE(t.LogHas(std::string(kTextWayBackNotKept) + "D:\\P\\\\notes.txt"));
}

// The record an installer ended with, of a run into D:\P\ that was about to create `path`.
void RecordOfARunThatCreated(const std::string& path) {
    auto line = [](char kind, const std::string& text) {
        return std::string(1, kind) + ' ' + std::to_string(text.size()) + ' ' + text + '\n';
    };
    fs::create_directories(StoreFolder());
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    TempRoot::Write(RunJournal::RecordPath("D:\\P\\"),
                    line('D', "D:\\P\\") + line('P', kDefaultProductKey) + line('C', path));
}

// A record that names a path of two megabytes is read and taken back in time linear in it.
void ARecordWithATwoMegabytePath(JournalFaultTest& t) {
    t.UserFolder();
    const Tree before = t.Folder();
    std::string path = "D:\\P\\";
    while (path.size() < (size_t{2} << 20)) path += "a\\";
    path += "x";
    RecordOfARunThatCreated(path);
    t.PlanBroken();
    const auto start = std::chrono::steady_clock::now();
    t.ExpectTakenBack(before);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
}

// The install folder on another volume than the installer's store: a folder the run removes is kept entry by entry,
// and the copies of files go back by being written anew.
void TheInstallFolderOnAnotherVolume(JournalFaultTest& t) {
    DriveOnAnotherVolume volume;
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    t.TwoPackages(true);
    t.UserFolder();
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    t.ExpectTakenBack(before);
}

// The install folder on another volume: a folder that the run removes entry by entry, whose group is another user's
// and which only its owner may write, comes back with its owner, group and mode.
void AFolderKeptEntryByEntryKeepsItsOwnerAndMode(JournalFaultTest& t) {
    DriveOnAnotherVolume volume;
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    t.TwoPackages(true);
    t.UserFolder();
    const std::string runtime = TempRoot::Linux("D:\\P\\vc8");
    ASSERT_EQ(chown(runtime.c_str(), 0, kOtherUser), 0);
    ASSERT_EQ(chmod(runtime.c_str(), 0750), 0);
    const Tree before = t.WholeInstallFolder();
    t.PlanTwoPackages();
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 2u) << "the run failed and was rolled back";
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(t.WholeInstallFolder(), before);
}

// An empty folder, file or link of the user's own that they make at a path of the run's once the installer was ended.
struct UsersOwn {
    std::string path;
    EntryKind kind;
};
// What the user makes, given the record the ended installer left (empty where it left none).
using Meanwhile = std::function<std::vector<UsersOwn>(const JournalRecord& left)>;

JournalRecord LeftRecord() {
    RecordReader reader;
    reader.Feed(TempRoot::Read(RunJournal::RecordPath("D:\\P\\")));
    return reader.Finish().value_or(JournalRecord{});
}

// Steps of a recorded run on the user's folder, the installer ended before each of their changes and after the last:
// the next start leaves the user's folder as it was, modes, owners and times of files included, and the rest of the
// user's side of the machine, and sets no copy aside. With `meanwhile`, the user makes each of those where nothing
// stands yet between the end and the next start: it stays, and so does a folder of the run's that holds it, and
// nothing else of that start's is left. The start completes where only the run's objects stood at the paths its record
// takes back, and reports what it left otherwise.
void EndedAtEachChange(JournalFaultTest& t, const std::function<bool()>& steps, const Meanwhile& meanwhile = {}) {
    NoSyncs noSyncs;
    auto run = [&] {
        RunJournal& journal = RunJournal::Instance();
        const bool done =
            journal.Start("D:\\P\\") == RunJournal::Started::Ready && journal.Begin(ProductKey) && steps();
        return done ? 0 : 1;  // the installer ends there, its record left
    };
    const std::set<std::string> userFolders = {TempRoot::Linux(zv::win::DesktopFolder()),
                                               TempRoot::Linux(zv::win::ProgramsFolder())};
    t.Fresh();
    const ChildEnd whole = RunInChild(run);
    ASSERT_FALSE(whole.ended);
    ASSERT_EQ(whole.code, 0);
    for (uint64_t stop = 1; stop <= whole.changes + 1; ++stop) {
        t.Fresh();
        const Tree before = t.WholeInstallFolder();
        Tree users = t.UsersFiles();
        RunInChild(run, stop);
        const JournalRecord left = LeftRecord();
        std::set<std::string> takenBack;
        for (const auto& entry : left.entries)
            if (entry.kind != kShortcut) takenBack.insert(PathKey(entry.path));
        bool usersStandThere = false;
        for (const auto& [path, kind] : meanwhile ? meanwhile(left) : std::vector<UsersOwn>{}) {
            const std::string made = TempRoot::Linux(path);
            if (fs::exists(fs::symlink_status(made))) continue;  // the run's stands there
            if (kind == EntryKind::Folder)
                fs::create_directory(made);
            else if (kind == EntryKind::Link)
                fs::create_symlink("the user's link", made);
            else
                std::ofstream{made};
            users[made] = kind == EntryKind::Folder ? "<folder>"
                          : kind == EntryKind::Link ? "<link to the user's link>"
                                                    : "";
            if (const std::string folder = fs::path(made).parent_path(); !userFolders.count(folder))
                users[folder] = "<folder>";
            usersStandThere = usersStandThere || takenBack.count(PathKey(path));
        }
        EXPECT_EQ(RunJournal::Instance().RecoverUnfinished("D:\\P\\"), !usersStandThere) << stop;
        EXPECT_FALSE(t.Exists(RunJournal::RecordPath("D:\\P\\"))) << stop << ": nothing is left for a later start";
        EXPECT_EQ(t.WholeInstallFolder(), before) << stop;
        EXPECT_EQ(t.UsersFiles(), users) << stop << ": the desktop and the Start menu too";
        EXPECT_TRUE(t.SetAsideCopies().empty()) << stop;
        EXPECT_TRUE(t.Listing(RunJournal::CopiesPath("D:\\P\\")).empty()) << stop << ": no copy of no run is left";
    }
}

// A run that puts its new file in place of the user's by moving it there.
void EndedAsANewFileIsMovedInPlace(JournalFaultTest& t) {
    EndedAtEachChange(t, [] {
        return run_files::WriteFile("D:\\P\\notes.new", "the package's notes") &&
               run_files::MoveFile("D:\\P\\notes.new", "D:\\P\\notes.txt", true);
    });
}

// A run that makes its Start-menu folder, as the shortcuts of a new install do, writes a shortcut there and one on the
// desktop.
bool MakesItsLinks() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    const std::string folder = zv::win::ProgramsFolder() + "\\Plant";
    return helper.CreateDirectories(folder) == 1 &&
           helper.CreateShortcut("D:\\P\\notes.txt", "", folder, "Plant.lnk", "D:\\P", 0, "", "", 1) == 1 &&
           helper.CreateShortcut("D:\\P\\notes.txt", "", zv::win::DesktopFolder(), "App", "D:\\P", 0, "", "", 1) == 1;
}

void EndedAsAStartMenuFolderIsMade(JournalFaultTest& t) { EndedAtEachChange(t, MakesItsLinks); }

// The same, with the user's own empty Start-menu folder and desktop file made where the run's do not stand yet.
void EndedAsLinksAreMadeWhereTheUserMakesTheirOwn(JournalFaultTest& t) {
    EndedAtEachChange(t, MakesItsLinks, [](const JournalRecord&) {
        return std::vector<UsersOwn>{{zv::win::ProgramsFolder() + "\\Plant", EntryKind::Folder},
                                     {zv::win::DesktopFolder() + "\\App", EntryKind::File}};
    });
}

// The same, with the user's own empty file or link at each name of the run's own that the record gives, where nothing
// stands yet: none is taken for what the run was about to make there.
void EndedAsLinksAreMadeWithTheUsersOwnAtTheRunsNames(JournalFaultTest& t, EntryKind kind) {
    EndedAtEachChange(t, MakesItsLinks, [kind](const JournalRecord& left) {
        std::vector<UsersOwn> own;
        for (const auto& entry : left.entries)
            if (IsOwnName(PathKey(entry.path))) own.push_back({entry.path, kind});
        return own;
    });
}

// Something made aside is exchanged by the user with an object of theirs, through a name they can see, as it is about
// to move to its path or right after it moved.
class UserExchanges {
public:
    UserExchanges(run_files::AsideStep at, std::function<bool(const std::string& aside, const std::string& path)> which,
                  std::string theirs) {
        run_files::AtAsideStepForTesting(
            [=, this](run_files::AsideStep step, const std::string& aside, const std::string& path) {
                if (step != at || !which(aside, path)) return;
                const std::string& name = step == run_files::AsideStep::Moving ? aside : path;
                if (syscall(SYS_renameat2, AT_FDCWD, theirs.c_str(), AT_FDCWD, name.c_str(), RENAME_EXCHANGE) == 0)
                    exchanged_ = name;
            });
    }
    ~UserExchanges() { run_files::AtAsideStepForTesting({}); }
    UserExchanges(const UserExchanges&) = delete;
    UserExchanges& operator=(const UserExchanges&) = delete;
    // The Linux path where the user's object went; empty before the exchange.
    const std::string& Exchanged() const { return exchanged_; }

private:
    std::string exchanged_;
};

// Right after the run's Start-menu folder moved into place the user exchanges it with a folder of theirs that holds a
// file of the link's name. The folder there is not the run's, and the log says so: the link is not made over the
// user's file, which stays through the rollback; the run's empty folder stays where the user put it.
void AUsersFolderWhereTheRunsFolderJustMoved(JournalFaultTest& t) {
    const std::string programs = zv::win::ProgramsFolder(), plant = programs + "\\Plant";
    TempRoot::Write(programs + "\\Mine\\Plant.lnk", "the user's file");
    UserExchanges user(
        run_files::AsideStep::Moved,
        [&](const std::string&, const std::string& path) { return path == TempRoot::Linux(plant); },
        TempRoot::Linux(programs + "\\Mine"));
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    CInstallHelper& helper = *CInstallHelper::Instance();
    EXPECT_EQ(helper.CreateDirectories(plant), 0);
    EXPECT_EQ(user.Exchanged(), TempRoot::Linux(plant));
    EXPECT_TRUE(t.LogHas(std::string(kTextNotWhatWasMade) + plant));
    // The shortcuts of a new install go on to their link all the same, and leave the user's file at its name alone.
    EXPECT_EQ(helper.CreateShortcut("D:\\P\\notes.txt", "", plant, "Plant.lnk", "D:\\P", 0, "", "", 1), 0);
    EXPECT_EQ(zv::win::GetLastError(), zv::win::kErrorAlreadyExists);
    journal.End(true);
    journal.Rollback();
    journal.Finish();
    Tree menu;
    RunTest::Collect(TempRoot::Linux(programs), menu);
    EXPECT_EQ(menu, (Tree{{TempRoot::Linux(plant), "<folder>"},
                          {TempRoot::Linux(plant + "\\Plant.lnk"), "the user's file"},
                          {TempRoot::Linux(programs + "\\Mine"), "<folder>"}}));
    t.Fresh();  // the user's side as it was
}

// As the run's desktop link is about to move into place the user exchanges a file of theirs with it, under the run's
// name: what stands there is not what the run made, so nothing moves and the log says so, and neither the run nor its
// rollback takes or removes the user's file; the run's link stays where the user put it.
void AUsersFileExchangedForTheRunsLinkBeforeItsMove(JournalFaultTest& t) {
    const std::string desktop = zv::win::DesktopFolder();
    TempRoot::Write(desktop + "\\mine.txt", "the user's file");
    UserExchanges user(
        run_files::AsideStep::Moving,
        [&](const std::string&, const std::string& path) { return path == TempRoot::Linux(desktop + "\\App"); },
        TempRoot::Linux(desktop + "\\mine.txt"));
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    EXPECT_EQ(CInstallHelper::Instance()->CreateShortcut("D:\\P\\notes.txt", "", desktop, "App", "D:\\P", 0, "", "", 1),
              0);
    EXPECT_TRUE(t.LogHas(std::string(kTextNotWhatWasMade) + desktop + "\\App"));
    journal.End(true);
    journal.Rollback();
    journal.Finish();
    ASSERT_FALSE(user.Exchanged().empty());
    Tree files;
    RunTest::Collect(TempRoot::Linux(desktop), files);
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files[user.Exchanged()], "the user's file");
    EXPECT_NE(files[TempRoot::Linux(desktop + "\\mine.txt")], "");
    t.Fresh();  // the user's side as it was
}

// An installer ended after its run replaced the user's file in a folder; that folder was then replaced by a link to
// another folder with a file of that name: the next start cannot reach the path, and sets the copy aside as such.
void AFolderOnTheWayReplacedByALink(JournalFaultTest& t) {
    t.UserFolder();
    JournalFaultTest::EndedAfterItReplacedTheNotes(
        [] { return run_files::WriteFile("D:\\P\\mine\\a.txt", "the package's"); });
    const std::string elsewhere = t.Scratch("elsewhere");
    fs::create_directory(elsewhere);
    std::ofstream(elsewhere + "/a.txt") << "a file elsewhere";
    fs::remove_all(TempRoot::Linux("D:\\P\\mine"));
    fs::create_directory_symlink(elsewhere, TempRoot::Linux("D:\\P\\mine"));
    EXPECT_FALSE(RunJournal::Instance().RecoverUnfinished("D:\\P\\"));
    const std::string aside = zv::win::ToWindowsPath(StoreFolder()) + "\\installjournal.left";
    std::vector<std::string> kept;
    for (const auto& name : t.SetAsideCopies())
        if (name != "index.txt" && TempRoot::Read(aside + "\\" + name) == "a") kept.push_back(name);
    ASSERT_EQ(kept.size(), 1u);
    const std::string text = std::string(kTextCopySetAside) + "D:\\P\\mine\\a.txt -> " + aside + "\\" + kept[0] + " (" +
                             std::string(kWhyPathUnreachable) + ")";
    EXPECT_NE(TempRoot::Read(aside + "\\index.txt").find(zv::win::Utf8ToCp936(text)), std::string::npos);
    std::ifstream other(elsewhere + "/a.txt");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(other), {}), "a file elsewhere");
}

// An installer ended after its run replaced the user's notes, and the install folder then replaced by an empty one:
// the next start cannot put the notes back and says so, and their copy is set aside at once, with its line in the
// index; the start after it has nothing left to do.
void TheInstallFolderReplacedAfterARunEnded(JournalFaultTest& t) {
    t.UserFolder();
    t.EndedAfterItReplacedTheNotes();
    InstallLog.Close();
    fs::remove_all(TempRoot::Linux("D:\\P"));
    fs::create_directory(TempRoot::Linux("D:\\P"));
    InstallLog.Open(InstallDir + "installlog.txt", false);
    EXPECT_FALSE(RunJournal::Instance().RecoverUnfinished("D:\\P\\"));
    EXPECT_TRUE(t.LogHas(std::string(kTextRollbackNotRestored) + "D:\\P\\notes.txt"));
    const std::string aside = zv::win::ToWindowsPath(StoreFolder()) + "\\installjournal.left";
    EXPECT_EQ(t.Listing(aside), (std::vector<std::string>{"1", "index.txt"}));
    EXPECT_EQ(TempRoot::Read(aside + "\\1"), "my notes");
    const std::string text = std::string(kTextCopySetAside) + "D:\\P\\notes.txt -> " + aside + "\\1 (" +
                             std::string(kWhyPathUnreachable) + ")";
    EXPECT_NE(TempRoot::Read(aside + "\\index.txt").find(zv::win::Utf8ToCp936(text)), std::string::npos);
    EXPECT_TRUE(t.Listing(RunJournal::CopiesPath("D:\\P\\")).empty());
    EXPECT_TRUE(RunJournal::Instance().RecoverUnfinished("D:\\P\\"));
}

// A rollback that sets the copies of the user's files aside, as a program replaced the run's files there, ended at
// each of its changes: every copy set aside has its line in the index, its path with one backslash between its
// parts, and the next start sets the rest aside, each user's file once.
void EndedAsCopiesAreSetAside(JournalFaultTest& t) {
    NoSyncs noSyncs;
    auto endedRun = [&] {
        t.Fresh();
        JournalFaultTest::EndedAfterItReplacedTheNotes([] {
            return run_files::WriteFile("D:\\P\\\\keep.txt", "the package's") &&
                   run_files::WriteFile("D:\\P\\mine\\a.txt", "the package's");
        });
        for (const char* file : {"notes.txt", "keep.txt", "mine\\a.txt"})
            TempRoot::Write(std::string("D:\\P\\") + file, "a program's");
    };
    const std::string aside = zv::win::ToWindowsPath(StoreFolder()) + "\\installjournal.left";
    auto indexed = [&] {
        const std::string index = TempRoot::Read(aside + "\\index.txt");
        for (const auto& name : t.Listing(aside))
            if (name != "index.txt" && index.find(" -> " + aside + "\\" + name + " (") == std::string::npos)
                return false;
        return true;
    };
    auto recover = [] { return RunJournal::Instance().RecoverUnfinished("D:\\P\\") ? 0 : 1; };
    endedRun();
    const ChildEnd whole = RunInChild(recover);
    ASSERT_FALSE(whole.ended);
    for (uint64_t stop = 1; stop <= whole.changes + 1; ++stop) {
        endedRun();
        RunInChild(recover, stop);
        EXPECT_TRUE(indexed()) << stop;
        RunJournal::Instance().RecoverUnfinished("D:\\P\\");
        EXPECT_TRUE(indexed()) << stop;
        std::multiset<std::string> kept;
        for (const auto& name : t.SetAsideCopies())
            if (name != "index.txt") kept.insert(TempRoot::Read(aside + "\\" + name));
        EXPECT_EQ(kept, (std::multiset<std::string>{"a", "mine", "my notes"})) << stop;
        EXPECT_TRUE(t.Listing(RunJournal::CopiesPath("D:\\P\\")).empty()) << stop;
        EXPECT_NE(TempRoot::Read(aside + "\\index.txt")
                      .find(zv::win::Utf8ToCp936(std::string(kTextCopySetAside) + "D:\\P\\keep.txt -> ")),
                  std::string::npos)
            << stop;
    }
}

// A run that replaces the user's read-only file, as the copy of a package does: the mark is cleared, then a new file
// takes the file's place.
void EndedAsAReadOnlyFileIsReplaced(JournalFaultTest& t) {
    EndedAtEachChange(t, [] {
        return run_files::SetReadOnly("D:\\P\\config\\plant.cfg", false) &&
               run_files::WriteFile("D:\\P\\config\\plant.cfg", "the package's cfg");
    });
}

// The install folder on another volume: a run that replaced the user's files, read-only and another user's among
// them, is taken back by starts ended at each change of theirs: the place of each file holds the run's file or the
// user's whole file, with its mode, owner and times, never an empty or half-written one.
void EndedInsideARestoreOnAnotherVolume(JournalFaultTest& t) {
    NoSyncs noSyncs;
    DriveOnAnotherVolume volume;
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    auto endedRun = [&] {
        t.Fresh();
        if (geteuid() == 0) {
            EXPECT_EQ(chown(TempRoot::Linux("D:\\P\\notes.txt").c_str(), kOtherUser, kOtherUser), 0);
        }
        Tree before = t.WholeInstallFolder();
        RunInChild([] {
            RunJournal& journal = RunJournal::Instance();
            const bool done = journal.Start("D:\\P\\") == RunJournal::Started::Ready && journal.Begin(ProductKey) &&
                              run_files::WriteFile("D:\\P\\notes.txt", std::string(200000, 'n')) &&
                              run_files::SetReadOnly("D:\\P\\config\\plant.cfg", false) &&
                              run_files::WriteFile("D:\\P\\config\\plant.cfg", "the package's cfg");
            return done ? 0 : 1;  // the installer ends there, its record left
        });
        return before;
    };
    auto recover = [] { return RunJournal::Instance().RecoverUnfinished("D:\\P\\") ? 0 : 1; };
    endedRun();
    const ChildEnd whole = RunInChild(recover);
    ASSERT_FALSE(whole.ended);
    ASSERT_EQ(whole.code, 0);
    for (uint64_t stop = 1; stop <= whole.changes + 1; ++stop) {
        const Tree before = endedRun();
        RunInChild(recover, stop);
        EXPECT_TRUE(RunJournal::Instance().RecoverUnfinished("D:\\P\\")) << stop;
        EXPECT_EQ(t.WholeInstallFolder(), before) << stop;
        EXPECT_TRUE(t.SetAsideCopies().empty()) << stop;
    }
}

// The install folder on another volume: the user's link at a package's file path goes with the run and comes back
// as the link it was; a pipe at another package path cannot be kept there, so the run leaves it, fails and is rolled
// back, and the log says so of the pipe only.
void ALinkAndAPipeAtPackagePathsOnAnotherVolume(JournalFaultTest& t) {
    DriveOnAnotherVolume volume;
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    t.TwoPackages(false);
    t.UserFolder();
    zv::win::SetReadOnly("D:\\P\\config\\plant.cfg", false);
    fs::remove(TempRoot::Linux("D:\\P\\config\\plant.cfg"));
    fs::create_symlink(TempRoot::Linux("D:\\outside\\target.cfg"), TempRoot::Linux("D:\\P\\config\\plant.cfg"));
    fs::create_directories(TempRoot::Linux("D:\\P\\doc"));
    ASSERT_EQ(mkfifo(TempRoot::Linux("D:\\P\\doc\\readme.txt").c_str(), 0644), 0);
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    t.ExpectTakenBack(before);
    EXPECT_TRUE(t.LogHas(std::string(kTextWayBackNotKept) + "D:\\P\\\\doc\\readme.txt"));
    EXPECT_FALSE(t.LogHas(std::string(kTextWayBackNotKept) + "D:\\P\\\\config\\plant.cfg"));
}

// Another user's own file that a failed run replaced comes back theirs, and they can write it again.
void ARestoredFileKeepsItsOwner(JournalFaultTest& t) {
    t.TwoPackages(true);
    t.UserFolder();
    t.LetOthersReachTheDrive();
    const std::string notes = TempRoot::Linux("D:\\P\\notes.txt");
    ASSERT_EQ(chown(notes.c_str(), kOtherUser, kOtherUser), 0);
    const Tree before = t.WholeInstallFolder();
    t.PlanTwoPackages();
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 2u);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(t.WholeInstallFolder(), before);
    EXPECT_TRUE(AsAnotherUser([&] { return open(notes.c_str(), O_WRONLY | O_APPEND) >= 0; }));
}

// An installer ended while it wrote a new file; the user then saved a file of their own at that path, which the volume
// gave the same index: the next start leaves the user's file, at whichever change the installer was ended.
void AUsersNewFileOnTheIndexOfAHalfWrittenOne(JournalFaultTest& t) {
    NoSyncs noSyncs;
    const std::string source = t.Scratch("package.dat"), target = TempRoot::Linux("D:\\P\\new.dat");
    std::ofstream(source, std::ios::binary) << std::string(size_t{4} << 16, 'p');  // written a block at a time
    auto run = [&] {
        RunJournal& journal = RunJournal::Instance();
        const bool done = journal.Start("D:\\P\\") == RunJournal::Started::Ready && journal.Begin(ProductKey) &&
                          run_files::CopyFile(zv::win::ToWindowsPath(source), "D:\\P\\new.dat");
        return done ? 0 : 1;
    };
    t.Fresh();
    const ChildEnd whole = RunInChild(run);
    ASSERT_FALSE(whole.ended);
    int reused = 0;
    for (uint64_t stop = 1; stop <= whole.changes; ++stop) {
        t.Fresh();
        RunInChild(run, stop);
        struct stat left {};
        if (lstat(target.c_str(), &left) != 0) continue;
        fs::remove(target);
        std::ofstream(target, std::ios::binary) << "the user's new file";
        struct stat saved {};
        ASSERT_EQ(lstat(target.c_str(), &saved), 0);
        if (saved.st_ino != left.st_ino) continue;
        ++reused;
        RunJournal::Instance().RecoverUnfinished("D:\\P\\");
        EXPECT_EQ(TempRoot::Read("D:\\P\\new.dat"), "the user's new file") << stop;
    }
    if (reused == 0) GTEST_SKIP() << "the volume gave the user's file another index every time";
}

// The user put an empty file and an empty folder into a folder of an ended run: they stay, and so does the folder.
void TheUsersEmptyFileAndFolderInAFolderOfTheRun(JournalFaultTest& t) {
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    ASSERT_TRUE(run_files::MakeFolder("D:\\P\\made"));
    ASSERT_TRUE(run_files::WriteFile("D:\\P\\made\\run.txt", "the run's"));
    journal.Clear();  // the installer is ended; its record stays
    TempRoot::Write("D:\\P\\made\\empty.txt", "");
    fs::create_directory(TempRoot::Linux("D:\\P\\made\\empty"));
    EXPECT_FALSE(journal.RecoverUnfinished("D:\\P\\")) << "the folder stays";
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\made\\run.txt"));
    EXPECT_TRUE(TempRoot::Exists("D:\\P\\made\\empty.txt"));
    EXPECT_TRUE(fs::is_directory(TempRoot::Linux("D:\\P\\made\\empty")));
    EXPECT_TRUE(t.LogHas(std::string(kTextRollbackNotRemoved) + "D:\\P\\made"));
}

// The store's volume fills up inside a line of the record: the record ends at its last whole line again, and the
// lines appended once there is room again leave it readable for the next start.
void ARecordLineCutShortByAFullVolume(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.UserFolder();
    const Tree before = t.Folder();
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    rlimit room{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &room), 0);
    // Files may grow by a few bytes past the record's end: a write beyond stops there, as on a full volume.
    const rlimit full{static_cast<rlim_t>(fs::file_size(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))) + 8),
                      room.rlim_max};
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &full), 0);
    const bool written = run_files::WriteFile("D:\\P\\" + std::string(100, 'w'), "the run's");
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &room), 0);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(written) << "no room for its way back";
    ASSERT_TRUE(run_files::WriteFile("D:\\P\\later.txt", "the run's"));
    journal.Clear();  // the installer is ended; its record stays
    t.PlanBroken();
    t.ExpectTakenBack(before);
    EXPECT_FALSE(t.LogHas(std::string(kTextFileUnreadable) + RunJournal::RecordPath("D:\\P\\")));
}

// A copy that cannot go back, as the user wrote the file anew, cannot be set aside either (something stands where
// the copies set aside go): the record keeps naming it, and it is set aside by a later start, never cleared away.
void ACopyThatCannotBeSetAside(JournalFaultTest& t) {
    NoSyncs noSyncs;
    t.UserFolder();
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    ASSERT_TRUE(run_files::WriteFile("D:\\P\\notes.txt", "the package's notes"));
    journal.Clear();  // the installer is ended; its record stays
    fs::remove(TempRoot::Linux("D:\\P\\notes.txt"));
    TempRoot::Write("D:\\P\\notes.txt", "my new notes");
    const std::string inTheWay = StoreFolder() + "/installjournal.left";
    std::ofstream(inTheWay) << "in the way";
    EXPECT_FALSE(journal.RecoverUnfinished("D:\\P\\"));
    fs::remove(inTheWay);
    EXPECT_FALSE(journal.RecoverUnfinished("D:\\P\\")) << "the user's new notes stay";
    // A later run sets the copies of no run aside, and leaves those set aside as they are.
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    journal.End(false);
    journal.Finish();
    EXPECT_EQ(TempRoot::Read("D:\\P\\notes.txt"), "my new notes");
    EXPECT_EQ(t.Listing(zv::win::ToWindowsPath(inTheWay)), (std::vector<std::string>{"1", "index.txt"}));
    EXPECT_EQ(TempRoot::Read(zv::win::ToWindowsPath(inTheWay) + "\\1"), "my notes");
}

// An install, an upgrade and an uninstall where the install folder, or a folder of it, can be changed by another user:
// no run begins, nothing changes, and the page and the log name the folder and why.
void GiveAway(const std::string& folder) {
    fs::create_directories(TempRoot::Linux(folder));
    ASSERT_EQ(chown(TempRoot::Linux(folder).c_str(), kOtherUser, kOtherUser), 0);
}

void OthersMayWrite(const std::string& folder) {
    fs::create_directories(TempRoot::Linux(folder));
    fs::permissions(TempRoot::Linux(folder), fs::perms::group_write | fs::perms::others_write, fs::perm_options::add);
}

void AnInstallWhereOthersMayWriteAFolderOfIt(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    OthersMayWrite("D:\\P\\config");
    t.PlanTwoPackages();
    t.ExpectRefusedFor(kModeInstall, "D:\\P\\config", kWhyOthersMayWriteIt);
}

void AnUpgradeWhereAFolderOfItIsAnotherUsers(JournalFaultTest& t) {
    t.Installed();
    t.Package(".\\patch\\5.4.0.1.zip", {{"doc/readme.txt", "patched"}}, "exefile1=doc\\readme.txt\r\n");
    GiveAway("D:\\P\\doc");
    t.PlanUpgrade({"5.4.0.1"});
    t.ExpectRefusedFor(kModeUpgrade, "D:\\P\\doc", kWhyOthersOwnIt);
}

void AnUninstallWhereOthersMayWriteTheInstallFolder(JournalFaultTest& t) {
    t.Installed();
    OthersMayWrite("D:\\P");
    t.ExpectRefusedFor(kModeUninstall, "D:\\P", kWhyOthersMayWriteIt);
}

// An ended run's recovery where a folder of the install folder belongs to another user: it does not act, its copies
// stay in the store, an install does not begin either, and the log names the folder; once the folder is mended the
// next start recovers whole.
void ARecoveryWhereAFolderOfItIsAnotherUsers(JournalFaultTest& t) {
    t.UserFolder();
    const Tree before = t.WholeInstallFolder();
    t.EndedAfterItReplacedTheNotes([] { return run_files::WriteFile("D:\\P\\mine\\a.txt", "the package's a"); });
    RunJournal& journal = RunJournal::Instance();
    const std::string mine = TempRoot::Linux("D:\\P\\mine");
    ASSERT_EQ(chown(mine.c_str(), kOtherUser, kOtherUser), 0);
    const Tree ended = t.WholeInstallFolder();
    EXPECT_FALSE(journal.RecoverUnfinished("D:\\P\\"));
    EXPECT_TRUE(t.LogHas(std::string(kTextRollbackBlocked) + "D:\\P\\mine (" + std::string(kWhyOthersOwnIt) + ")"));
    EXPECT_EQ(t.WholeInstallFolder(), ended);
    EXPECT_FALSE(t.Listing(RunJournal::CopiesPath("D:\\P\\")).empty()) << "the copies stay in the store";
    t.PlanBroken();
    t.ExpectRefusedFor(kModeInstall, "D:\\P\\mine", kWhyOthersOwnIt);
    ASSERT_EQ(chown(mine.c_str(), 0, 0), 0);
    EXPECT_TRUE(journal.RecoverUnfinished("D:\\P\\"));
    EXPECT_EQ(t.WholeInstallFolder(), before);
    EXPECT_TRUE(t.SetAsideCopies().empty());
}

// The names beside a path under which a restore to another volume writes its copy anew are taken, by a link, a pipe,
// a folder, an empty file and another name of a file: the restore takes a free name, leaves what stood there, and the
// log names it.
void TakenNamesBesideAPathOfARestore(JournalFaultTest& t) {
    DriveOnAnotherVolume volume;
    if (!volume.Missing().empty()) GTEST_SKIP() << volume.Missing();
    t.UserFolder();
    const Tree before = t.WholeInstallFolder();
    t.EndedAfterItReplacedTheNotes();
    auto taken = [](int number) { return TempRoot::Linux("D:\\P\\installjournal.restore." + std::to_string(number)); };
    for (int number = 1; number <= 80; number += 5) {
        fs::create_symlink(TempRoot::Linux("D:\\outside\\secret.txt"), taken(number));
        ASSERT_EQ(mkfifo(taken(number + 1).c_str(), 0644), 0);
        fs::create_directory(taken(number + 2));
        std::ofstream(taken(number + 3)) << "";
        fs::create_hard_link(TempRoot::Linux("D:\\outside\\secret.txt"), taken(number + 4));
    }
    Tree planted;
    for (int number = 1; number <= 80; ++number) planted[taken(number)] = t.Folder().at(taken(number));
    EXPECT_TRUE(RunJournal::Instance().RecoverUnfinished("D:\\P\\"));
    Tree after = t.WholeInstallFolder();
    for (int number = 1; number <= 80; ++number) {
        EXPECT_EQ(t.Folder().at(taken(number)), planted[taken(number)]) << number;
        std::erase_if(after, [&](const auto& entry) { return entry.first.rfind(taken(number), 0) == 0; });
    }
    EXPECT_EQ(after, before);
    EXPECT_TRUE(t.LogHas(std::string(kTextStagedNameTaken) + "D:\\P\\installjournal.restore.1"));
}

// A read-only file at a package path that has another name outside the install folder: the copy of the package
// replaces it, and the other name keeps its mark and bytes.
void AReadOnlyFileWithAnotherNameElsewhere(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    const std::string cfg = TempRoot::Linux("D:\\P\\config\\plant.cfg");
    fs::remove(cfg);
    fs::permissions(TempRoot::Linux("D:\\outside\\target.cfg"),
                    fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    fs::create_hard_link(TempRoot::Linux("D:\\outside\\target.cfg"), cfg);
    t.PlanTwoPackages();
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 1u);
    EXPECT_EQ(InstallFailed, 0);
    EXPECT_EQ(t.Folder().at(cfg), "cfg");
    EXPECT_EQ(fs::status(TempRoot::Linux("D:\\outside\\target.cfg")).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// A copy that cannot go back is set aside with a line in the index beside the copies set aside, and the same in the
// log: the path it was kept for, where it lies and why.
void ASetAsideCopyIsNamedInTheIndexAndTheLog(JournalFaultTest& t) {
    t.UserFolder();
    t.EndedAfterItReplacedTheNotes();
    fs::remove(TempRoot::Linux("D:\\P\\notes.txt"));
    TempRoot::Write("D:\\P\\notes.txt", "my new notes");
    EXPECT_FALSE(RunJournal::Instance().RecoverUnfinished("D:\\P\\")) << "the user's new notes stay";
    const std::string aside = zv::win::ToWindowsPath(StoreFolder()) + "\\installjournal.left";
    EXPECT_EQ(t.Listing(aside), (std::vector<std::string>{"1", "index.txt"}));
    const std::string text =
        std::string(kTextCopySetAside) + "D:\\P\\notes.txt -> " + aside + "\\1 (" + std::string(kWhyNotTheRuns) + ")";
    EXPECT_NE(TempRoot::Read(aside + "\\index.txt").find(zv::win::Utf8ToCp936(text)), std::string::npos);
    EXPECT_TRUE(t.LogHasText(text));
    EXPECT_EQ(TempRoot::Read(aside + "\\1"), "my notes");
}

// An installer that is not root replaces a file of its own in a group it is not in, and takes the run back: the copy
// keeps the installer's group, and the run goes on.
void AnInstallerThatIsNotRoot(JournalFaultTest& t) {
    t.UserFolder();
    // It holds each level on the way to its folders, which it may read.
    for (const std::string& level : {t.Scratch(""), TempRoot::Linux("D:\\")})
        fs::permissions(level, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    for (const std::string& level : {std::string("C:\\"), std::string("C:\\ProgramData")}) {
        fs::create_directories(TempRoot::Linux(level));
        fs::permissions(TempRoot::Linux(level), fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    }
    GiveAway("C:\\ProgramData\\Quillset");
    for (const auto& entry : fs::recursive_directory_iterator(TempRoot::Linux("D:\\P")))
        ASSERT_EQ(lchown(entry.path().c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown(TempRoot::Linux("D:\\P").c_str(), kOtherUser, kOtherUser), 0);
    ASSERT_EQ(chown(TempRoot::Linux("D:\\P\\notes.txt").c_str(), kOtherUser, 0), 0);
    const Tree before = t.WholeInstallFolder();
    EXPECT_TRUE(AsAnotherUser([] {
        RunJournal& journal = RunJournal::Instance();
        return journal.Start("D:\\P\\") == RunJournal::Started::Ready && journal.Begin(ProductKey) &&
               run_files::WriteFile("D:\\P\\notes.txt", "the package's notes") &&
               TempRoot::Read("D:\\P\\notes.txt") == "the package's notes" && journal.Rollback();
    }));
    EXPECT_EQ(TempRoot::Read("D:\\P\\notes.txt"), "my notes");
    Tree after = t.WholeInstallFolder();
    const std::string notes = TempRoot::Linux("D:\\P\\notes.txt");
    EXPECT_NE(after[notes].find("owner 65534:65534"), std::string::npos) << "the installer's own group";
    after.erase(notes);
    Tree expected = before;
    expected.erase(notes);
    EXPECT_EQ(after, expected);
}

// A file the run made before the packages' programs ran, which a program then renamed: the rollback takes it away
// under its new name.
void AFileOfTheRunRenamedByAProgram(JournalFaultTest& t) {
    t.UserFolder();
    const Tree before = t.Folder();
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    ASSERT_TRUE(run_files::WriteFile("D:\\P\\made.txt", "the run's"));
    // The programs begin to run once the volumes' clock has passed the time the file was made.
    const auto made = zv::win::IdentityOf("D:\\P\\made.txt").makeTime;
    ASSERT_TRUE(Varnix::Testing::WaitUntil(
        [&] {
            timespec now{};
            clock_gettime(CLOCK_REALTIME_COARSE, &now);
            return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec > made;
        },
        5s));
    journal.WatchForNewFiles();
    fs::rename(TempRoot::Linux("D:\\P\\made.txt"), TempRoot::Linux("D:\\P\\renamed.txt"));
    journal.RecordNewFiles();
    journal.End(true);
    EXPECT_TRUE(journal.Rollback());
    journal.Finish();
    EXPECT_EQ(t.Folder(), before);
}

// A copy that no record names cannot be set aside, as something stands where the copies set aside go: the log says so.
void ACopyNoRecordNamesThatCannotBeSetAside(JournalFaultTest& t) {
    t.UserFolder();
    fs::create_directories(StoreFolder() + "/installjournal.bak");
    fs::permissions(StoreFolder(), fs::perms::owner_all);
    fs::permissions(StoreFolder() + "/installjournal.bak", fs::perms::owner_all);
    std::ofstream(StoreFolder() + "/installjournal.bak/7") << "a copy of no run";
    std::ofstream(StoreFolder() + "/installjournal.left") << "in the way";
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    ASSERT_TRUE(journal.Begin(ProductKey));
    journal.End(false);
    journal.Finish();
    EXPECT_TRUE(t.LogHas(std::string(kTextCopyNotSetAside) + " -> " + zv::win::ToWindowsPath(StoreFolder()) +
                         "\\installjournal.left\\7"));
    EXPECT_EQ(TempRoot::Read(zv::win::ToWindowsPath(StoreFolder()) + "\\installjournal.bak\\7"), "a copy of no run");
}

// An installer ended after it recorded a Start-menu folder and before it made it: nothing stands there, and the next
// start takes the run back whole.
void ARecordedStartMenuFolderNeverMade(JournalFaultTest& t) {
    t.UserFolder();
    const Tree before = t.Folder();
    const std::string folder = zv::win::ProgramsFolder() + "\\Plant";
    RecordOfARunThatCreated(folder);
    t.PlanBroken();
    t.ExpectTakenBack(before);
    EXPECT_FALSE(t.LogHas(std::string(kTextRollbackNotRemoved) + folder));
}

// The selection pages' plan writes nothing into the install folder, where an installer ended before any run begins
// would leave it.
void ThePlanWritesNothingIntoTheInstallFolder(JournalFaultTest& t) {
    t.TwoPackages(false);
    t.UserFolder();
    const Tree before = t.Folder();
    t.PlanTwoPackages();
    EXPECT_EQ(t.Folder(), before);
    ASSERT_FALSE(t.content_.m_manifests.at("base-5.4.0.zip").empty());
}

// The record of an ended run cannot be rewritten (the store's volume is full): the page says so, never that the run
// was taken back, nor the line that begins the recovery; with room again the next start goes on.
void ARecordThatCannotBeRewritten(JournalFaultTest& t) {
    t.UserFolder();
    t.EndedAfterItReplacedTheNotes();
    t.PlanBroken();
    zv::win::FailWritesForTesting(StoreFolder(), ENOSPC);
    EXPECT_EQ(t.RunAsTheWizard(kModeInstall).size(), 1u);
    zv::win::FailWritesForTesting("", 0);
    EXPECT_EQ(RunRefusal, std::string(kTextRecordNotUpdated) + RunJournal::RecordPath("D:\\P\\"));
    ASSERT_EQ(t.RunAsTheWizard(kModeInstall).size(), 2u) << "the next start goes on";
    EXPECT_EQ(TempRoot::Read("D:\\P\\notes.txt"), "my notes");
}

// A start that lets a run begin, then the recovery of another folder, where another installer works: the log says
// why that recovery waits, and the start's refusal stays empty.
void ARecoveryOfAnotherFolderLeavesTheRefusal(JournalFaultTest& t) {
    fs::create_directories(TempRoot::Linux("D:\\P\\Q"));
    HeldRun other("D:\\P\\Q\\");
    ASSERT_TRUE(other.Stopped());
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    EXPECT_FALSE(journal.RecoverUnfinished("D:\\P\\Q\\"));
    EXPECT_TRUE(t.LogHas(std::string(kTextFolderInUse) + "D:\\P\\Q\\"));
    EXPECT_EQ(journal.Refusal(), "");
    journal.Finish();
}

// The path page's Next of a new install into the folder, the wizard started afresh: the page it ends on.
int PathPageNext(WizardDriver& wizard, const std::string& folder) {
    wizard.Start();
    wizard.Press(zv::ui::ID_WIZNEXT);
    wizard.app_->m_pathPage.TypeText(IDC_INSTALL_DIR, folder);
    wizard.Press(zv::ui::ID_WIZNEXT);
    return wizard.Page();
}

// D:\ may be written by every user, and another user made D:\P a link to a folder only root may reach, where root keeps
// its own installlog.txt: the path page refuses the folder at once with the run's reason, and neither the page nor a
// log line written afterwards opens root's file.
void TheLogBehindAnotherUsersLinkAboveTheInstallFolder(JournalFaultTest& t) {
    t.TwoPackages(false);
    const std::string rootsFolder = t.Scratch("roots"), rootsLog = rootsFolder + "/installlog.txt";
    fs::create_directory(rootsFolder);
    fs::permissions(rootsFolder, fs::perms::owner_all);
    std::ofstream(rootsLog) << "root's own log\r\n";
    InstallLog.Close();
    fs::remove_all(TempRoot::Linux("D:\\P"));
    t.LetOthersReachTheDrive();
    fs::permissions(TempRoot::Linux("D:\\"), fs::perms::all);
    ASSERT_TRUE(AsAnotherUser([&] { return symlink(rootsFolder.c_str(), TempRoot::Linux("D:\\P").c_str()) == 0; }));
    WizardDriver wizard;
    EXPECT_EQ(PathPageNext(wizard, "D:\\P"), kPagePath);
    std::vector<std::string> shown;
    for (const auto& box : wizard.dialogs_.shownBoxes) shown.push_back(box.text);
    EXPECT_EQ(shown, std::vector<std::string>{std::string(kTextInstallFolderNotPrivate) + "D:\\ (" +
                                              std::string(kWhyOthersMayWriteIt) + ")"});
    CInstallHelper::Instance()->WriteErrorLog("a line of the refused folder");
    InstallLog.Close();
    std::ifstream log(rootsLog, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(log), {}), "root's own log\r\n");
}

// A new install into a folder that does not stand yet: the path page makes it, and its log keeps the edition's line
// that the content page writes before the run begins.
void ANewInstallIntoAFolderThatDoesNotStandYet(JournalFaultTest& t) {
    t.TwoPackages(false);
    InstallLog.Close();
    fs::remove_all(TempRoot::Linux("D:\\P"));
    WizardDriver wizard;
    ASSERT_EQ(PathPageNext(wizard, "D:\\P\\"), kPageContent);
    wizard.Press(zv::ui::ID_WIZNEXT);
    ASSERT_TRUE(wizard.PumpUntil([&] { return wizard.Page() == kPageComplete; }));
    EXPECT_EQ(InstallFailed, 0);
    EXPECT_TRUE(t.LogHasText("[info][" + std::string(kLogTime) + "]:Installing standalone version\r\n"));
}

const Fault kFaults[] = {
    {"ADiskFullWhileAFileIsKept", false, DiskFullWhileAFileIsKept},
    {"LinksAtPackagePathsOfARunRolledBack", false, [](auto& t) { LinksAtPackagePaths(t, true); }},
    {"LinksAtPackagePathsOfARunThatSucceeds", false, [](auto& t) { LinksAtPackagePaths(t, false); }},
    {"AFolderSwappedWithALinkDuringTheRollback", false, FolderSwappedWithALinkDuringTheRollback},
    {"TheStoreIsAnotherUsers", true,
     [](auto& t) {
         StoreOthersCanChange(
             t,
             [] {
                 MakeStore(fs::perms::owner_all);
                 ASSERT_EQ(chown(StoreFolder().c_str(), kOtherUser, kOtherUser), 0);
             },
             zv::win::ToWindowsPath(StoreFolder()));
     }},
    {"TheStoreMayBeWrittenByItsGroup", false,
     [](auto& t) {
         StoreOthersCanChange(
             t, [] { MakeStore(fs::perms::owner_all | fs::perms::group_all); }, zv::win::ToWindowsPath(StoreFolder()));
     }},
    {"TheStoreIsALink", false,
     [](auto& t) {
         StoreOthersCanChange(
             t,
             [] {
                 fs::create_directories(TempRoot::Linux("C:\\elsewhere"));
                 fs::create_directories(fs::path(StoreFolder()).parent_path());
                 fs::create_directory_symlink(TempRoot::Linux("C:\\elsewhere"), StoreFolder());
             },
             zv::win::ToWindowsPath(StoreFolder()));
     }},
    {"TheStoreIsBelowAnotherUsersFolder", true,
     [](auto& t) {
         StoreOthersCanChange(
             t,
             [] {
                 fs::create_directories(TempRoot::Linux("C:\\ProgramData"));
                 ASSERT_EQ(chown(TempRoot::Linux("C:\\ProgramData").c_str(), kOtherUser, kOtherUser), 0);
             },
             "C:\\ProgramData");
     }},
    {"TheRecordCannotBeWritten", false, TheRecordCannotBeWritten},
    {"TwoInstallersOnOneFolder", false, TwoInstallersOnOneFolder},
    {"EndedBetweenTheStepsOfARunsEnd", false, EndedBetweenTheStepsOfARunsEnd},
    {"EndedInsideTheRecordsRewrite", false, EndedInsideTheRecordsRewrite},
    {"ARecordOf56000Files", false, ARecordOf56000Files},
    {"AnotherUsersInstalljournalBak", true, AnotherUsersInstalljournalBak},
    {"AUsersFileOfTheSameSizeAndWriteTime", false, AUsersFileOfTheSameSizeAndWriteTime},
    {"EndedWhileANewFileIsWritten", false, EndedWhileANewFileIsWritten},
    {"CopyNumbersNeverWrap", false, CopyNumbersNeverWrap},
    {"ARecordWithATwoMegabytePath", false, ARecordWithATwoMegabytePath},
    {"TheInstallFolderOnAnotherVolume", false, TheInstallFolderOnAnotherVolume},
    {"AFolderKeptEntryByEntryKeepsItsOwnerAndMode", true, AFolderKeptEntryByEntryKeepsItsOwnerAndMode},
    {"EndedAsANewFileIsMovedInPlace", false, EndedAsANewFileIsMovedInPlace},
    {"ARecordLineCutShortByAFullVolume", false, ARecordLineCutShortByAFullVolume},
    {"ACopyThatCannotBeSetAside", false, ACopyThatCannotBeSetAside},
    {"EndedInsideARestoreOnAnotherVolume", false, EndedInsideARestoreOnAnotherVolume},
    {"ALinkAndAPipeAtPackagePathsOnAnotherVolume", false, ALinkAndAPipeAtPackagePathsOnAnotherVolume},
    {"ARestoredFileKeepsItsOwner", true, ARestoredFileKeepsItsOwner},
    {"EndedAsAReadOnlyFileIsReplaced", false, EndedAsAReadOnlyFileIsReplaced},
    {"AUsersNewFileOnTheIndexOfAHalfWrittenOne", false, AUsersNewFileOnTheIndexOfAHalfWrittenOne},
    {"TheUsersEmptyFileAndFolderInAFolderOfTheRun", false, TheUsersEmptyFileAndFolderInAFolderOfTheRun},
    {"AnotherUsersSwapsOfRootsFolders", true, AnotherUsersSwapsOfRootsFolders},
    {"FolderCheckAnInstallWhereOthersMayWriteAFolderOfIt", false, AnInstallWhereOthersMayWriteAFolderOfIt},
    {"FolderCheckAnUpgradeWhereAFolderOfItIsAnotherUsers", true, AnUpgradeWhereAFolderOfItIsAnotherUsers},
    {"FolderCheckAnUninstallWhereOthersMayWriteTheInstallFolder", false,
     AnUninstallWhereOthersMayWriteTheInstallFolder},
    {"FolderCheckARecoveryWhereAFolderOfItIsAnotherUsers", true, ARecoveryWhereAFolderOfItIsAnotherUsers},
    {"TakenNamesBesideAPathOfARestore", false, TakenNamesBesideAPathOfARestore},
    {"AReadOnlyFileWithAnotherNameElsewhere", false, AReadOnlyFileWithAnotherNameElsewhere},
    {"ASetAsideCopyIsNamedInTheIndexAndTheLog", false, ASetAsideCopyIsNamedInTheIndexAndTheLog},
    {"EndedAsAUsersFileIsReplaced", false,
     [](auto& t) { EndedAtEachChange(t, [] { return run_files::WriteFile("D:\\P\\notes.txt", "the package's"); }); }},
    {"AnInstallerThatIsNotRoot", true, AnInstallerThatIsNotRoot},
    {"AFileOfTheRunRenamedByAProgram", false, AFileOfTheRunRenamedByAProgram},
    {"ACopyNoRecordNamesThatCannotBeSetAside", false, ACopyNoRecordNamesThatCannotBeSetAside},
    {"ARecordedStartMenuFolderNeverMade", false, ARecordedStartMenuFolderNeverMade},
    {"ThePlanWritesNothingIntoTheInstallFolder", false, ThePlanWritesNothingIntoTheInstallFolder},
    {"ARecordThatCannotBeRewritten", false, ARecordThatCannotBeRewritten},
    {"ARecoveryOfAnotherFolderLeavesTheRefusal", false, ARecoveryOfAnotherFolderLeavesTheRefusal},
    {"TheLogBehindAnotherUsersLinkAboveTheInstallFolder", true, TheLogBehindAnotherUsersLinkAboveTheInstallFolder},
    {"ANewInstallIntoAFolderThatDoesNotStandYet", false, ANewInstallIntoAFolderThatDoesNotStandYet},
    {"EndedAsAStartMenuFolderIsMade", false, EndedAsAStartMenuFolderIsMade},
    {"EndedAsLinksAreMadeWhereTheUserMakesTheirOwn", false, EndedAsLinksAreMadeWhereTheUserMakesTheirOwn},
    {"EndedAsLinksAreMadeWithTheUsersFilesAtTheRunsNames", false,
     [](JournalFaultTest& t) { EndedAsLinksAreMadeWithTheUsersOwnAtTheRunsNames(t, EntryKind::File); }},
    {"EndedAsLinksAreMadeWithTheUsersLinksAtTheRunsNames", false,
     [](JournalFaultTest& t) { EndedAsLinksAreMadeWithTheUsersOwnAtTheRunsNames(t, EntryKind::Link); }},
    {"AUsersFolderWhereTheRunsFolderJustMoved", false, AUsersFolderWhereTheRunsFolderJustMoved},
    {"AUsersFileExchangedForTheRunsLinkBeforeItsMove", false, AUsersFileExchangedForTheRunsLinkBeforeItsMove},
    {"AFolderOnTheWayReplacedByALink", false, AFolderOnTheWayReplacedByALink},
    {"TheInstallFolderReplacedAfterARunEnded", false, TheInstallFolderReplacedAfterARunEnded},
    {"EndedAsCopiesAreSetAside", false, EndedAsCopiesAreSetAside},
};

void PrintTo(const Fault& fault, std::ostream* out) { *out << fault.name; }

TEST_P(JournalFaultTest, LeavesTheUsersFilesAndNothingOutsideTheInstallFolderChanges) {
    const Fault& fault = GetParam();
    if (fault.needsRoot && geteuid() != 0) GTEST_SKIP() << "another user's folders need the tests to run as root";
    RootsFiles();
    const Tree outside = Outside();
    fault.run(*this);
    EXPECT_EQ(Outside(), outside);
}

INSTANTIATE_TEST_SUITE_P(Faults, JournalFaultTest, ::testing::ValuesIn(kFaults),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
