// The wizard's hold on an install folder: what its path page made for the log goes again when the wizard leaves the
// folder, but only while the log holds the page's lines alone; a run's lines, a refused run's reason among them, stay.
#include "quillset/install_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "installer_fixture.h"
#include "quillset/install_log.h"
#include "quillset/run_journal.h"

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
        ASSERT_TRUE(hold.Take(folder, true, refusal)) << refusal;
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

}  // namespace
