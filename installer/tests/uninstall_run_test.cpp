#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>

#include <unistd.h>

#include "child_run.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/codepage.h"
#include "zv/win/error.h"
#include "zv/win/held_folder.h"
#include "zv/win/path.h"
#include "zv/win/process.h"
#include "zv/win/service.h"
#include "zv/win/shortcut.h"

namespace {

using zv::win::RootKey;
using zv::win::testing::TempRoot;

constexpr const char* kOemKey = "Software\\Microsoft\\Windows\\CurrentVersion\\zudirovod";

// A program of the product's running from a Windows path (a copy of sleep); ended, at the latest, with the test.
class RunningProgram {
public:
    explicit RunningProgram(const std::string& path) {
        std::filesystem::create_directories(std::filesystem::path(TempRoot::Linux(path)).parent_path());
        std::filesystem::copy_file("/bin/sleep", TempRoot::Linux(path));
        pid_ = zv::win::StartProgram(path, {"600"}, "").value_or(0);
    }
    ~RunningProgram() {
        if (pid_ == 0 || ended_) return;
        zv::win::TerminateProcess(pid_);
        zv::win::WaitForProgram(pid_, zv::win::kInfinite, nullptr);
    }
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;
    // Whether it ends, within 20 s.
    bool Ended() const {
        ended_ = ended_ || (pid_ != 0 && zv::win::WaitForProgram(pid_, 20000, nullptr) == zv::win::WaitResult::Exited);
        return ended_;
    }

private:
    int pid_ = 0;
    mutable bool ended_ = false;
};

class UninstallRunTest : public RunTest {
protected:
    ~UninstallRunTest() override { unsetenv("JAVA_HOME"); }

    void Installed() {
        ProductPackages();
        PlanProduct();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    }
    // The uninstaller started later as a program of its own: globals as at its start.
    void NewProcess(const std::string& programPath) {
        zv::win::SetProgramPathForTesting(programPath);
        InstallDir = "D:\\Q\\";
        JavaDirName = "java";
        RollbackPending = 0;
    }
    // The user's copy of the product's folder D:\P in D:\Backup\P, with a file of theirs added.
    static void CopyTheProductsFolder() {
        std::filesystem::create_directories(TempRoot::Linux("D:\\Backup"));
        std::filesystem::copy(TempRoot::Linux("D:\\P"), TempRoot::Linux("D:\\Backup\\P"),
                              std::filesystem::copy_options::recursive);
        TempRoot::Write("D:\\Backup\\P\\mine.txt", "the user's notes");
    }
    // The installed product upgraded by a patch that brings a service of its own, its program "bin\<program>".
    void UpgradedWithAService(const std::string& name, const std::string& program) {
        Package(".\\patch\\5.4.1.0.zip", {{"bin/" + program, name}},
                "service1=" + name + "||bin\\" + program + "||1\r\n");
        PlanUpgrade({"5.4.1.0"});
        ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 1u);
        ASSERT_EQ(InstallFailed, 0);
    }
    static void RegisterDirectory(const std::string& folder) {
        zv::win::RegCreateKey(RootKey::LocalMachine, ProductKey);
        zv::win::RegSetValue(RootKey::LocalMachine, ProductKey, "Directory", zv::win::kRegSz, folder.c_str(),
                             folder.size() + 1);
    }
};

TEST_F(UninstallRunTest, AnUninstallLeavesOnlyWhatItKeeps) {
    Installed();
    TempRoot::Write("D:\\P\\Data\\cache.bin", "x");  // only "data" in its exact case is kept
    TempRoot::Write("D:\\P\\executable\\config\\oem_version.xml", "<oem/>");
    zv::win::RegCreateKey(RootKey::LocalMachine, kOemKey);
    NewProcess("D:\\P\\uninstall.exe");

    const auto runs = RunAsTheWizard(kModeUninstall);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(runs[0], (std::vector<std::string>{"status 正在注销服务",
                                                 "progress 2",
                                                 "status 正在删除快捷方式",
                                                 "progress 4",
                                                 "status 正在删除程序文件",
                                                 "progress 5",
                                                 "progress 6",
                                                 "progress 7",
                                                 "progress 8",
                                                 "progress 9",
                                                 "progress 10",
                                                 "progress 11",
                                                 "progress 12",
                                                 "progress 13",
                                                 "progress 14",
                                                 "progress 15",
                                                 "status 正在删除注册表",
                                                 "uninstall done",
                                                 "progress 20",
                                                 "finished"}));
    EXPECT_EQ(InstallDir, "D:\\P\\");
    EXPECT_EQ(Listing("D:\\P"), std::vector<std::string>{"data"});
    EXPECT_EQ(Read("D:\\P\\data\\plant.db"), "user data");

    EXPECT_FALSE(zv::win::LoadShortcut(zv::win::DesktopFolder() + "\\App"));
    EXPECT_FALSE(std::filesystem::exists(zv::win::ToLinuxPath(zv::win::ProgramsFolder()) + "/Plant"));
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, kOemKey));
    for (const char* service : {"PlantDb", "PlantWeb"}) {
        auto status = zv::win::QueryService(service);
        EXPECT_TRUE(!status || status->deletePending) << service;
    }
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH"), std::string("C:\\Windows") + '\0');
    // The service controller, whose program lay in the folder, goes too; the values the manifests wrote outside the
    // product's keys are kept as the run leaves them.
    EXPECT_FALSE(zv::win::QueryService("ServiceControl"));
    EXPECT_EQ(RegBytes(RootKey::CurrentUser, "Software\\Plant", "Name"), std::string("plant") + '\0');
}

// Without a registered product there is nothing to uninstall, in the uninstaller's own folder neither: the run changes
// nothing and makes no store, and its page and one line of its folder's log say that no installed product was found.
// Nothing of the environment is known to be the product's, and all of it stays, whatever the uninstaller's own
// environment holds.
TEST_F(UninstallRunTest, WithoutARegisteredProductTheUninstallChangesNothing) {
    TempRoot::Write("D:\\P\\uninstall.exe", "the installer");
    TempRoot::Write("D:\\P\\java\\bin\\java.exe", "java");
    CFileThread installer;
    ASSERT_EQ(installer.SetJavaEnvironment("D:\\P\\java"), 1);
    NewProcess("D:\\P\\uninstall.exe");
    setenv("JAVA_HOME", "D:\\P\\java", 1);
    const auto files = UsersFiles();
    const auto registry = RegistryAndServices();
    const auto store = Snapshot("C:\\ProgramData");
    InstallLog.Close();
    const std::string log = Read("D:\\P\\installlog.txt");

    EXPECT_EQ(RunAsTheWizard(kModeUninstall),
              (std::vector<std::vector<std::string>>{{"uninstall done", "progress 20", "finished"}}));
    EXPECT_EQ(RunRefusal, kTextNoInstalledProduct);
    EXPECT_TRUE(UninstallLeftFolder.empty());
    EXPECT_EQ(UsersFiles(), files);
    EXPECT_EQ(RegistryAndServices(), registry);
    EXPECT_EQ(Snapshot("C:\\ProgramData"), store);
    InstallLog.Close();
    EXPECT_EQ(Read("D:\\P\\installlog.txt"), log + ErrorLine(std::string(kTextNoInstalledProduct)));
}

