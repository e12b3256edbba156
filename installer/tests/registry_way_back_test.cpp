// Installers ended once their run wrote the registry, or made its services too, in an install and in an upgrade: the
// next start puts the whole registry and the services back as they were before the run, as it takes the run's files
// back: the product's key, the packages' values, the uninstall entry an earlier installer left, the environment and
// the service controller among them. A value or a service that someone else wrote or made since stays theirs.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>

#include "child_run.h"
#include "journal_record.h"
#include "left_record.h"
#include "quillset/run_journal.h"
#include "run_fixture.h"
#include "zv/win/error.h"
#include "zv/win/service.h"

namespace {

using zv::win::testing::TempRoot;
using State = std::map<std::string, std::string>;

// A program of the run that ends its installer as a kill does.
constexpr const char* kKillsTheInstaller = "kill -9 $PPID";

// A patch that changes the product key's folder and the packages' values, makes a key and a service, and registers
// the product's control again, run after the registry writes (a program named as the service controller is).
void Patch(const std::string& extraManifest) {
    RunTest::Package(".\\patch\\5.4.1.0.zip", {{"notes.txt", "patched"}},
                     "reg1=HKEY_LOCAL_MACHINE||" + ProductKey +
                         "||Directory||D:\\Elsewhere\\||REG_SZ\r\n"
                         "reg2=HKEY_LOCAL_MACHINE||Software\\Plant||Level||8||REG_DWORD\r\n"
                         "reg3=HKEY_LOCAL_MACHINE||Software\\Patch\\Sub||On||1||REG_DWORD\r\n"
                         "service1=PatchSvc||executable\\patch.exe||1\r\nocx=bin\\bad.ocx\r\n" +
                         extraManifest);
}

// The system's registration program, which the run starts for the control that refuses to register itself after
// it made its services.
void RegistrationEndsTheInstaller(RunTest&) {
    RunTest::Executable("C:\\Windows\\system32\\regsvr32.exe", kKillsTheInstaller);
}

// What the record the ended installer left is made after the end.
enum class RecordForm {
    Ours,   // it stays as it is
    Older,  // an installer that kept no way back of the registry writes it made
    // Ours, ended between the line of a further write of a value and the write: the value holds the run's earlier
    // write.
    EndedBeforeAWrite,
    // Ours, ended between the line of a further service and its making (kFurtherService).
    EndedBeforeAService,
};

constexpr const char* kFurtherService = "PatchSvc2";

void RewriteRecordAs(RecordForm form) {
    RewriteLeftRecord([form](JournalRecord& record) {
        ASSERT_FALSE(record.registry.empty()) << "the run kept the way back of its registry writes";
        if (form == RecordForm::EndedBeforeAWrite) {
            const auto written =
                std::find_if(record.registry.rbegin(), record.registry.rend(),
                             [](const RegistryEntry& entry) { return entry.kind == RegistryKind::Written; });
            ASSERT_NE(written, record.registry.rend());
            RegistryEntry further = *written;
            further.wrote.data.push_back('+');
            record.registry.push_back(further);
        }
        if (form == RecordForm::EndedBeforeAService)
            record.registry.push_back({RegistryKind::Service,
                                       zv::win::RootKey::LocalMachine,
                                       kFurtherService,
                                       {},
                                       std::nullopt,
                                       {},
                                       ServiceSettings{kFurtherService, "D:\\P\\executable\\patch2.exe",
                                                       zv::win::kServiceDemandStart, false}});
        if (form == RecordForm::Older) record.registry.clear();
    });
}

// The base package, whose program runs after the install's registry writes, ends the installer.
void ProgramEndsTheInstaller(RunTest& test) { test.BasePackage(kKillsTheInstaller); }

// A patch whose program named as the service controller, which runs after the upgrade's registry writes, ends the
// installer.
void PatchProgramEndsTheInstaller(RunTest&) {
    Patch("exefile1=bin\\ServiceControl.exe\r\n");
    RunTest::Executable("D:\\P\\bin\\ServiceControl.exe", kKillsTheInstaller);
}

// A patch after whose services the registration of the control ends the installer.
void PatchRegistrationEndsTheInstaller(RunTest& test) {
    Patch("");
    RegistrationEndsTheInstaller(test);
}

// Values and services of the run's that another program or the user changes between the end and the next start:
// `expected` takes what the next start leaves, `named` what the log names as left to them.
using Meanwhile = void (*)(State& expected, std::vector<std::string>& named);

// A value another writer sets: it stays, and so does every level of its key.
void SetTheirs(State& expected, zv::win::RootKey root, const std::string& key, const char* name,
               const std::string& data) {
    ASSERT_EQ(zv::win::RegSetValue(root, key, name, zv::win::kRegSz, data.data(), data.size()), zv::win::kErrorSuccess);
    expected[RunTest::ValueName(root, key, name)] = RunTest::Stored(zv::win::kRegSz, data);
    for (size_t cut = key.find('\\');; cut = key.find('\\', cut + 1)) {
        expected[RunTest::KeyName(root, key.substr(0, cut))] = "<key>";
        if (cut == std::string::npos) break;
    }
}

// Another product writes the level the install wrote, in a key the install made: its value stays, and so does the key.
void AnotherProductWritesTheLevel(State& expected, std::vector<std::string>& named) {
    SetTheirs(expected, zv::win::RootKey::LocalMachine, "Software\\Plant", "Level", std::string("9", 2));
    named.push_back(std::string(kTextRollbackNotRestored) + "Software\\Plant\\Level");
}

// The administrator sets the product's folder by hand after the upgrade changed it: it stays as they set it.
const std::string kFolderSetByHand("D:\\Fixed\\", 10);

void TheAdministratorSetsTheFolder(State& expected, std::vector<std::string>& named) {
    SetTheirs(expected, zv::win::RootKey::LocalMachine, ProductKey, "Directory", kFolderSetByHand);
    named.push_back(std::string(kTextRollbackNotRestored) + ProductKey + "\\Directory");
}

// The user deletes the level that stood before the upgrade changed it, and a value the upgrade made: both stay
// deleted; the key the upgrade made goes, as it holds nothing.
void TheUserDeletesTheLevelAndANewValue(State& expected, std::vector<std::string>& named) {
    ASSERT_EQ(zv::win::RegDeleteValue(zv::win::RootKey::LocalMachine, "Software\\Plant", "Level"),
              zv::win::kErrorSuccess);
    ASSERT_EQ(zv::win::RegDeleteValue(zv::win::RootKey::LocalMachine, "Software\\Patch\\Sub", "On"),
              zv::win::kErrorSuccess);
    expected.erase(RunTest::ValueName(zv::win::RootKey::LocalMachine, "Software\\Plant", "Level"));
    named.push_back(std::string(kTextRollbackNotRestored) + "Software\\Plant\\Level");
}

// Another program makes a service of its own under a name of the run's: it stays, as it was made.
void TheirService(State& expected, std::vector<std::string>& named, const std::string& name) {
    if (zv::win::QueryService(name)) {
        zv::win::StopService(name);
        ASSERT_EQ(zv::win::DeleteService(name), zv::win::kErrorSuccess);
    }
    ASSERT_EQ(zv::win::CreateService(name, name, "C:\\Other\\service.exe", zv::win::kServiceAutoStart),
              zv::win::kErrorSuccess);
    const std::string key =
        RunTest::KeyName(zv::win::RootKey::LocalMachine, "System\\CurrentControlSet\\Services\\" + name);
    for (const auto& [entry, what] : RunTest::RegistryAndServices())
        if (entry == key || entry.starts_with(key + " : ")) expected[entry] = what;
    named.push_back(std::string(kTextRollbackNotRemoved) + name);
}

// In place of the service the upgrade made.
void AnotherProgramReplacesTheService(State& expected, std::vector<std::string>& named) {
    TheirService(expected, named, "PatchSvc");
}

// Under the name of the service the upgrade was about to make.
void AnotherProgramMakesTheFurtherService(State& expected, std::vector<std::string>& named) {
    TheirService(expected, named, kFurtherService);
}

struct KilledRun {
    const char* name;
    int mode;                               // the run ended: an install of the product, or an upgrade of it installed
    std::function<void(RunTest&)> arrange;  // the patch and the program that ends the installer
    const char* madeService;  // a service the run made before it was ended; none where it was ended before
    RecordForm form;          // the form the record is given after the end
    // A key the run made, where another program writes a value of its own between the end and the next start: the
    // value stays, and so does the key; none where no other program writes.
    const char* theirs;
    Meanwhile meanwhile = nullptr;  // what else changes the run's values between the end and the next start
};

const KilledRun kKilledRuns[] = {
    {"AnInstallAfterItsRegistryWrites", kModeInstall, ProgramEndsTheInstaller, nullptr, RecordForm::Ours, nullptr},
    {"AnInstallAfterItsServices", kModeInstall, RegistrationEndsTheInstaller, "PlantDb", RecordForm::Ours, nullptr},
    {"AnUpgradeAfterItsRegistryWrites", kModeUpgrade, PatchProgramEndsTheInstaller, nullptr, RecordForm::Ours, nullptr},
    {"AnUpgradeAfterItsServices", kModeUpgrade, PatchRegistrationEndsTheInstaller, "PatchSvc", RecordForm::Ours,
     nullptr},
    {"AnUpgradeWhoseKeyGotAValueOfAnotherProgram", kModeUpgrade, PatchRegistrationEndsTheInstaller, "PatchSvc",
     RecordForm::Ours, "Software\\Patch"},
    {"AnInstallWhoseValueAnotherProductWrote", kModeInstall, ProgramEndsTheInstaller, nullptr, RecordForm::Ours,
     nullptr, AnotherProductWritesTheLevel},
    {"AnUpgradeWhoseFolderTheAdministratorSet", kModeUpgrade, PatchProgramEndsTheInstaller, nullptr, RecordForm::Ours,
     nullptr, TheAdministratorSetsTheFolder},
    {"AnUpgradeWhoseValuesTheUserDeleted", kModeUpgrade, PatchProgramEndsTheInstaller, nullptr, RecordForm::Ours,
     nullptr, TheUserDeletesTheLevelAndANewValue},
    // The record of an older installer names no registry writes: its files go back, the registry stays as it is.
    {"AnInstallWithTheRecordOfAnOlderInstaller", kModeInstall, RegistrationEndsTheInstaller, "PlantDb",
     RecordForm::Older, nullptr},
    {"AnUpgradeEndedBeforeAWrite", kModeUpgrade, PatchRegistrationEndsTheInstaller, "PatchSvc",
     RecordForm::EndedBeforeAWrite, nullptr},
    {"AnUpgradeWhoseServiceAnotherProgramReplaced", kModeUpgrade, PatchRegistrationEndsTheInstaller, "PatchSvc",
     RecordForm::Ours, nullptr, AnotherProgramReplacesTheService},
    {"AnUpgradeEndedBeforeAServiceAnotherProgramMade", kModeUpgrade, PatchRegistrationEndsTheInstaller, "PatchSvc",
     RecordForm::EndedBeforeAService, nullptr, AnotherProgramMakesTheFurtherService},
};

void PrintTo(const KilledRun& c, std::ostream* out) { *out << c.name; }

class KilledRegistryRunTest : public RunTest, public ::testing::WithParamInterface<KilledRun> {};

TEST_P(KilledRegistryRunTest, TheNextStartPutsTheRegistryAndTheServicesBack) {
    const KilledRun& c = GetParam();
    ProductPackages();
    if (c.mode == kModeUpgrade) {
        PlanProduct();
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 1u);
        ASSERT_EQ(InstallFailed, 0);
    }
    // Before an install, the service controller of an earlier installation, running; every run deletes it as it
    // begins.
    if (c.mode == kModeInstall) {
        ASSERT_EQ(zv::win::CreateService("ServiceControl", "ServiceControl", "D:\\Old\\Executable\\ServiceControl.exe",
                                         zv::win::kServiceAutoStart),
                  zv::win::kErrorSuccess);
        ASSERT_EQ(zv::win::StartService("ServiceControl"), zv::win::kErrorSuccess);
    }
    // The uninstall entry that an earlier installer left, which every run takes away as it begins.
    const std::string uninstaller("D:\\Old\\uninstall.exe", 21);
    ASSERT_EQ(zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, std::string(kUninstallKey) + "\\Empty"),
              zv::win::kErrorSuccess);
    ASSERT_EQ(zv::win::RegSetValue(zv::win::RootKey::LocalMachine, kUninstallKey, "UninstallString", zv::win::kRegSz,
                                   uninstaller.data(), uninstaller.size()),
              zv::win::kErrorSuccess);
    const State before = RegistryAndServices();
    const auto folder = Snapshot("D:\\P");
    c.arrange(*this);
    if (c.mode == kModeUpgrade)
        PlanUpgrade({"5.4.1.0"});
    else
        PlanProduct();

    const ChildEnd end = RunInChild([&] {
        RunAsTheWizard(c.mode);
        return 0;
    });
    ASSERT_FALSE(end.ended || end.code == 0) << "the installer was ended by its program";
    const State left = RegistryAndServices();
    ASSERT_NE(left, before) << "the run wrote the registry";
    if (c.madeService) {
        ASSERT_TRUE(zv::win::QueryService(c.madeService));
    }
    ASSERT_TRUE(Exists(RunJournal::RecordPath("D:\\P\\")));
    if (c.form != RecordForm::Ours) RewriteRecordAs(c.form);
    State expected = c.form == RecordForm::Older ? left : before;
    std::vector<std::string> named;
    if (c.theirs) SetTheirs(expected, zv::win::RootKey::LocalMachine, c.theirs, "Theirs", std::string("t", 2));
    if (c.meanwhile) c.meanwhile(expected, named);

    // The next start of the installer, as it begins a run on the folder.
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    journal.Finish();
    EXPECT_EQ(RegistryAndServices(), expected);
    if (c.theirs) {
        EXPECT_EQ(RegBytes(zv::win::RootKey::LocalMachine, c.theirs, "Theirs"), std::string("t", 2));
        EXPECT_FALSE(zv::win::RegKeyExists(zv::win::RootKey::LocalMachine, std::string(c.theirs) + "\\Sub"));
        EXPECT_NE(LogBytes().find(ErrorLine(std::string(kTextRollbackNotRemoved) + c.theirs)), std::string::npos);
    }
    for (const auto& left : named) EXPECT_NE(LogBytes().find(ErrorLine(left)), std::string::npos) << left;
    EXPECT_FALSE(Exists(RunJournal::RecordPath("D:\\P\\")));
    if (c.mode == kModeInstall) {
        EXPECT_EQ(Snapshot("D:\\P"), folder);
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, KilledRegistryRunTest, ::testing::ValuesIn(kKilledRuns),
                         [](const auto& info) { return std::string(info.param.name); });

