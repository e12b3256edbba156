// The wizard's hold on an install folder: what its path page made for the log goes again when the wizard leaves the
// folder, but only while no run began there, the page's lines held back; a run's lines, a refused run's reason and the
// page's lines before it among them, stay.
// A store that cannot be written is refused in words of its own.
#include "quillset/install_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "child_run.h"
#include "installer_fixture.h"
#include "quillset/install_log.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "zv/win/path.h"

namespace {

namespace fs = std::filesystem;
using zv::win::testing::TempRoot;

using InstallFolderHoldTest = InstallerTest;

TEST_F(InstallFolderHoldTest, LeaveTakesAwayOnlyALogOfThePagesOwnLines) {
    struct Case {
        const char* name;
        bool run;  // a run starts after the page, when another user may write the folder already
    };
    for (const Case& c : {Case{"NoRun", false}, Case{"ARunRefusedAtItsStart", true}}) {
        const std::string folder = std::string("D:\\") + c.name + "\\";
        InstallFolderHold hold;
        std::string refusal;
        ASSERT_TRUE(hold.Take(folder, refusal)) << refusal;
        WriteLogLine(kLogInfo, "the page's line");
        std::string reason;
        if (c.run) {
            fs::permissions(TempRoot::Linux(folder), fs::perms::others_write, fs::perm_options::add);
            EXPECT_EQ(RunJournal::Instance().Start(folder), RunJournal::Started::Refused) << c.name;
            reason = std::string(kTextInstallFolderNotPrivate) + folder.substr(0, folder.size() - 1) + " (" +
                     std::string(kWhyOthersMayWriteIt) + ")";
            EXPECT_EQ(RunJournal::Instance().Refusal(), reason) << c.name;
        }
        hold.Leave();
        InstallLog.Close();
        EXPECT_EQ(TempRoot::Exists(folder + "installlog.txt"), c.run) << c.name;
        if (c.run) {
            EXPECT_EQ(TempRoot::Read(folder + "installlog.txt"),
                      FormatLogLine(kLogInfo, "the page's line") + ErrorLine(reason))
                << c.name;
        }
    }
}

// The installer's store, or the lock named after the install folder beside it, cannot be made where the installer's
// folder of the program data is its user's but read-only: the path page says so in words of its own, not that other
// users can change it.
TEST_F(InstallFolderHoldTest, AStoreThatCannotBeWrittenIsRefusedInItsOwnWords) {
    const std::string home = TempRoot::Linux("C:\\ProgramData\\Quillset");
    const std::string store = fs::path(TempRoot::Linux(RunJournal::RecordPath("D:\\P\\"))).parent_path();
    fs::create_directories(home);
    for (const std::string& level :
         {root_.path(), TempRoot::Linux("C:\\"), TempRoot::Linux("C:\\ProgramData"), TempRoot::Linux("D:\\")})
        fs::permissions(level, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add);
    const struct {
        const char* name;
        bool storeStands;  // else the store's own folder cannot be made; with it, the lock beside it
        std::string refused;
    } cases[] = {
        {"TheStore", false, zv::win::ToWindowsPath(store)},
        {"TheLock", true, "C:\\ProgramData\\Quillset\\folder."},
    };
    for (const auto& c : cases) {
        fs::remove_all(store);
        if (c.storeStands) {
            fs::create_directory(store);
            ASSERT_EQ(chown(store.c_str(), kAnotherUser, kAnotherUser), 0);
            fs::permissions(store, fs::perms::owner_all);
        }
        ASSERT_EQ(chown(home.c_str(), kAnotherUser, kAnotherUser), 0);
        fs::permissions(home, fs::perms::owner_read | fs::perms::owner_exec);
        const std::string expected = std::string(kTextStoreNotWritable) + c.refused;
        EXPECT_TRUE(RunAsAnotherUser([&] {
            InstallFolderHold hold;
            std::string refusal;
            const bool refused = !hold.Take("D:\\P\\", refusal) && refusal.starts_with(expected);
            if (!refused) std::fprintf(stderr, "%s: %s\n", c.name, refusal.c_str());
            return refused;
        })) << c.name;
    }
}

}  // namespace