// The product's own uninstaller removes the product whose key stands without its folder record (the record lost, or
// an installation of an earlier version, which recorded neither its folder nor its JAVA_HOME): its own folder, which
// holds the product, is the install folder. The product's files, links, services, running programs, key and JAVA_HOME
// go; what the uninstall keeps stays: the user's data, their file that stood in the folder before the first install,
// another program's service, PATH as it stood.
TEST_F(UninstallRunTest, TheProductsOwnUninstallerRemovesTheProductWithoutItsFolderRecord) {
    for (const bool earlierVersion : {false, true}) {
        SCOPED_TRACE(earlierVersion ? "an earlier version's installation" : "the folder record lost");
        InstallDir = "D:\\P\\";  // as the path page takes it, after the uninstaller's start
        ResetMachine();
        TempRoot::Write("D:\\P\\keep.txt", "mine");
        ASSERT_EQ(zv::win::CreateService("Other", "Other", "C:\\Other\\other.exe", zv::win::kServiceAutoStart),
                  zv::win::kErrorSuccess);
        const std::string pathBefore = RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH");
        Installed();
        ASSERT_EQ(InstallFailed, 0);
        ASSERT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
        ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
        if (earlierVersion) {
            ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "JavaHome"), zv::win::kErrorSuccess);
        }
        const RunningProgram program("D:\\P\\executable\\monitor.exe");
        NewProcess("D:\\P\\uninstall.exe");

        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        EXPECT_EQ(RunRefusal, "");
        EXPECT_EQ(UninstallLeftFolder, "");
        EXPECT_EQ(InstallDir, "D:\\P\\");
        EXPECT_EQ(Listing("D:\\P"), (std::vector<std::string>{"data", "keep.txt"}));
        EXPECT_EQ(Read("D:\\P\\data\\plant.db"), "user data");
        EXPECT_EQ(Listing(zv::win::DesktopFolder()), std::vector<std::string>{});
        EXPECT_EQ(Listing(zv::win::ProgramsFolder()), std::vector<std::string>{});
        EXPECT_TRUE(program.Ended());
        for (const char* service : {"ServiceControl", "PlantDb", "PlantWeb"}) {
            const auto status = zv::win::QueryService(service);
            EXPECT_TRUE(!status || status->deletePending) << service;
        }
        const auto other = zv::win::QueryService("Other");
        ASSERT_TRUE(other);
        EXPECT_FALSE(other->deletePending);
        EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), "<none>");
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH"), pathBefore);
        EXPECT_EQ(RegBytes(RootKey::CurrentUser, "Software\\Plant", "Name"), std::string("plant") + '\0');
    }
}

// A reinstall over an installation whose key lost the record of its folder is no first install there: the records of
// what stood before the first install stay as that install made them, and the uninstall puts the user's JAVA_HOME back
// and leaves their Java entry of PATH and their file in the folder.
TEST_F(UninstallRunTest, AReinstallWithoutTheFolderRecordKeepsWhatStoodBeforeTheFirstInstall) {
    const std::string path = std::string("C:\\Windows;") + kJavaPathEntry, javaHome = "C:\\UserJava";
    zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz, path.c_str(),
                         path.size() + 1);
    zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", zv::win::kRegSz, javaHome.c_str(),
                         javaHome.size() + 1);
    TempRoot::Write("D:\\P\\keep.txt", "mine");
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "UserJavaHome"), javaHome + '\0');

    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), javaHome + '\0');
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH"), path + '\0');
    EXPECT_EQ(Listing("D:\\P"), (std::vector<std::string>{"data", "keep.txt"}));
}

// Without the folder record, an uninstaller started elsewhere than in the product's folder does not take its folder
// for the product's, in the setup folder, at a drive's root that holds the product's uninstaller and version file, as
// alone in another folder: it changes nothing, and its page and one line of that folder's log say that the folder is
// not the product's install folder, naming the one the product's records name; never that no product is installed.
TEST_F(UninstallRunTest, AnUninstallerStartedOutsideTheProductsFolderChangesNothingWithoutItsFolderRecord) {
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
    TempRoot::Write("D:\\uninstall.exe", "the installer");
    TempRoot::Write("D:\\tonelqx_version.xml", Read("D:\\P\\tonelqx_version.xml"));
    TempRoot::Write("D:\\Other\\uninstall.exe", "the installer");
    const std::string setupFolder = zv::win::ToWindowsPath(root_.path() + "/prog") + "\\";
    const struct {
        const char* name;
        std::string program;
    } cases[] = {{"the setup folder", setupFolder + kInstallerName},
                 {"a drive's root", "D:\\uninstall.exe"},
                 {"another folder", "D:\\Other\\uninstall.exe"}};
    const auto setup = [&] {
        std::map<std::string, std::string> tree;
        Collect(TempRoot::Linux(setupFolder), tree);
        return tree;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = c.program.substr(0, c.program.rfind('\\') + 1), log = folder + "installlog.txt";
        const auto files = UsersFiles(), setupFiles = setup();
        const auto registry = RegistryAndServices();
        const auto store = Snapshot("C:\\ProgramData");
        NewProcess(c.program);

        EXPECT_EQ(RunAsTheWizard(kModeUninstall),
                  (std::vector<std::vector<std::string>>{{"uninstall done", "progress 20", "finished"}}));
        const std::string refusal =
            std::string(kTextNotTheInstallFolder) + folder + std::string(kTextRecordedInstallFolders) + "D:\\P\\";
        EXPECT_EQ(RunRefusal, refusal);
        EXPECT_TRUE(UninstallLeftFolder.empty());
        InstallLog.Close();
        EXPECT_EQ(Read(log), ErrorLine(refusal));
        std::filesystem::remove(TempRoot::Linux(log));
        EXPECT_EQ(Differences(files, UsersFiles()), "");
        EXPECT_EQ(Differences(setupFiles, setup()), "");
        EXPECT_EQ(RegistryAndServices(), registry);
        EXPECT_EQ(Snapshot("C:\\ProgramData"), store);
    }
}