// Another program's service under the name of the product's service controller, running under an account of its own
// with its description, with and without a key of its program's settings: a first install deletes it as it begins,
// and a failed install, or one ended before or after it made its own, leaves it whole and running as it was.
struct OthersController {
    const char* name;
    bool parameters;                        // the service keeps a key of its program's settings
    std::function<void(RunTest&)> arrange;  // nothing for a failed install; else what ends the installer
};

const OthersController kOthersControllers[] = {
    {"FailedWithoutSettingsKey", false, nullptr},
    {"FailedWithSettingsKey", true, nullptr},
    {"EndedBeforeItsOwnWithoutSettingsKey", false, ProgramEndsTheInstaller},
    {"EndedBeforeItsOwnWithSettingsKey", true, ProgramEndsTheInstaller},
    {"EndedAfterItsOwnWithSettingsKey", true, RegistrationEndsTheInstaller},
};

void PrintTo(const OthersController& c, std::ostream* out) { *out << c.name; }

class OthersControllerTest : public RunTest, public ::testing::WithParamInterface<OthersController> {};

TEST_P(OthersControllerTest, ComesBackWholeAndRunning) {
    const OthersController& c = GetParam();
    const std::string name = "ServiceControl", key = zv::win::ServiceKey(name), settings = key + "\\Parameters";
    const std::string account = "NT AUTHORITY\\LocalService", description = "Watches the other program";
    constexpr auto kLM = zv::win::RootKey::LocalMachine;
    ASSERT_EQ(zv::win::CreateService(name, name, "C:\\Other\\control.exe", zv::win::kServiceDemandStart),
              zv::win::kErrorSuccess);
    ASSERT_EQ(zv::win::RegSetValue(kLM, key, "ObjectName", zv::win::kRegSz, account.c_str(), account.size() + 1),
              zv::win::kErrorSuccess);
    ASSERT_EQ(
        zv::win::RegSetValue(kLM, key, "Description", zv::win::kRegSz, description.c_str(), description.size() + 1),
        zv::win::kErrorSuccess);
    if (c.parameters) {
        ASSERT_EQ(zv::win::RegCreateKey(kLM, settings), zv::win::kErrorSuccess);
        ASSERT_EQ(zv::win::RegSetValue(kLM, settings, "Port", zv::win::kRegDword, "\x10\x27\0\0", 4),
                  zv::win::kErrorSuccess);
    }
    ASSERT_EQ(zv::win::StartService(name), zv::win::kErrorSuccess);
    ProductPackages();
    const State before = RegistryAndServices();
    if (c.arrange)
        c.arrange(*this);
    else
        DamageFirstEntry(".\\package\\viewer-5.4.0.zip");
    PlanProduct();

    if (c.arrange) {
        const ChildEnd end = RunInChild([&] {
            RunAsTheWizard(kModeInstall);
            return 0;
        });
        ASSERT_FALSE(end.ended || end.code == 0) << "the installer was ended by its program";
        ASSERT_FALSE(zv::win::QueryService(name) && zv::win::QueryService(name)->imagePath == "C:\\Other\\control.exe")
            << "the run deleted it";
        RunJournal& journal = RunJournal::Instance();
        ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
        journal.Finish();
    } else {
        ASSERT_EQ(RunAsTheWizard(kModeInstall).size(), 2u) << "the run failed and was rolled back";
        EXPECT_TRUE(RollbackComplete);
    }
    EXPECT_EQ(Differences(before, RegistryAndServices()), "");
    const auto service = zv::win::QueryService(name);
    ASSERT_TRUE(service);
    EXPECT_TRUE(service->running);
    EXPECT_EQ(service->account, account);
    EXPECT_EQ(service->description, description);
}

