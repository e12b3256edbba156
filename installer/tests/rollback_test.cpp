// The rollback of a failed new install by the run's record: a fault at each step of the run, into a new folder
// and into a folder that holds the user's own files, leaves the folder, the desktop and the Start menu as they
// were before the run, byte for byte, and the run's install log; and the registry with the services as it was, a
// service of another product's under the name of the package's among them, and the user's Java entry in PATH, which
// the run records under the product key.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include "child_run.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/file.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::RootKey;
using zv::win::testing::TempRoot;

// A key of the product's companion tool under the user's hive, as the tool leaves it.
void CompanionToolsKey() {
    const std::string recent = "D:\\Work\\plant.kx";
    ASSERT_EQ(zv::win::RegCreateKey(RootKey::CurrentUser, "Software\\tonelqx KX"), zv::win::kErrorSuccess);
    ASSERT_EQ(zv::win::RegSetValue(RootKey::CurrentUser, "Software\\tonelqx KX", "Recent", zv::win::kRegSz,
                                   recent.c_str(), recent.size() + 1),
              zv::win::kErrorSuccess);
}

struct Fault {
    const char* name;
    bool damagedExtra;  // the second package fails its extraction, which fails the run
    std::function<void()> inject;
};

const Fault kFaults[] = {
    {"Extraction", true, [] {}},
    {"Copy", true, [] { zv::win::HoldFileForTesting("D:\\P\\executable\\app.exe", zv::win::FileUse::Exclusive); }},
    {"Registry", false, [] { zv::win::RefuseRegistryWritesForTesting(true); }},
    {"Services", true, [] { zv::win::RefuseRegistryWritesForTesting(true, "System\\CurrentControlSet\\Services"); }},
    // A program works in the user's runtime folder, which cannot be moved away whole: its files are kept one by one.
    {"RuntimeFolderInUse", true, [] { zv::win::HoldFileForTesting("D:\\P\\vc8", zv::win::FileUse::Exclusive); }},
    // Another program holds the version file and the uninstaller: the folder gets no product marker.
    {"VersionFile", true,
     [] {
         zv::win::HoldFileForTesting("D:\\P\\tonelqx_version.xml", zv::win::FileUse::InUse);
         zv::win::HoldFileForTesting("D:\\P\\uninstall.exe", zv::win::FileUse::InUse);
     }},
};

struct Case {
    Fault fault;
    bool userFolder;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.fault.name << (c.userFolder ? "IntoUserFolder" : ""); }

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (bool userFolder : {false, true})
        for (const auto& fault : kFaults) cases.push_back({fault, userFolder});
    return cases;
}

class RollbackTest : public RunTest, public ::testing::WithParamInterface<Case> {};

TEST_P(RollbackTest, LeavesWhatWasThereBeforeTheRunAndTheRunsLog) {
    const Case& c = GetParam();
    TwoPackages(c.fault.damagedExtra);
    if (c.userFolder) {
        UserFolder();
        // Another product's service under the name of the package's service, and a companion tool's key of the user's.
        ASSERT_EQ(zv::win::CreateService("PlantDb", "PlantDb", "C:\\Other\\db.exe", zv::win::kServiceDemandStart),
                  zv::win::kErrorSuccess);
        CompanionToolsKey();
        const std::string path = std::string("C:\\Windows;") + kJavaPathEntry;
        ASSERT_EQ(zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz,
                                       path.c_str(), path.size() + 1),
                  zv::win::kErrorSuccess);
    }
    const auto registry = RegistryAndServices();
    // The folder as the user left it, before the selection pages unpacked the manifests into it.
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    const auto folder = Snapshot("D:\\P"), desktopLinks = Snapshot(desktop), menu = Snapshot(programs);
    PlanTwoPackages();
    if (!c.userFolder) {
        // The folder does not exist yet, so the install log could not be opened before the run.
        InstallLog.Close();
        std::filesystem::remove_all(TempRoot::Linux("D:\\P"));
    }
    c.fault.inject();

    const auto runs = RunAsTheWizard(kModeInstall);
    zv::win::RefuseRegistryWritesForTesting(false);
    zv::win::ReleaseAllFilesForTesting();

    ASSERT_EQ(runs.size(), 2u) << "the run failed and was rolled back";
    EXPECT_EQ(InstallFailed, -1);
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(Snapshot("D:\\P"), folder);
    EXPECT_EQ(Snapshot(desktop), desktopLinks);
    EXPECT_EQ(Snapshot(programs), menu);
    EXPECT_TRUE(Exists("D:\\P\\installlog.txt")) << "the failed run's log stays";
    if (!c.userFolder) {
        EXPECT_EQ(Listing("D:\\P"), std::vector<std::string>{"installlog.txt"});
    }
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "Directory"), "<none>");
    // The services the run made went, its service controller among them; the one that stood before stays.
    EXPECT_EQ(RegistryAndServices(), registry);
}