// The user's copy of the product's folder, with a file of theirs added, whose uninstaller they start while the product
// key lacks the record of the product's folder: after an install, after an upgrade that added a service, and after an
// install of a product with no Java folder and no service of its own, whose only record of its folder is the service
// controller that every install makes. The product's records (the JAVA_HOME it set, the programs of the services it
// listed, the service controller's) name the product's folder, so the copy is not taken for it. Nothing changes, the
// copy, the product's folder, the key, the product's and the user's services and JAVA_HOME included, and the run is
// refused: its page and one line of the copy's log say that the copy is not the product's install folder and name the
// product's. The product's own uninstaller, still without the record, then removes the product, the service
// controller included, and puts the user's JAVA_HOME back; the copy stays whole.
TEST_F(UninstallRunTest, AnUninstallerInACopyOfTheProductsFolderTakesNothingOfTheProducts) {
    const struct {
        const char* name;
        std::function<void()> install;
        std::vector<std::string> products;  // the product's services
    } setups[] = {
        {"installed",
         [&] {
             Installed();
             ASSERT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
         },
         {"ServiceControl", "PlantDb", "PlantWeb"}},
        {"installed and upgraded",
         [&] {
             Installed();
             UpgradedWithAService("PatchSvc", "patch.exe");
             ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"),
                       std::string("PlantDb;PlantWeb;PatchSvc;") + '\0');
         },
         {"ServiceControl", "PlantDb", "PlantWeb", "PatchSvc"}},
        {"no Java folder and no service of its own",
         [&] {
             Package(".\\package\\base-5.4.0.zip",
                     {{"executable/ServiceControl.exe", "service controller"}, {"executable/app.exe", "app"}},
                     "server=服务端\\基础||基础服务||2\r\n");
             TempRoot::Write("D:\\P\\data\\plant.db", "user data");
             PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}});
             ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
             ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string(1, '\0'));
             ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "JavaHome"), "<none>");
         },
         {"ServiceControl"}},
    };
    for (const auto& setup : setups) {
        SCOPED_TRACE(setup.name);
        InstallDir = "D:\\P\\";
        ResetMachine();
        const std::string javaHome = "C:\\UserJava";
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", zv::win::kRegSz, javaHome.c_str(),
                             javaHome.size() + 1);
        TempRoot::Write("D:\\P\\tools\\mine.exe", "the user's program");
        const std::vector<std::pair<std::string, std::string>> theirs = {{"Other", "C:\\Other\\other.exe"},
                                                                         {"Mine", "D:\\P\\tools\\mine.exe"}};
        for (const auto& [name, program] : theirs)
            ASSERT_EQ(zv::win::CreateService(name, name, program, zv::win::kServiceAutoStart), zv::win::kErrorSuccess);
        setup.install();
        ASSERT_EQ(InstallFailed, 0);
        const auto controller = zv::win::QueryService("ServiceControl");
        ASSERT_TRUE(controller && controller->running);
        CopyTheProductsFolder();
        ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
        InstallLog.Close();
        const std::string copyLog = Read("D:\\Backup\\P\\installlog.txt");
        const auto files = UsersFiles(), registry = RegistryAndServices(), store = Snapshot("C:\\ProgramData");
        const auto copy = Snapshot("D:\\Backup\\P");
        NewProcess("D:\\Backup\\P\\uninstall.exe");

        EXPECT_EQ(RunAsTheWizard(kModeUninstall),
                  (std::vector<std::vector<std::string>>{{"uninstall done", "progress 20", "finished"}}));
        const std::string refusal = std::string(kTextNotTheInstallFolder) + "D:\\Backup\\P\\" +
                                    std::string(kTextRecordedInstallFolders) + "D:\\P\\";
        EXPECT_EQ(RunRefusal, refusal);
        InstallLog.Close();
        EXPECT_EQ(Read("D:\\Backup\\P\\installlog.txt"), copyLog + ErrorLine(refusal));
        TempRoot::Write("D:\\Backup\\P\\installlog.txt", copyLog);
        EXPECT_EQ(Differences(files, UsersFiles()), "");
        EXPECT_EQ(Differences(registry, RegistryAndServices()), "");
        EXPECT_EQ(Snapshot("C:\\ProgramData"), store);
        const auto standing = zv::win::QueryService("ServiceControl");
        EXPECT_TRUE(standing && standing->running && !standing->deletePending);

        NewProcess("D:\\P\\uninstall.exe");
        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        EXPECT_EQ(RunRefusal, "");
        EXPECT_EQ(Listing("D:\\P"), (std::vector<std::string>{"data", "tools"}));
        EXPECT_EQ(Read("D:\\P\\tools\\mine.exe"), "the user's program");
        EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), javaHome + '\0');
        for (const auto& name : setup.products) {
            const auto status = zv::win::QueryService(name);
            EXPECT_TRUE(!status || status->deletePending) << name;
        }
        for (const auto& [name, program] : theirs) {
            const auto status = zv::win::QueryService(name);
            ASSERT_TRUE(status) << name;
            EXPECT_EQ(status->imagePath, program);
            EXPECT_FALSE(status->deletePending) << name;
        }
        EXPECT_EQ(Snapshot("D:\\Backup\\P"), copy);
    }
}

// The product's folder renamed by the user, the product key's record of it kept: the uninstaller in the folder it was
// renamed to unregisters the product whole, its services included: the listed ones, the service controller and one an
// earlier version made without listing it, whose programs lay in the recorded folder; its links (by the record of them
// in the folder it was renamed to), keys and JAVA_HOME go too. The user's service stays, and so do the product's files,
// untouched in the folder they were moved to, which the page names. Once the folder is moved back, its uninstaller
// finds no product installed, and no key and no service of the product stands.
TEST_F(UninstallRunTest, AnUninstallerInTheFolderTheProductsFolderWasRenamedToLeavesNoServiceOfTheProduct) {
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    UpgradedWithAService("PatchSvc", "patch.exe");
    const std::vector<std::string> products = {"ServiceControl", "PlantDb", "PlantWeb", "PatchSvc", "PlantOld"};
    for (const auto& [name, program] : {std::pair<std::string, std::string>{"PlantOld", "D:\\P\\executable\\old.exe"},
                                        {"Other", "C:\\Other\\other.exe"}})
        ASSERT_EQ(zv::win::CreateService(name, name, program, zv::win::kServiceAutoStart), zv::win::kErrorSuccess);
    TempRoot::Write("D:\\P\\executable\\config\\oem_version.xml", "<oem/>");
    zv::win::RegCreateKey(RootKey::LocalMachine, kOemKey);
    InstallLog.Close();
    std::filesystem::rename(TempRoot::Linux("D:\\P"), TempRoot::Linux("D:\\Q"));
    const auto moved = Snapshot("D:\\Q");
    const auto productsServicesGone = [&](const std::string& when) {
        for (const auto& name : products) EXPECT_FALSE(zv::win::QueryService(name)) << when << ": " << name;
        const auto other = zv::win::QueryService("Other");
        EXPECT_TRUE(other && !other->deletePending) << when;
        EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey)) << when;
    };
    NewProcess("D:\\Q\\uninstall.exe");

    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RunRefusal, "");
    EXPECT_EQ(UninstallLeftFolder, "D:\\Q\\");
    productsServicesGone("from the renamed folder");
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), "<none>");
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, kOemKey));
    EXPECT_EQ(Listing(zv::win::DesktopFolder()), std::vector<std::string>{});
    EXPECT_EQ(Listing(zv::win::ProgramsFolder()), std::vector<std::string>{});
    EXPECT_EQ(Snapshot("D:\\Q"), moved);
    EXPECT_FALSE(Exists("D:\\P"));

    std::filesystem::rename(TempRoot::Linux("D:\\Q"), TempRoot::Linux("D:\\P"));
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RunRefusal, kTextNoInstalledProduct);
    productsServicesGone("once moved back");
}

// An uninstall ended just before the product key goes, once the product's services, files and JAVA_HOME went, is
// finished by an uninstall from the setup program, to which the key's record of the product's folder leads: the key
// goes, and the run says nothing of the emptied folder, neither on its page nor in a log there, but that the product
// is removed.
TEST_F(UninstallRunTest, AnUninstallEndedBeforeTheKeyGoesIsFinishedFromTheSetupProgramInTrueWords) {
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    NewProcess("D:\\P\\uninstall.exe");
    // Ended as a killed installer is, as it is about to delete the product's keys.
    class EndedBeforeTheKey : public RecordingSink {
        void OnStatusText(const std::string& text) override {
            if (text == IDS_DELETING_REGISTRY) _exit(0);
            RecordingSink::OnStatusText(text);
        }
    };
    RunInChild([&] {
        EndedBeforeTheKey page;
        RunAsTheWizard(kModeUninstall, &page);
        return 1;
    });
    ASSERT_TRUE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
    InstallLog.Close();
    const auto emptied = Snapshot("D:\\P");
    ASSERT_EQ(Listing("D:\\P"), std::vector<std::string>{"data"});
    NewProcess(zv::win::ToWindowsPath(root_.path() + "/prog") + "\\" + kInstallerName);

    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RunRefusal, "");
    EXPECT_EQ(UninstallLeftFolder, "");
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
    InstallLog.Close();
    EXPECT_EQ(Listing("D:\\P"), std::vector<std::string>{"data"});
    EXPECT_EQ(Snapshot("D:\\P"), emptied);
}