INSTANTIATE_TEST_SUITE_P(Ends, OthersControllerTest, ::testing::ValuesIn(kOthersControllers),
                         [](const auto& info) { return std::string(info.param.name); });

// The way back of registry writes whose keys, names and bytes hold any byte, line ends and blanks among them, reads
// back as it was written; a record cut anywhere reads up to its last whole line.
TEST(RegistryRecordTest, KeysNamesAndBytesOfAnyByteReadBackAndACutRecordEndsAtItsLastWholeLine) {
    constexpr char kOdd[] = "a\n b\0\x7f\xff\\ 12 x\n";
    const std::string odd(kOdd, sizeof kOdd - 1);
    JournalRecord record{"D:\\P\\", "Software\\Product"};
    record.registry = {
        {RegistryKind::Key, zv::win::RootKey::CurrentUser, "Software\\" + odd, {}, std::nullopt},
        {RegistryKind::Value, zv::win::RootKey::LocalMachine, odd, odd, StoredValue{zv::win::kRegBinary, {0, 10, 32}}},
        {RegistryKind::Value, zv::win::RootKey::CurrentConfig, "K", "", StoredValue{zv::win::kRegSz, {}}},
        {RegistryKind::Value, zv::win::RootKey::Users, odd, "\n", std::nullopt},
        {RegistryKind::Written, zv::win::RootKey::Users, odd, "\n", std::nullopt,
         StoredValue{zv::win::kRegSz, {0, 10}}},
        {RegistryKind::Written, zv::win::RootKey::LocalMachine, "K", odd, std::nullopt, StoredValue{7, {}}},
        {RegistryKind::Service, zv::win::RootKey::LocalMachine, odd, {}, std::nullopt},
        {RegistryKind::Service,
         zv::win::RootKey::LocalMachine,
         odd,
         {},
         std::nullopt,
         {},
         ServiceSettings{odd, odd + "x", 3, false}},
        {RegistryKind::RemovedService,
         zv::win::RootKey::LocalMachine,
         "S",
         {},
         std::nullopt,
         {},
         ServiceSettings{"", odd, 2, true}},
        {RegistryKind::RemovedKey, zv::win::RootKey::LocalMachine, odd, {}, std::nullopt},
        {RegistryKind::Removed, zv::win::RootKey::LocalMachine, odd, odd, StoredValue{zv::win::kRegSz, {0, 10}}},
    };
    const std::string text = RecordText(record);
    const std::string header = RecordHeader(record.installDir, record.productKey);
    for (size_t cut = header.size(); cut <= text.size(); ++cut) {
        RecordReader reader;
        ASSERT_TRUE(reader.Feed(text.substr(0, cut))) << cut;
        const auto read = reader.Finish();
        ASSERT_TRUE(read) << cut;
        // The entries whose lines stand whole before the cut.
        size_t whole = 0, end = header.size();
        while (whole < record.registry.size() && end + RegistryLine(record.registry[whole]).size() <= cut)
            end += RegistryLine(record.registry[whole++]).size();
        EXPECT_EQ(read->registry, std::vector<RegistryEntry>(record.registry.begin(), record.registry.begin() + whole))
            << cut;
    }
    RecordReader bad;
    EXPECT_FALSE(bad.Feed(header + "R 9 1 1 K 1 N 1 x\n")) << "a root the registry does not have";
}

}  // namespace