INSTANTIATE_TEST_SUITE_P(Faults, RollbackTest, ::testing::ValuesIn(Cases()), [](const auto& info) {
    return std::string(info.param.fault.name) + (info.param.userFolder ? "IntoUserFolder" : "IntoNewFolder");
});

using NewLevelsRunTest = RunTest;

// An install folder below folders that do not exist yet: the run makes them all, and the rollback of a failed run
// leaves only the run's log there.
TEST_F(NewLevelsRunTest, TheRunMakesTheFoldersAboveTheInstallFolderAndItsRollbackTakesThemBack) {
    for (const bool damagedExtra : {false, true}) {
        SCOPED_TRACE(damagedExtra ? "a failed run" : "a finished run");
        ResetMachine();
        TwoPackages(damagedExtra);
        InstallDir = "D:\\new\\levels\\P\\";
        PlanTwoPackages();
        // Gone again before the run, with the manifests that planning unpacked there.
        InstallLog.Close();
        std::filesystem::remove_all(TempRoot::Linux("D:\\new"));
        const auto runs = RunAsTheWizard(kModeInstall);
        if (damagedExtra) {
            ASSERT_EQ(runs.size(), 2u) << "the run failed and was rolled back";
            EXPECT_TRUE(RollbackComplete);
            EXPECT_EQ(Listing("D:\\new\\levels\\P"), std::vector<std::string>{"installlog.txt"});
        } else {
            ASSERT_EQ(runs.size(), 1u) << "no rollback";
            EXPECT_EQ(InstallFailed, 0);
            EXPECT_EQ(Read("D:\\new\\levels\\P\\notes.txt"), "the package's notes");
        }
    }
}

using ReinstallRollbackTest = RunTest;

constexpr const char* kOemKey = "Software\\Microsoft\\Windows\\CurrentVersion\\zudirovod";

// A reinstall over the product that fails is taken back to the installation as it stood: its files with their modes,
// owners and times, the backup that the run's clean-up removed among them, and the whole registry with the services:
// the product's key with its folder and the record of the user's entries, its OEM key and the companion tools' keys.
TEST_F(ReinstallRollbackTest, LeavesTheEarlierInstallationAsItStood) {
    TwoPackages(false);
    UserFolder();
    PlanTwoPackages();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    TempRoot::Write("D:\\P\\executable\\app.exe.old", "the product's backup");
    TempRoot::Write("D:\\P\\executable\\config\\oem_version.xml", "<oem/>");
    ASSERT_EQ(zv::win::RegCreateKey(RootKey::LocalMachine, kOemKey), zv::win::kErrorSuccess);
    CompanionToolsKey();
    const auto folder = WholeInstallFolder(), registry = RegistryAndServices();
    ASSERT_NE(RegBytes(RootKey::LocalMachine, ProductKey, "UserEntries"), "<none>");

    TwoPackages(true);
    PlanTwoPackages();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 2u) << "the reinstall failed and was rolled back";
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(Differences(folder, WholeInstallFolder()), "");
    EXPECT_EQ(Differences(registry, RegistryAndServices()), "");
}

// What the packages' program does to the user's entries in a first install into the user's folder, a step at a time
// (it works in the folder "executable"): a file written to, given to another user and another time of last write, one
// made its owner's alone and moved, a folder with a file removed, an empty one removed, a file added.
const std::vector<std::string> kUsersEntriesChanged = {
    "printf ' changed' >> ../keep.txt",
    "chown 65534 ../keep.txt",
    "touch -d 2001-01-01 ../data/plant.db",
    "chmod 600 ../mine/a.txt",
    "mv ../mine/a.txt ../mine/moved.txt",
    "rm -r ../old",
    "rmdir ../empty",
    "printf new > ../mine/new.txt",
};

struct ProgramsEnd {
    const char* name;
    std::optional<size_t> endAfter;  // the program ends the installer after so many of its steps
    const char* stopAt = nullptr;    // or the installer is ended at this message to its page; neither: the run fails
};

void PrintTo(const ProgramsEnd& end, std::ostream* out) { *out << end.name; }

class ProgramsRollbackTest : public RunTest, public ::testing::WithParamInterface<ProgramsEnd> {};