// A copy of the product's folder is the user's folder to an install too, while the product key lacks the record of
// the product's folder: an install into the copy lists what the copy holds as the user's, so that the copy's
// uninstall leaves the user's file there.
TEST_F(UninstallRunTest, AnInstallIntoACopyOfTheProductsFolderKeepsTheUsersFileThere) {
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    CopyTheProductsFolder();
    ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
    InstallDir = "D:\\Backup\\P\\";
    PlanProduct();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);

    NewProcess("D:\\Backup\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RunRefusal, "");
    EXPECT_EQ(Read("D:\\Backup\\P\\mine.txt"), "the user's notes");
}

// Without the folder record, which folder is the product's is what the product's records say, the folders compared as
// the file system finds them. The product's own uninstaller takes its folder started by a path that spells the drive
// otherwise, and beside a service of another's program that an earlier version listed, in a folder that others may
// write, where a version file of the product tells nothing. It takes nothing, and says why,
// where the product's folder was moved (the records name a folder that no longer stands), where the records do not
// agree on the folder, and where the folder they name lost the product's version file.
TEST_F(UninstallRunTest, WithoutItsFolderRecordTheProductsRecordsSayWhichFolderIsTheProducts) {
    const auto recordJavaHome = [](const std::string& javaHome) {
        zv::win::RegSetValue(RootKey::LocalMachine, ProductKey, "JavaHome", zv::win::kRegSz, javaHome.c_str(),
                             javaHome.size() + 1);
    };
    const std::string recorded(kTextRecordedInstallFolders);
    const struct {
        const char* name;
        std::function<void()> arrange;  // once the product is installed and its folder record lost
        std::string uninstaller;
        std::string refusal;  // empty: the product is removed
    } cases[] = {
        {"the drive spelled otherwise", [] {}, "d:\\P\\uninstall.exe", ""},
        {"a service of another's listed",
         [] {
             TempRoot::Write("D:\\PlantShared\\agent.exe", "another's program");
             TempRoot::Write("D:\\PlantShared\\tonelqx_version.xml", "<tonelqx/>");
             std::filesystem::permissions(TempRoot::Linux("D:\\PlantShared"), std::filesystem::perms::others_write,
                                          std::filesystem::perm_options::add);
             zv::win::CreateService("PlantAgent", "PlantAgent", "D:\\PlantShared\\agent.exe",
                                    zv::win::kServiceDemandStart);
             const std::string listed = "PlantDb;PlantWeb;PlantAgent;";
             zv::win::RegSetValue(RootKey::LocalMachine, ProductKey, "RegisteredService", zv::win::kRegSz,
                                  listed.c_str(), listed.size() + 1);
         },
         "D:\\P\\uninstall.exe", ""},
        {"the product's folder moved",
         [] { std::filesystem::rename(TempRoot::Linux("D:\\P"), TempRoot::Linux("D:\\Moved")); },
         "D:\\Moved\\uninstall.exe",
         std::string(kTextNotTheInstallFolder) + "D:\\Moved\\" + recorded + "D:\\P\\" +
             std::string(kTextRecordedFolderGone)},
        {"records that do not agree",
         [&] {
             zv::win::CreateDirectory("D:\\Elsewhere");
             recordJavaHome("D:\\Elsewhere\\java8");
         },
         "D:\\P\\uninstall.exe", std::string(kTextRecordsDisagree) + "D:\\P\\" + recorded + "D:\\P\\, D:\\Elsewhere\\"},
        {"the version file lost", [] { std::filesystem::remove(TempRoot::Linux("D:\\P\\tonelqx_version.xml")); },
         "D:\\P\\uninstall.exe", std::string(kTextNoVersionFile) + "D:\\P\\" + recorded + "D:\\P\\"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        InstallDir = "D:\\P\\";
        ResetMachine();
        Installed();
        ASSERT_EQ(InstallFailed, 0);
        ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
        c.arrange();
        InstallLog.Close();
        const std::string log = c.uninstaller.substr(0, c.uninstaller.rfind('\\') + 1) + "installlog.txt";
        const std::string logBefore = Read(log);
        const auto files = UsersFiles(), registry = RegistryAndServices(), store = Snapshot("C:\\ProgramData");
        NewProcess(c.uninstaller);

        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        EXPECT_EQ(RunRefusal, c.refusal);
        if (c.refusal.empty()) {
            EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
            EXPECT_EQ(Listing("D:\\P"), std::vector<std::string>{"data"});
            EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), "<none>");
            continue;
        }
        InstallLog.Close();
        EXPECT_EQ(Read(log), logBefore + ErrorLine(c.refusal));
        TempRoot::Write(log, logBefore);
        EXPECT_EQ(Differences(files, UsersFiles()), "");
        EXPECT_EQ(Differences(registry, RegistryAndServices()), "");
        EXPECT_EQ(Snapshot("C:\\ProgramData"), store);
    }
}

// The record of a run of the product in another folder names that folder too, while it is the installer's own: with
// another installer at work installing into D:\Q, the product's own uninstaller in D:\P, without the folder record,
// takes nothing and says that the records do not agree. Once that installer was ended and its record lies in a store
// that others may change, the record tells nothing: the uninstall removes the product from D:\P.
TEST_F(UninstallRunTest, ARunsRecordNamesItsFolderOnlyFromTheInstallersOwnStore) {
    Installed();
    ASSERT_EQ(InstallFailed, 0);
    ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"), zv::win::kErrorSuccess);
    InstallDir = "D:\\Q\\";
    PlanProduct();
    HeldRun other(content_, "status " + std::string(IDS_COPYING) + "服务端\\基础");
    ASSERT_TRUE(other.Stopped());
    const auto product = WholeInstallFolder();
    NewProcess("D:\\P\\uninstall.exe");

    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RunRefusal, std::string(kTextRecordsDisagree) + "D:\\P\\" + std::string(kTextRecordedInstallFolders) +
                              "D:\\P\\, D:\\Q\\");
    EXPECT_EQ(Differences(product, WholeInstallFolder()), "");
    EXPECT_TRUE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));

    ASSERT_TRUE(other.Kill());
    const std::string store =
        std::filesystem::path(TempRoot::Linux(RunJournal::RecordPath("D:\\Q\\"))).parent_path().string();
    std::filesystem::permissions(store, std::filesystem::perms::others_write, std::filesystem::perm_options::add);
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(RunRefusal, "");
    EXPECT_EQ(Listing("D:\\P"), std::vector<std::string>{"data"});
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
    EXPECT_TRUE(Exists(RunJournal::RecordPath("D:\\Q\\"))) << "no record is taken from a store others may change";
}

