// An install or uninstall that may not begin, because another installer works on the install folder (however it
// writes its path), another user could change the installer's store for it or the folder itself, changes nothing that
// a later run needs and tells why: an install's path page refuses the folder at once with the run's reason, and with
// why a level of the store does not pass; an uninstall's completion page gives it, never that the run was done or that
// a rollback failed. The product's uninstall entry stays, Finish neither removes the uninstaller nor starts anything,
// and the folder's install log gets at most the reason, none where another installer holds the folder or another user
// could change it.
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "child_run.h"
#include "installed_product.h"
#include "quillset/run_journal.h"
#include "wizard_fixture.h"
#include "wizard_texts.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"

namespace {

namespace fs = std::filesystem;
using zv::win::testing::TempRoot;

constexpr const char* kProductFolder = "D:\\Prod\\";

enum class Cause {
    AnotherInstaller,
    AnotherInstallerThroughAnotherDrive,
    StoreOthersCanChange,
    StoreIsALink,
    FolderOthersMayWrite
};

struct Refusal {
    const char* name;
    int mode;
    Cause cause;
    bool logged;  // the folder's log gets the reason
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.name; }

class RefusedRun : public WizardTest, public ::testing::WithParamInterface<Refusal> {
protected:
    // The product installed in its folder, with its uninstaller and uninstall entry.
    static void InstalledProduct() {
        RegisterProduct(kProductFolder, "version=\"5.4.0\" bit=\"64\"");
        TempRoot::Write(std::string(kProductFolder) + "uninstall.exe", "the uninstaller");
        TempRoot::Write(std::string(kProductFolder) + "executable\\app.exe", "app");
        TempRoot::Write(std::string(kProductFolder) + "installlog.txt", "the last run's lines\r\n");
        const std::string uninstaller = std::string(kProductFolder) + "uninstall.exe";
        zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, kUninstallKey);
        zv::win::RegSetValue(zv::win::RootKey::LocalMachine, kUninstallKey, "UninstallString", zv::win::kRegSz,
                             uninstaller.c_str(), uninstaller.size() + 1);
    }
    static bool HasUninstallEntry() {
        std::string value;
        return CInstallHelper::Instance()->ReadRegValue(kUninstallKey, "UninstallString", value) == 0;
    }
};