// A first install into the user's folder whose program changes the user's entries, then fails or has its installer
// ended, in the program or after it, is taken back (by its rollback, or by the next start) to the user's entries as
// they were: bytes, modes, owners and times.
TEST_P(ProgramsRollbackTest, LeavesTheUsersEntriesAsTheyWere) {
    const ProgramsEnd& end = GetParam();
    UserFolder();
    zv::win::CreateDirectory("D:\\P\\empty");
    std::string program;
    for (size_t step = 0; step < kUsersEntriesChanged.size(); ++step) {
        if (end.endAfter == step) program += "kill -9 $PPID\n";
        program += kUsersEntriesChanged[step] + "\n";
    }
    if (end.endAfter == kUsersEntriesChanged.size()) program += "kill -9 $PPID\n";
    BasePackage(program);
    Executable("D:\\P\\executable\\setup.exe", "");
    const auto before = WholeInstallFolder();
    PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}});

    if (!end.endAfter && !end.stopAt) {
        zv::win::RefuseRegistryWritesForTesting(true);
        const auto runs = RunAsTheWizard(kModeInstall);
        zv::win::RefuseRegistryWritesForTesting(false);
        ASSERT_EQ(runs.size(), 2u) << "the run failed and was rolled back";
        EXPECT_TRUE(RollbackComplete);
    } else {
        if (end.stopAt) {
            HeldRun run(content_, end.stopAt);
            ASSERT_TRUE(run.Stopped()) << "the run did not reach " << end.stopAt;
            ASSERT_TRUE(run.Kill());
        } else {
            const ChildEnd ended = RunInChild([this] {
                RunAsTheWizard(kModeInstall);
                return 0;
            });
            ASSERT_EQ(ended.code, -1) << "the program ended the installer";
        }
        RunJournal& journal = RunJournal::Instance();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
        journal.Finish();
    }
    EXPECT_EQ(Differences(before, WholeInstallFolder()), "");
    EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\")));
    EXPECT_EQ(LogBytes().find("D:\\P\\notes.txt"), std::string::npos) << "left as it stood, it is not set aside";
}

INSTANTIATE_TEST_SUITE_P(Ends, ProgramsRollbackTest,
                         ::testing::Values(ProgramsEnd{"Failed", std::nullopt}, ProgramsEnd{"EndedMidway", 4},
                                           ProgramsEnd{"EndedAfterItsLastStep", kUsersEntriesChanged.size()},
                                           ProgramsEnd{"EndedAtTheServices", std::nullopt, "status 正在注册服务"}),
                         [](const auto& info) { return std::string(info.param.name); });

using SavedAfterTheEndTest = RunTest;

// Files the user saves in the install folder, in "data" too, after an install was ended in its program and before the
// next start: the record does not know them, so the take-back sets them aside in the installer's store, and only them;
// the log and the completion page name each, where it went and that it may be the user's, also where an earlier
// take-back set them aside and could not finish (a file of the run held), or was ended at its last change before its
// record went.
TEST_F(SavedAfterTheEndTest, TheLogAndThePageSayWhereTheyWentAndThatTheyMayBeTheUsers) {
    enum class Earlier { None, Unfinished, Ended };
    const struct {
        const char* name;
        Earlier earlier;
    } cases[] = {{"TakenBackAtOnce", Earlier::None},
                 {"AfterATakeBackThatCouldNotFinish", Earlier::Unfinished},
                 {"AfterATakeBackEndedAtItsLastChange", Earlier::Ended}};
    const std::vector<std::string> saved = {"D:\\P\\report.txt", "D:\\P\\data\\saved.db"};
    uint64_t unfinishedChanges = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        ProductPackages();
        BasePackage("kill -9 $PPID");
        PlanProduct();
        const ChildEnd ended = RunInChild([this] {
            RunAsTheWizard(kModeInstall);
            return 0;
        });
        ASSERT_EQ(ended.code, -1) << "the program ended the installer";
        for (const auto& path : saved) TempRoot::Write(path, "the user's");
        RunJournal& journal = RunJournal::Instance();
        if (c.earlier != Earlier::None) {
            // A take-back in an installer of its own, kept from finishing by a file of the run that a program holds.
            const ChildEnd earlier = RunInChild(
                [&] {
                    zv::win::HoldFileForTesting("D:\\P\\executable\\app.exe", zv::win::FileUse::InUse);
                    const RunJournal::Started started = journal.Start("D:\\P\\");
                    journal.Finish();
                    return started == RunJournal::Started::Waits ? 0 : 1;
                },
                c.earlier == Earlier::Ended ? unfinishedChanges : 0);
            if (c.earlier == Earlier::Unfinished) {
                ASSERT_EQ(earlier.code, 0) << "the earlier take-back did not finish";
                unfinishedChanges = earlier.changes;
            } else {
                ASSERT_TRUE(earlier.ended);
            }
            for (const auto& path : saved) ASSERT_FALSE(Exists(path)) << path << " set aside by the earlier one";
        }
        SetAsideList.clear();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
        journal.Finish();

        // Only they are: what stood before the run and came back with the earlier take-back stays where it stands.
        EXPECT_EQ(std::count(SetAsideList.begin(), SetAsideList.end(), '\n'), 2) << SetAsideList;
        EXPECT_EQ(Read("D:\\P\\data\\plant.db"), "user data");
        const std::string log = LogBytes();
        for (const auto& path : saved) {
            EXPECT_FALSE(Exists(path)) << path;
            const size_t listed = SetAsideList.find(path + " -> ");
            ASSERT_NE(listed, std::string::npos) << path << " on the page: " << SetAsideList;
            EXPECT_EQ(SetAsideList.find(path + " -> ", listed + 1), std::string::npos) << path << " listed once";
            const std::string line = SetAsideList.substr(listed, SetAsideList.find("\r\n", listed) - listed);
            const std::string to = line.substr(line.find(" -> ") + 4);
            EXPECT_NE(to.find("installjournal.left"), std::string::npos) << line;
            EXPECT_EQ(Read(to), "the user's") << line;
            // An installer ended at once leaves unwritten what it had not handed to the log file yet.
            if (c.earlier == Earlier::Ended) continue;
            EXPECT_NE(log.find(zv::win::Utf8ToCp936(line + " (" + std::string(kWhyChangedByPrograms) + ")")),
                      std::string::npos)
                << line;
        }
    }
}