// Only a folder that holds the product is emptied; of one that does not, the page names the folder whose files stayed.
// The service controller made for the registered folder goes with the product's registration whatever that folder
// holds, at a drive's root too; one made for an unregistered folder is nothing of an installed product's and stays.
TEST_F(UninstallRunTest, OnlyAFolderHoldingTheProductIsEmptied) {
    struct Case {
        const char* name;
        std::string
            registered;  // empty: no product registered, and nothing is uninstalled, the uninstaller's own neither
        std::string folder;
        std::string marker;  // the product's file that the folder holds, if any
        bool emptied;
    } cases[] = {
        {"unmarked folder", "D:\\Work1\\", "D:\\Work1\\", "", false},
        {"folder with the version file", "D:\\Work2\\", "D:\\Work2\\", "tonelqx_version.xml", true},
        {"installer's own folder", "", "D:\\setup\\", "", false},
        {"drive root", "D:\\", "D:\\", "uninstall.exe", false},
        {"drive root reached through ..", "D:\\Work1\\..\\", "D:\\", "uninstall.exe", false},
    };
    for (const auto& c : cases) {
        TempRoot::Write(c.folder + "config\\plant.cfg", "cfg");
        TempRoot::Write(c.folder + "notes.txt", "notes");
        TempRoot::Write(c.folder + "data\\plant.db", "user data");
        if (!c.marker.empty()) TempRoot::Write(c.folder + c.marker, "product");
        helper().DeleteRegTree(ProductKey, RootKey::LocalMachine);
        if (!c.registered.empty()) RegisterDirectory(c.registered);
        const std::string controlled = c.registered.empty() ? c.folder : c.registered;
        ASSERT_EQ(zv::win::CreateService("ServiceControl", "ServiceControl",
                                         controlled + "Executable\\ServiceControl.exe", zv::win::kServiceAutoStart),
                  zv::win::kErrorSuccess)
            << c.name;
        NewProcess("D:\\setup\\quillset.exe");

        RunAsTheWizard(kModeUninstall);
        EXPECT_EQ(zv::win::QueryService("ServiceControl").has_value(), c.registered.empty()) << c.name;
        zv::win::DeleteService("ServiceControl");
        // What the completion page says: the folder whose files stayed, as it was registered.
        EXPECT_EQ(UninstallLeftFolder, c.emptied || c.registered.empty() ? "" : c.registered) << c.name;
        EXPECT_EQ(Exists(c.folder + "notes.txt"), !c.emptied) << c.name;
        EXPECT_EQ(Exists(c.folder + "config"), !c.emptied) << c.name;
        EXPECT_EQ(Read(c.folder + "data\\plant.db"), "user data") << c.name;
        InstallLog.Close();
        if (c.registered.empty()) {
            EXPECT_EQ(Read(c.folder + "installlog.txt"), ErrorLine(std::string(kTextNoInstalledProduct))) << c.name;
        } else if (!c.emptied) {
            EXPECT_NE(Read(c.folder + "installlog.txt").find(zv::win::Utf8ToCp936(kTextNotAProductFolder)),
                      std::string::npos)
                << c.name;
        }
    }
}

// What stood in the install folder before the product's first install there outlives a reinstall and the uninstall: the
// user's files that the install did not replace, their backups named like the product's among them, with the folders
// that hold them, and their empty folder. What the install put beside them or in their place goes, and so does a folder
// of theirs whose every file it replaced, and the backup that a failed copy of the product's left.
TEST_F(UninstallRunTest, WhatStoodInTheFolderBeforeTheFirstInstallOutlivesTheProduct) {
    TwoPackages(false);
    UserFolder();
    zv::win::CreateDirectory("D:\\P\\empty");
    for (const char* run : {"install", "reinstall"}) {
        PlanTwoPackages();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u) << run;
        ASSERT_EQ(InstallFailed, 0) << run;
        ASSERT_EQ(Read("D:\\P\\mine\\b.txt"), "b") << run;
        EXPECT_EQ(Read("D:\\P\\old\\x.dll.old"), "an old backup") << run;
        EXPECT_FALSE(Exists("D:\\P\\executable\\app.exe.old")) << run;
        TempRoot::Write("D:\\P\\executable\\app.exe.old", "the product's backup");
    }
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(Snapshot("D:\\P"), (std::map<std::string, std::string>{{"data", "<folder>"},
                                                                     {"data/plant.db", "user data"},
                                                                     {"empty", "<folder>"},
                                                                     {"keep.txt", "mine"},
                                                                     {"mine", "<folder>"},
                                                                     {"mine/a.txt", "a"},
                                                                     {"old", "<folder>"},
                                                                     {"old/x.dll.old", "an old backup"},
                                                                     {"vc8", "<folder>"},
                                                                     {"vc8/user.dll", "a runtime"}}));
}

// The user's folders named as the product's obsolete runtime folders and its temporary folder, and what they hold,
// outlive the first install into their folder and its uninstall.
TEST_F(UninstallRunTest, TheUsersFoldersNamedAsTheProductsOutliveTheProduct) {
    const std::map<std::string, std::string> users = {{"vc7\\tool.dll", "a tool"},
                                                      {"vc8\\user.dll", "a runtime"},
                                                      {"vc10\\notes.txt", "notes"},
                                                      {"vc10\\sub\\deep.txt", "deep"},
                                                      {"temp\\draft.txt", "a draft"}};
    TwoPackages(false);
    for (const auto& [path, bytes] : users) TempRoot::Write("D:\\P\\" + path, bytes);
    PlanTwoPackages();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    for (const auto& [path, bytes] : users) EXPECT_EQ(Read("D:\\P\\" + path), bytes) << path << " after the install";
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    for (const auto& [path, bytes] : users) EXPECT_EQ(Read("D:\\P\\" + path), bytes) << path << " after the uninstall";
    EXPECT_FALSE(Exists("D:\\P\\executable"));
}

// A service that stood under the name of a package's service before the product's first install is another's: the
// install, and a reinstall after an upgrade that registered no service, list only the product's own for the uninstall,
// which leaves the other one as it stands.
TEST_F(UninstallRunTest, AServiceThatStoodBeforeTheFirstInstallOutlivesTheProduct) {
    ASSERT_EQ(zv::win::CreateService("PlantWeb", "PlantWeb", "C:\\Other\\web.exe", zv::win::kServiceDemandStart),
              zv::win::kErrorSuccess);
    Installed();
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string("PlantDb;") + '\0');
    Package(".\\patch\\5.4.1.0.zip", {{"notes.txt", "patched"}}, "");
    PlanUpgrade({"5.4.1.0"});
    ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string("PlantDb;") + '\0');
    PlanProduct();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u) << "a reinstall";
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string("PlantDb;") + '\0');
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    const auto other = zv::win::QueryService("PlantWeb");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->deletePending);
    EXPECT_EQ(other->imagePath, "C:\\Other\\web.exe");
    const auto own = zv::win::QueryService("PlantDb");
    EXPECT_TRUE(!own || own->deletePending);
}

// An upgrade that registers no service keeps the product's record of its services, those the install listed and one
// an earlier installation listed whose program lies outside the product's folder, while they stand; a name whose
// service is gone is listed no more. The uninstall then removes every service the product listed.
TEST_F(UninstallRunTest, AnUpgradeKeepsTheProductsServicesInTheRecordItsUninstallReads) {
    Installed();
    ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"),
              std::string("PlantDb;PlantWeb;") + '\0');
    // As an earlier installation left them: a service it made with its program in a folder beside the product's, and
    // one removed since.
    ASSERT_EQ(
        zv::win::CreateService("PlantAgent", "PlantAgent", "D:\\PlantShared\\agent.exe", zv::win::kServiceDemandStart),
        zv::win::kErrorSuccess);
    const std::string earlier = "PlantDb;PlantWeb;PlantAgent;PlantGone;";
    zv::win::RegSetValue(RootKey::LocalMachine, ProductKey, "RegisteredService", zv::win::kRegSz, earlier.c_str(),
                         earlier.size() + 1);
    Package(".\\patch\\5.4.1.0.zip", {{"notes.txt", "patched"}}, "");
    PlanUpgrade({"5.4.1.0"});
    ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"),
              std::string("PlantDb;PlantWeb;PlantAgent;") + '\0');

    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    for (const char* service : {"PlantDb", "PlantWeb", "PlantAgent", "ServiceControl"}) {
        const auto status = zv::win::QueryService(service);
        EXPECT_TRUE(!status || status->deletePending) << service;
    }
}

