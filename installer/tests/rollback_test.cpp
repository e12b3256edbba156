// The rollback of a failed new install by the run's record: a fault at each step of the run, into a new folder
// and into a folder that holds the user's own files, leaves the folder, the desktop and the Start menu as they
// were before the run, byte for byte, and the run's install log; and the registry with the services as it was, a
// service of another product's under the name of the package's among them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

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
        // Another product's service under the name of the package's service.
        ASSERT_EQ(zv::win::CreateService("PlantDb", "PlantDb", "C:\\Other\\db.exe", zv::win::kServiceDemandStart),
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