using LinkRollbackTest = RunTest;

// Links that a program of the run made, one to a folder outside the install folder, go as links: what they point to
// stays.
TEST_F(LinkRollbackTest, ALinkThatAProgramMadeGoesAsALink) {
    TempRoot::Write("D:\\outside\\secret.txt", "secret");
    BasePackage("ln -s " + TempRoot::Linux("D:\\outside") + " outside && mkdir made && ln -s made made-link");
    Executable("D:\\P\\executable\\setup.exe", "");
    const auto before = Snapshot("D:\\P");
    PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}});
    zv::win::RefuseRegistryWritesForTesting(true);
    const auto runs = RunAsTheWizard(kModeInstall);
    zv::win::RefuseRegistryWritesForTesting(false);

    ASSERT_EQ(runs.size(), 2u) << "the run failed and was rolled back";
    EXPECT_TRUE(RollbackComplete);
    EXPECT_EQ(Snapshot("D:\\P"), before);
    EXPECT_EQ(Read("D:\\outside\\secret.txt"), "secret");
}

using IncompleteRollbackTest = RunTest;

TEST_F(IncompleteRollbackTest, AFileOfTheRunThatAProgramHoldsStaysAndIsNamed) {
    TwoPackages(true);
    UserFolder();
    const auto before = Snapshot("D:\\P");
    PlanTwoPackages();
    const auto installed = RunWorker(kModeInstall);
    ASSERT_EQ(RollbackPending, -1);
    zv::win::HoldFileForTesting("D:\\P\\executable\\app.exe", zv::win::FileUse::InUse);
    zv::win::HoldFileForTesting("D:\\P\\notes.txt", zv::win::FileUse::InUse);
    InstallLog.Close();
    RunWorker(kModeUninstall);
    zv::win::ReleaseAllFilesForTesting();

    EXPECT_FALSE(RollbackComplete);
    const std::string log = LogBytes();
    for (const auto& line : {ErrorLine(std::string(kTextRollbackNotRemoved) + "D:\\P\\executable"),
                             ErrorLine(std::string(kTextRollbackNotRestored) + "D:\\P\\notes.txt")})
        EXPECT_NE(log.find(line), std::string::npos) << zv::win::Cp936ToUtf8(line);
    // Everything else of the run is gone and everything else of the user's is back; the record of what stayed
    // waits, with the copy of the user's file in the installer's store.
    auto after = Snapshot("D:\\P");
    EXPECT_EQ(after["notes.txt"], "the package's notes");
    after["notes.txt"] = before.at("notes.txt");
    EXPECT_EQ(after.erase("executable/app.exe") + after.erase("executable"), 2u);
    EXPECT_TRUE(Exists(RunJournal::RecordPath("D:\\P\\")));
    EXPECT_EQ(after, before);

    // Once the program lets go, the next start takes the rest back.
    EXPECT_TRUE(RunJournal::Instance().RecoverUnfinished("D:\\P\\"));
    EXPECT_EQ(Snapshot("D:\\P"), before);
}

}  // namespace