// A service the run does not make is not listed: one whose program would lie outside the install folder, which is
// refused, and one of a start mode the installer does not know. The uninstall takes no service of their names, another
// program's that stands under one of them since neither.
TEST_F(UninstallRunTest, AServiceTheRunDidNotMakeIsNotListed) {
    Package(".\\package\\base-5.4.0.zip", {{"executable/app.exe", "app"}},
            "server=服务端\\基础||基础服务||2\r\n"
            "service1=PlantDb||executable\\db.exe||1\r\n"
            "service2=PlantAgent||..\\PlantShared\\agent.exe||1\r\n"
            "service3=PlantOdd||executable\\odd.exe||2\r\n");
    PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}});
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"), std::string("PlantDb;") + '\0');
    EXPECT_FALSE(zv::win::QueryService("PlantAgent"));
    EXPECT_FALSE(zv::win::QueryService("PlantOdd"));
    EXPECT_NE(LogBytes().find(ErrorLine(std::string(kTextPathOutsideInstallDir) + "D:\\P\\..\\PlantShared\\agent.exe")),
              std::string::npos);

    ASSERT_EQ(
        zv::win::CreateService("PlantAgent", "PlantAgent", "D:\\PlantShared\\agent.exe", zv::win::kServiceAutoStart),
        zv::win::kErrorSuccess);
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    const auto other = zv::win::QueryService("PlantAgent");
    ASSERT_TRUE(other);
    EXPECT_FALSE(other->deletePending);
    EXPECT_FALSE(zv::win::QueryService("PlantDb"));
}

// Every service whose program lies in the product's folder goes with the product, listed or not: the service
// controller, those the first install listed before an upgrade listed only its own, one written with a doubled
// separator or quoted with its arguments. One whose program lies elsewhere, in a folder whose name only begins like the
// product's too, or is a file of the user's that stood in the folder before the first install, stays as it stands.
TEST_F(UninstallRunTest, TheServicesWhoseProgramsLieInTheProductsFolderGoWithItAfterAnUpgradeToo) {
    TempRoot::Write("D:\\P\\tools\\mine.exe", "the user's program");
    Installed();
    UpgradedWithAService("PlantNew", "new.exe");
    ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "RegisteredService"),
              std::string("PlantDb;PlantWeb;PlantNew;") + '\0');
    const std::vector<std::pair<std::string, std::string>> theirs = {
        {"Other", "C:\\Other\\other.exe"}, {"Beside", "D:\\Px\\beside.exe"}, {"Mine", "D:\\P\\tools\\mine.exe"}};
    for (const auto& [name, program] : theirs)
        ASSERT_EQ(zv::win::CreateService(name, name, program, zv::win::kServiceAutoStart), zv::win::kErrorSuccess);
    ASSERT_EQ(zv::win::CreateService("Doubled", "Doubled", "D:\\P\\\\bin\\doubled.exe", zv::win::kServiceAutoStart),
              zv::win::kErrorSuccess);
    ASSERT_EQ(zv::win::CreateService("Quoted", "Quoted", "\"D:\\P\\bin\\quoted.exe\" -run", zv::win::kServiceAutoStart),
              zv::win::kErrorSuccess);
    for (const char* name : {"ServiceControl", "PlantDb", "PlantNew"}) ASSERT_TRUE(zv::win::QueryService(name)) << name;
    ASSERT_EQ(zv::win::StartService("ServiceControl"), zv::win::kErrorSuccess);

    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    for (const char* name : {"ServiceControl", "PlantDb", "PlantNew", "Doubled", "Quoted"})
        EXPECT_FALSE(zv::win::QueryService(name)) << name;
    for (const auto& [name, program] : theirs) {
        const auto status = zv::win::QueryService(name);
        ASSERT_TRUE(status) << name;
        EXPECT_EQ(status->imagePath, program);
        EXPECT_FALSE(status->deletePending);
    }
    EXPECT_EQ(Read("D:\\P\\tools\\mine.exe"), "the user's program");
}

// The Java entry of PATH and the JAVA_HOME that stood before the product's first install are the user's: the uninstall
// leaves the entry and puts JAVA_HOME back, after a reinstall too, also where it names the user's own Java in the
// folder they install into, and a failed install, or one whose installer was ended, leaves both as they stood. The
// entry and the JAVA_HOME that the first install added go, though a reinstall finds them there, and the install's Java
// folder is not the one the uninstaller would call its own by name.
TEST_F(UninstallRunTest, TheUsersJavaIsAsItStoodBeforeTheFirstInstall) {
    const std::string withJava = std::string("C:\\Windows;") + kJavaPathEntry;
    enum class End { Uninstalled, Failed, Ended };
    const struct {
        const char* name;
        std::string path;
        const char* javaHome;  // the user's, of the type given; none where they had none
        uint32_t javaHomeType;
        int installs;
        End end;
    } cases[] = {
        {"the user's entry and JAVA_HOME", withJava, "C:\\UserJava", zv::win::kRegSz, 1, End::Uninstalled},
        {"the user's entry and JAVA_HOME, reinstalled", withJava, "C:\\UserJava", zv::win::kRegSz, 2, End::Uninstalled},
        {"the user's JAVA_HOME alone, to be expanded", "C:\\Windows", "%SystemDrive%\\UserJava", zv::win::kRegExpandSz,
         1, End::Uninstalled},
        {"the user's own Java in the install folder", withJava, "D:\\P\\jdk", zv::win::kRegSz, 1, End::Uninstalled},
        {"no JAVA_HOME of the user's", withJava, nullptr, 0, 1, End::Uninstalled},
        {"the entry the install added, reinstalled", "C:\\Windows", nullptr, 0, 2, End::Uninstalled},
        {"the user's entry and JAVA_HOME, a failed install", withJava, "C:\\UserJava", zv::win::kRegSz, 1, End::Failed},
        {"the user's entry and JAVA_HOME, an ended install", withJava, "C:\\UserJava", zv::win::kRegSz, 1, End::Ended},
    };
    const auto environment = [] {
        auto all = RegistryAndServices();
        return std::make_pair(all[ValueName(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME")],
                              all[ValueName(RootKey::LocalMachine, kEnvironmentKey, "PATH")]);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz, c.path.c_str(),
                             c.path.size() + 1);
        if (c.javaHome)
            zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", c.javaHomeType, c.javaHome,
                                 std::strlen(c.javaHome) + 1);
        if (c.javaHome && std::string_view(c.javaHome).starts_with("D:\\P\\"))
            TempRoot::Write(std::string(c.javaHome) + "\\bin\\java.exe", "the user's Java");
        const auto before = environment();
        if (c.end == End::Uninstalled) {
            for (int install = 0; install < c.installs; ++install) {
                Installed();
                ASSERT_EQ(InstallFailed, 0);
            }
            ASSERT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
            NewProcess("D:\\P\\uninstall.exe");
            ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        } else if (c.end == End::Failed) {
            ProductPackages();
            DamageFirstEntry(".\\package\\viewer-5.4.0.zip");
            PlanProduct();
            ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 2u) << "the run failed and was rolled back";
        } else {
            ProductPackages();
            BasePackage("kill -9 $PPID");
            PlanProduct();
            const ChildEnd ended = RunInChild([&] {
                RunAsTheWizard(kModeInstall);
                return 0;
            });
            ASSERT_FALSE(ended.ended || ended.code == 0) << "the installer was ended by its program";
            ASSERT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
            RunJournal& journal = RunJournal::Instance();
            ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
            journal.Finish();
        }
        const auto after = environment();
        EXPECT_EQ(after.second, before.second) << "PATH";
        EXPECT_EQ(after.first, before.first) << "JAVA_HOME";
    }
}