TEST_P(RefusedRun, ChangesNothingALaterRunNeedsAndSaysWhy) {
    const Refusal& refusal = GetParam();
    InstalledProduct();
    if (refusal.mode == kModeInstall)
        AddPackage("package", "base-5.4.0.zip", "server=服务端\\数据库||数据库服务||2\r\n");
    else  // the product's own uninstaller
        zv::win::SetProgramPathForTesting(std::string(kProductFolder) + "uninstall.exe");
    std::optional<HeldRun> other;
    std::string reason;
    const fs::path store = fs::path(TempRoot::Linux(RunJournal::RecordPath(kProductFolder))).parent_path();
    // The path page says why the store does not pass; the run's line names the level alone.
    const auto storeReason = [&](std::string_view why) {
        return std::string(kTextStoreNotPrivate) + zv::win::ToWindowsPath(store.string()) +
               (refusal.mode == kModeInstall ? " (" + std::string(why) + ")" : "");
    };
    if (refusal.cause == Cause::AnotherInstaller) {
        other.emplace(kProductFolder);
        ASSERT_TRUE(other->Stopped());
        reason = std::string(kTextFolderInUse) + kProductFolder;
    } else if (refusal.cause == Cause::AnotherInstallerThroughAnotherDrive) {
        // E: stands for the folder of D:, and the other installer writes the product's folder through it.
        fs::create_directory_symlink(root_.path() + "/d", root_.path() + "/e");
        other.emplace("E:\\Prod\\");
        ASSERT_TRUE(other->Stopped());
        reason = std::string(kTextFolderInUse) + kProductFolder;
    } else if (refusal.cause == Cause::StoreOthersCanChange) {
        fs::create_directories(store);
        fs::permissions(store, fs::perms::owner_all | fs::perms::group_all);
        reason = storeReason(kWhyOthersMayWriteIt);
    } else if (refusal.cause == Cause::StoreIsALink) {
        fs::create_directories(TempRoot::Linux("C:\\elsewhere"));
        fs::create_directories(store.parent_path());
        fs::create_directory_symlink(TempRoot::Linux("C:\\elsewhere"), store);
        reason = storeReason(kWhyLink);
    } else {
        fs::permissions(TempRoot::Linux(kProductFolder), fs::perms::others_write, fs::perm_options::add);
        reason = std::string(kTextInstallFolderNotPrivate) + "D:\\Prod (" + std::string(kWhyOthersMayWriteIt) + ")";
    }

    Start();
    ASSERT_EQ(InstallMode, refusal.mode);
    if (refusal.mode == kModeInstall) {
        Press(zv::ui::ID_WIZNEXT);
        ASSERT_EQ(Page(), kPagePath);
        Press(zv::ui::ID_WIZNEXT);
        EXPECT_EQ(Page(), kPagePath);
        ASSERT_EQ(dialogs_.shownBoxes.size(), 1u);
        EXPECT_EQ(dialogs_.shownBoxes[0].text, reason);
        Press(zv::ui::ID_CANCEL);
    } else {
        // Next goes to the progress page at once in an uninstall.
        for (int presses = 0; Page() != kPageProgress && presses < kPageProgress; ++presses) Press(zv::ui::ID_WIZNEXT);
        ASSERT_EQ(Page(), kPageProgress);
        ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
        EXPECT_EQ(InstallDir, kProductFolder);
        app_->Sheet().Pump();
        EXPECT_EQ(Text(kPageComplete, IDC_RESULT), reason);
        Press(zv::ui::ID_WIZFINISH);
    }
    EXPECT_TRUE(app_->Sheet().IsEnded());
    app_.reset();
    InstallLog.Close();

    EXPECT_TRUE(HasUninstallEntry());
    EXPECT_FALSE(TempRoot::Exists(std::string(kProductFolder) + "uninstall.exe.bat")) << "the uninstaller stays";
    EXPECT_EQ(TempRoot::Read(std::string(kProductFolder) + "uninstall.exe"), "the uninstaller");
    EXPECT_EQ(TempRoot::Read(std::string(kProductFolder) + "executable\\app.exe"), "app");
    EXPECT_EQ(TempRoot::Read(std::string(kProductFolder) + "installlog.txt"),
              "the last run's lines\r\n" + (refusal.logged ? ErrorLine(reason) : ""));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedRun,
    ::testing::Values(
        Refusal{"AnInstallWhileAnotherInstallerWorks", kModeInstall, Cause::AnotherInstaller, false},
        Refusal{"AnInstallWhileAnotherInstallerWorksThroughAnotherDrive", kModeInstall,
                Cause::AnotherInstallerThroughAnotherDrive, false},
        Refusal{"AnInstallWhoseStoreOthersCanChange", kModeInstall, Cause::StoreOthersCanChange, false},
        Refusal{"AnInstallWhoseStoreIsALink", kModeInstall, Cause::StoreIsALink, false},
        Refusal{"AnInstallWhereOthersMayWriteTheFolder", kModeInstall, Cause::FolderOthersMayWrite, false},
        Refusal{"AnUninstallWhileAnotherInstallerWorks", kModeUninstall, Cause::AnotherInstaller, false},
        Refusal{"AnUninstallWhileAnotherInstallerWorksThroughAnotherDrive", kModeUninstall,
                Cause::AnotherInstallerThroughAnotherDrive, false},
        Refusal{"AnUninstallWhoseStoreOthersCanChange", kModeUninstall, Cause::StoreOthersCanChange, true},
        Refusal{"AnUninstallWhereOthersMayWriteTheFolder", kModeUninstall, Cause::FolderOthersMayWrite, false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