// Where no product is recorded, nothing of the environment is its own: an uninstall run again after one that finished,
// or after one whose installer was ended at its last change, once the product key had gone, leaves the user's Java
// entry of PATH and their JAVA_HOME as they stood before the product's first install.
TEST_F(UninstallRunTest, TheUsersJavaOutlivesAnUninstallRunAgain) {
    const std::string withJava = std::string("C:\\Windows;") + kJavaPathEntry;
    const auto installed = [&] {
        InstallDir = "D:\\P\\";  // as the path page takes it, after the uninstaller's start
        ResetMachine();
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz, withJava.c_str(),
                             withJava.size() + 1);
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", zv::win::kRegSz, "C:\\UserJava",
                             std::strlen("C:\\UserJava") + 1);
        const auto environment = RegistryAndServices();
        Installed();
        EXPECT_EQ(InstallFailed, 0);
        NewProcess("D:\\P\\uninstall.exe");
        return std::make_pair(environment.at(ValueName(RootKey::LocalMachine, kEnvironmentKey, "PATH")),
                              environment.at(ValueName(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME")));
    };
    const auto uninstall = [&](uint64_t stop) {
        return RunInChild(
            [&] {
                RunAsTheWizard(kModeUninstall);
                return 0;
            },
            stop);
    };
    installed();
    const ChildEnd whole = uninstall(0);
    ASSERT_FALSE(whole.ended);
    ASSERT_GT(whole.changes, 0u);
    for (const uint64_t stop : {uint64_t{0}, whole.changes}) {
        SCOPED_TRACE(stop == 0 ? "run again after it finished" : "ended at its last change, then run again");
        const auto before = installed();
        const ChildEnd first = uninstall(stop);
        ASSERT_EQ(first.ended, stop != 0);
        ASSERT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey)) << "the product key went first";
        NewProcess("D:\\P\\uninstall.exe");
        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        auto after = RegistryAndServices();
        EXPECT_EQ(after[ValueName(RootKey::LocalMachine, kEnvironmentKey, "PATH")], before.first);
        EXPECT_EQ(after[ValueName(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME")], before.second);
    }
}

// An installation that the previous version made has no record of the JAVA_HOME its install set: the upgrade records
// it, and so does the uninstall that finds none, where the machine's JAVA_HOME names the packages' Java folder as that
// install set it, so that no JAVA_HOME names the folder the uninstall removed; PATH is as it stood before the first
// install. A JAVA_HOME of the user's is never taken for the product's: the one that stood before the first install
// comes back, and one the user set since, in the install folder too, stays.
TEST_F(UninstallRunTest, AnEarlierVersionsJavaHomeGoesWithTheUninstallAndTheUsersStays) {
    const std::string withJava = std::string("C:\\Windows;") + kJavaPathEntry;
    enum class Road { Upgraded, FailedUpgrade, NotUpgraded };
    const struct {
        const char* name;
        std::string path;
        const char* usersBefore;  // the user's JAVA_HOME before the first install; none where they had none
        const char* usersSince;   // the one the user set after the install; none where they set none
        Road road;
        const char* after;  // the machine's JAVA_HOME after the uninstall
    } cases[] = {
        {"no Java of the user's", "C:\\Windows", nullptr, nullptr, Road::Upgraded, "<none>"},
        {"no Java of the user's, a failed upgrade", "C:\\Windows", nullptr, nullptr, Road::FailedUpgrade, "<none>"},
        {"no Java of the user's, not upgraded", "C:\\Windows", nullptr, nullptr, Road::NotUpgraded, "<none>"},
        {"the user's JAVA_HOME of before", withJava, "C:\\UserJava", nullptr, Road::Upgraded, "C:\\UserJava"},
        {"the user's JAVA_HOME set since, in the install folder", "C:\\Windows", nullptr, "D:\\P\\jdk", Road::Upgraded,
         "D:\\P\\jdk"},
        {"the user's JAVA_HOME set since", withJava, "C:\\UserJava", "C:\\OtherJava", Road::NotUpgraded,
         "C:\\OtherJava"},
    };
    const auto setJavaHome = [](const std::string& value) {
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", zv::win::kRegSz, value.c_str(),
                             value.size() + 1);
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz, c.path.c_str(),
                             c.path.size() + 1);
        if (c.usersBefore) setJavaHome(c.usersBefore);
        const std::string pathBefore = RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH");
        Installed();
        ASSERT_EQ(InstallFailed, 0);
        ASSERT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
        // As the previous version left it.
        ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "JavaHome"), zv::win::kErrorSuccess);
        if (c.usersSince) {
            TempRoot::Write(std::string(c.usersSince) + "\\bin\\java.exe", "the user's Java");
            setJavaHome(c.usersSince);
        }
        if (c.road != Road::NotUpgraded) {
            Package(".\\patch\\5.4.1.0.zip", {{"notes.txt", "patched"}}, "");
            if (c.road == Road::FailedUpgrade) DamageFirstEntry(".\\patch\\5.4.1.0.zip");
            PlanUpgrade({"5.4.1.0"});
            ASSERT_EQ(RunAsTheWizard(kModeUpgrade).size(), c.road == Road::FailedUpgrade ? 2u : 1u);
            ASSERT_EQ(InstallFailed, c.road == Road::FailedUpgrade ? -1 : 0);
        }
        NewProcess("D:\\P\\uninstall.exe");
        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        ASSERT_FALSE(Exists(kJavaHome));
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"),
                  std::string(c.after) + (c.after == std::string("<none>") ? "" : std::string(1, '\0')));
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH"), pathBefore);
    }
}

// The uninstall of an installation that an earlier version made, without the record of the JAVA_HOME it set, on a
// machine without Java of the user's, ended before each change it makes to the files after it has removed the Java
// folder, and before the last change with the Java folder standing, and run again: JAVA_HOME is gone, PATH is as it
// stood before the first install, and the product's services, which this version removes before any file, are gone;
// so is the rest of the product, also where the product key holds no record of its folder either and the product's own
// uninstaller took its folder, which it records first. An uninstall of an earlier version ended so, which recorded
// nothing, leaves the same to the next one: the Java folder gone, the machine's JAVA_HOME, naming it as the install set
// it, is still the product's.
TEST_F(UninstallRunTest, AnUninstallEndedAtAnyChangeAndRunAgainTakesAnEarlierVersionsJavaHome) {
    struct NoSyncs {  // processes end here, never the machine
        NoSyncs() { zv::win::SkipSyncsForTesting(true); }
        ~NoSyncs() { zv::win::SkipSyncsForTesting(false); }
    } noSyncs;
    for (const bool folderRecorded : {true, false}) {
        SCOPED_TRACE(folderRecorded ? "its folder recorded" : "no record of its folder");
        std::string pathBefore;
        const auto earlierInstallation = [&] {
            InstallDir = "D:\\P\\";  // as the path page takes it, after the uninstaller's start
            ResetMachine();
            const std::string path = "C:\\Windows";
            zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "PATH", zv::win::kRegExpandSz, path.c_str(),
                                 path.size() + 1);
            pathBefore = RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH");
            Installed();
            ASSERT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), std::string(kJavaHome) + '\0');
            ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "JavaHome"), zv::win::kErrorSuccess);
            if (!folderRecorded) {
                ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "Directory"),
                          zv::win::kErrorSuccess);
            }
            NewProcess("D:\\P\\uninstall.exe");
        };
        const auto uninstall = [this] {
            RunAsTheWizard(kModeUninstall);
            return 0;
        };
        earlierInstallation();
        const ChildEnd whole = RunInChild(uninstall);
        ASSERT_FALSE(whole.ended);
        ASSERT_GT(whole.changes, 0u);
        const auto after = [&](const std::string& how) {
            NewProcess("D:\\P\\uninstall.exe");
            ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u) << how;
            EXPECT_FALSE(Exists(kJavaHome)) << how;
            EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), "<none>") << how;
            EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "PATH"), pathBefore) << how;
            EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey)) << how;
            auto left = Listing("D:\\P");
            std::erase(left, "installlog.txt");  // what the run after the first says in the folder
            EXPECT_EQ(left, std::vector<std::string>{"data"}) << how;
        };
        // From the last change back to the last one before which the Java folder still stands.
        bool javaStood = false;
        for (uint64_t stop = whole.changes; stop > 0 && !javaStood; --stop) {
            earlierInstallation();
            ASSERT_TRUE(RunInChild(uninstall, stop).ended) << stop;
            javaStood = Exists(kJavaHome);
            // Recorded before anything went: where the Java folder has gone, the product key records its JAVA_HOME.
            if (!javaStood && zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey)) {
                EXPECT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "JavaHome"), std::string(kJavaHome) + '\0')
                    << stop;
            }
            after("ended before change " + std::to_string(stop));
            // This version's uninstall removed the product's services before its files.
            for (const char* service : {"ServiceControl", "PlantDb", "PlantWeb"})
                EXPECT_FALSE(zv::win::QueryService(service)) << stop << ": " << service;
        }
        if (!folderRecorded) continue;  // an earlier version's uninstall with nothing to find the folder by
        // The earlier version's uninstall, ended after it emptied the folder and before its environment step.
        earlierInstallation();
        for (const auto& name : Listing("D:\\P"))
            if (name != "data") std::filesystem::remove_all(TempRoot::Linux("D:\\P\\" + name));
        after("ended by an earlier version's uninstall");
    }
}

// A JAVA_HOME the user set by hand to the product's Java folder before the first install is theirs: the uninstall
// leaves it, whether the installation recorded the product's JAVA_HOME or an earlier version made it without that
// record.
TEST_F(UninstallRunTest, AJavaHomeTheUserSetToTheProductsJavaFolderStays) {
    for (const bool recorded : {true, false}) {
        SCOPED_TRACE(recorded ? "recorded" : "made by an earlier version");
        ResetMachine();
        const std::string users = kJavaHome;
        zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", zv::win::kRegSz, users.c_str(),
                             users.size() + 1);
        Installed();
        ASSERT_EQ(InstallFailed, 0);
        ASSERT_EQ(RegBytes(RootKey::LocalMachine, ProductKey, "UserJavaHome"), users + '\0');
        if (!recorded) {
            ASSERT_EQ(zv::win::RegDeleteValue(RootKey::LocalMachine, ProductKey, "JavaHome"), zv::win::kErrorSuccess);
        }
        NewProcess("D:\\P\\uninstall.exe");
        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), users + '\0');
    }
}

// The records of the user's and the product's JAVA_HOME stand in a key others may write: a record of the user's that
// holds no text, or names a folder of the product's, is put back by no uninstall, and a record of the product's that
// names no folder in the install folder takes away no JAVA_HOME, the one the user set since the install among them.
TEST_F(UninstallRunTest, ARecordOfJavaHomeThatIsNoUsersStaysUnused) {
    const std::string dword = "AAAA";
    const std::string inProduct = std::string(kJavaHome) + "\\jre";
    const std::string users = std::string("C:\\UserJava") + '\0';
    const struct {
        const char* name;
        const char* record;
        uint32_t type;
        std::string data;
        std::string javaHome;  // the machine's after the install, where the user set it since; empty: the product's
        std::string after;     // the machine's after the uninstall
    } cases[] = {
        {"no text", "UserJavaHome", zv::win::kRegDword, dword, "", "<none>"},
        {"the product's own Java", "UserJavaHome", zv::win::kRegSz, inProduct + '\0', "", "<none>"},
        {"the product's naming the user's", "JavaHome", zv::win::kRegSz, users, users, users},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ResetMachine();
        Installed();
        ASSERT_EQ(InstallFailed, 0);
        zv::win::RegSetValue(RootKey::LocalMachine, ProductKey, c.record, c.type, c.data.data(), c.data.size());
        if (!c.javaHome.empty())
            zv::win::RegSetValue(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME", zv::win::kRegSz,
                                 c.javaHome.data(), c.javaHome.size());
        NewProcess("D:\\P\\uninstall.exe");
        ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
        EXPECT_EQ(RegBytes(RootKey::LocalMachine, kEnvironmentKey, "JAVA_HOME"), c.after);
    }
}

// The user's entries that the packages' program of a first install into their folder wrote to, or left as they were,
// stay theirs: the uninstall leaves them.
TEST_F(UninstallRunTest, TheUsersEntriesThatTheProgramsWroteToStayTheirs) {
    UserFolder();
    BasePackage("printf ' changed' >> ../keep.txt");
    Executable("D:\\P\\executable\\setup.exe", "");
    PlanNewInstall({{"base-5.4.0.zip", "服务端\\基础"}});
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(Read("D:\\P\\keep.txt"), "mine changed");
    EXPECT_EQ(Read("D:\\P\\mine\\a.txt"), "a");
    EXPECT_EQ(Read("D:\\P\\old\\x.dll.old"), "an old backup");
}

// The user's own Start-menu folder, where the product's link goes, and their own file at the desktop link's name stay
// theirs through an install and its uninstall.
TEST_F(UninstallRunTest, TheUsersStartMenuFolderAndDesktopFileOutliveTheProduct) {
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    TempRoot::Write(programs + "\\Plant\\我的工具", "my tool");
    TempRoot::Write(desktop + "\\App", "my notes");
    Installed();
    EXPECT_EQ(Read(desktop + "\\App"), "my notes");
    EXPECT_TRUE(zv::win::LoadShortcut(programs + "\\Plant\\App"));
    InstallLog.Close();
    EXPECT_NE(Read("D:\\P\\installlog.txt").find(zv::win::Utf8ToCp936(std::string(kTextLinkNameTaken) + desktop)),
              std::string::npos);

    NewProcess("D:\\P\\uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(Listing(programs + "\\Plant"), std::vector<std::string>{"我的工具"});
    EXPECT_EQ(Read(programs + "\\Plant\\我的工具"), "my tool");
    EXPECT_EQ(Listing(desktop), std::vector<std::string>{"App"});
    EXPECT_EQ(Read(desktop + "\\App"), "my notes");
}

// An install folder whose path passes the 127 bytes that "Directory" was once read into is known to the uninstall as
// to every other reader: its links, Start-menu folder, files and key go.
TEST_F(UninstallRunTest, AnInstallFolderWithALongChinesePathIsRemovedWhole) {
    std::string folder = "D:\\";
    for (int i = 0; i < 50; ++i) folder += "长";
    folder += "\\工厂应用\\";
    InstallLog.Close();
    InstallDir = folder;
    ASSERT_TRUE(std::filesystem::create_directories(TempRoot::Linux(folder)));
    InstallLog.Open(folder + "installlog.txt", true);
    TwoPackages(false);
    PlanTwoPackages();
    ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
    ASSERT_EQ(InstallFailed, 0);
    const std::string desktop = zv::win::DesktopFolder(), programs = zv::win::ProgramsFolder();
    ASSERT_TRUE(zv::win::LoadShortcut(desktop + "\\App"));
    ASSERT_TRUE(zv::win::LoadShortcut(programs + "\\Plant\\App"));

    NewProcess(folder + "uninstall.exe");
    ASSERT_EQ(RunAsTheWizard(kModeUninstall).size(), 1u);
    EXPECT_EQ(InstallDir, folder);
    EXPECT_EQ(Listing(folder), std::vector<std::string>{});
    EXPECT_EQ(Listing(desktop), std::vector<std::string>{});
    EXPECT_EQ(Listing(programs), std::vector<std::string>{});
    EXPECT_FALSE(zv::win::RegKeyExists(RootKey::LocalMachine, ProductKey));
}

}  // namespace
