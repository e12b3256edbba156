/*
 * Tests the wizard's last page: the result it shows, the files it lists and what Finish starts.
 * Most tests set the globals that a run would leave behind, open the page directly through
 * ShowCompletion and read its controls. The last test performs real runs in child processes,
 * because they end the installer midway. Where a test loops over cases, app_ is reset after each,
 * so that the next one builds its page from fresh globals.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>

#include "child_run.h"
#include "quillset/run_journal.h"
#include "quillset/string_table.h"
#include "run_fixture.h"
#include "testsupport/WaitUntil.h"
#include "wizard_fixture.h"
#include "wizard_texts.h"
#include "zv/win/codepage.h"

namespace {

using zv::win::testing::TempRoot;

// Opens the completion page without a run, so a test must set the result globals before it calls
// ShowCompletion.
class CompletePage : public WizardTest {
protected:
    void ShowCompletion() {
        Start();
        app_->Sheet().SetActivePage(kPageComplete);
        app_->Sheet().Pump();
    }
    // A program of the test: a shell script that leaves a marker file when it runs.
    static void WriteProgram(const std::string& path, const std::string& marker) {
        TempRoot::Write(path, "#!/bin/sh\ntouch '" + TempRoot::Linux(marker) + "'\n");
        // The script is started as a program, so it needs the execute permission.
        chmod(TempRoot::Linux(path).c_str(), 0755);
    }
};

TEST_F(CompletePage, TellsHowTheRunEnded) {
    struct Case {
        int savedMode;
        bool scriptsOk;
        int failed;
        bool rolledBackWhole;
        const char* failedFiles;
        std::string result;
        const char* finishCaption;
    };
    // The install log, where the run names each script that failed.
    const std::string scriptsFailed = "升级脚本执行失败, 请查看日志文件: D:\\P\\installlog.txt";
    // An InstallFailed of 0 is a success and -1 a failure, for which RollbackComplete selects
    // between the two rollback texts. The first two cases differ only in the list of failed files,
    // which changes the Finish caption.
    const Case cases[] = {
        {kModeInstall, true, 0, true, "", std::string(IDS_INSTALL_DONE), "完成"},
        {kModeInstall, true, 0, true, "a.dll b.dll ", std::string(IDS_INSTALL_DONE), "关闭"},
        {kModeUpgrade, false, 0, true, "", scriptsFailed, "完成"},
        {kModeInstall, true, -1, true, "", std::string(IDS_ROLLED_BACK), "完成"},
        {kModeInstall, true, -1, false, "", "安装失败,回退失败", "完成"},
        // A failed upgrade is taken back whatever its scripts did, and says so.
        {kModeUpgrade, true, -1, true, "", "升级失败,回退完成,产品未作改动", "完成"},
        {kModeUpgrade, false, -1, true, "", "升级失败,回退完成,产品未作改动", "完成"},
        {kModeUpgrade, true, -1, false, "", "升级失败,回退失败", "完成"},
        {kModeUninstall, true, 0, true, "", std::string(IDS_UNINSTALL_DONE), "完成"},
    };
    for (const auto& c : cases) {
        InstallDir = "D:\\P\\";
        SavedInstallMode = c.savedMode;
        // The page has to put the saved mode back, which the first check below confirms.
        InstallMode = kModeUninstall;  // as after a rollback
        UpgradeScriptsOk = c.scriptsOk;
        InstallFailed = c.failed;
        RollbackComplete = c.rolledBackWhole;
        FailedCopyList = c.failedFiles;
        FailedPackageList.clear();
        FailedScriptList.clear();
        dialogs_.shownBoxes.clear();
        ShowCompletion();
        EXPECT_EQ(InstallMode, c.savedMode);
        EXPECT_EQ(Text(kPageComplete, IDC_RESULT), c.result);
        EXPECT_EQ(Button(zv::ui::ID_WIZFINISH), c.finishCaption) << c.result;
        EXPECT_EQ(Button(zv::ui::ID_WIZBACK).find("(off)") != std::string::npos, true);
        const zv::ui::Control* files = app_->m_completePage.GetDlgItem(IDC_FAILED_FILES);
        EXPECT_EQ(files->visible, *c.failedFiles != 0);
        if (*c.failedFiles) {
            EXPECT_EQ(files->text, std::string(IDS_COPY_FAILED_HEAD) + c.failedFiles);
        }
        // Failed scripts get a message box only when the run itself succeeded; after a rollback
        // the result text alone tells the outcome, even with scriptsOk false.
        const bool scriptsMessage = !c.scriptsOk && c.failed == 0;
        EXPECT_EQ(dialogs_.shownBoxes.size(), scriptsMessage ? 1u : 0u);
        if (scriptsMessage) {
            EXPECT_EQ(dialogs_.shownBoxes[0].text, scriptsFailed);
        }
        app_.reset();
    }
}

// The packages and patches that could not be unpacked are named under the files that could not be copied, and the
// upgrade scripts that failed under them.
TEST_F(CompletePage, NamesThePackagesThatCouldNotBeUnpacked) {
    // Each list ends with a blank, which stays in the shown text. A list that is empty adds
    // neither a heading nor a line break, so "\r\n" appears only between two parts, as after
    // "a.dll " in the second case.
    const struct {
        const char* failedFiles;
        const char* failedPackages;
        const char* failedScripts;
        std::string shown;
    } cases[] = {
        {"", "5.4.2.0.zip 5.4.3.0.zip ", "", "解压以下文件失败:5.4.2.0.zip 5.4.3.0.zip "},
        {"a.dll ", "5.4.2.0.zip 5.4.3.0.zip ", "",
         "复制以下文件失败:a.dll \r\n解压以下文件失败:5.4.2.0.zip 5.4.3.0.zip "},
        {"", "", "5.4.1.0.zip\\upgrade.py ", "执行以下升级脚本失败:5.4.1.0.zip\\upgrade.py "},
        {"", "Python3.zip ", "5.4.1.0.zip\\upgrade.py ",
         "解压以下文件失败:Python3.zip \r\n执行以下升级脚本失败:5.4.1.0.zip\\upgrade.py "},
    };
    for (const auto& c : cases) {
        SavedInstallMode = kModeUpgrade;
        InstallFailed = -1;
        RollbackComplete = true;
        FailedCopyList = c.failedFiles;
        FailedPackageList = c.failedPackages;
        FailedScriptList = c.failedScripts;
        ShowCompletion();
        EXPECT_EQ(Text(kPageComplete, IDC_RESULT), "升级失败,回退完成,产品未作改动");
        const zv::ui::Control* files = app_->m_completePage.GetDlgItem(IDC_FAILED_FILES);
        EXPECT_TRUE(files->visible);
        EXPECT_EQ(files->text, c.shown);
        app_.reset();
    }
}

TEST_F(CompletePage, FinishAfterANewInstallRestartsTheInstallerAndRunsTheStartScripts) {
    InstallDir = "D:\\P\\";
    zv::win::CreateDirectory(".\\patch");
    WriteProgram(".\\quillset.exe", "D:\\P\\restarted");
    // Stands in the product's folder, where Finish looks for the start script; its marker proves
    // that it ran.
    WriteProgram("D:\\P\\mysql57\\bin\\mysql_start.bat", "D:\\P\\mysql started");
    ShowCompletion();
    Press(zv::ui::ID_WIZFINISH);
    EXPECT_TRUE(app_->Sheet().IsEnded());
    // Checked without polling, because Finish returns only after the script has ended. The
    // restarted installer is not waited for, so its marker is polled for up to ten seconds.
    EXPECT_TRUE(TempRoot::Exists("D:\\P\\mysql started"));  // waited for
    EXPECT_TRUE(
        Varnix::Testing::WaitUntil([] { return TempRoot::Exists("D:\\P\\restarted"); }, std::chrono::seconds(10)))
        << "the restarted installer runs on its own";
    // The log is written in code page 936, so the UTF-8 text is converted before the search.
    EXPECT_NE(LogBytes().find(zv::win::Utf8ToCp936(std::string(kViewerStartNotFound))), std::string::npos);
}

TEST_F(CompletePage, TheUninstallerIsRemovedByABatchFileThatEndsOnlyItsOwnProcess) {
    // The batch ends the process by its id, then deletes the program and tries again while the
    // file remains. The counter is 1 after the first pass and the jump needs it below 30, so the
    // loop ends after at most 30 passes; each ping spaces them by about a second. The last line
    // deletes the batch itself.
    const std::string script = SelfDeleteScript("C:\\tonelqx\\uninstall.exe", 4242);
    EXPECT_EQ(script,
              "cd /d %~dp0\r\n"
              "set /a tries=0\r\n"
              ":1\r\n"
              "taskkill /F /PID 4242\r\n"
              "del \"C:\\tonelqx\\uninstall.exe\"\r\n"
              "set /a tries+=1\r\n"
              "if exist \"C:\\tonelqx\\uninstall.exe\" if %tries% lss 30 (ping -n 2 127.0.0.1 >nul & goto 1)\r\n"
              "del %0\r\n");
    // Only the program named Uninstall.exe removes itself; setup.exe in the same mode must leave
    // no batch file behind.
    for (const char* program : {"setup.exe", "Uninstall.exe"}) {
        SetProgramName(program);
        SavedInstallMode = kModeUninstall;
        ShowCompletion();
        Press(zv::ui::ID_WIZFINISH);
        const std::string batch = std::string("C:\\setup\\") + program + ".bat";
        EXPECT_EQ(TempRoot::Exists(batch), std::string(program) == "Uninstall.exe") << program;
        if (TempRoot::Exists(batch)) {
            // The id in the batch is that of the running process, here the test's own.
            EXPECT_EQ(TempRoot::Read(batch), SelfDeleteScript("C:\\setup\\Uninstall.exe", static_cast<int>(getpid())));
        }
        app_.reset();
    }
}

class CompletePageAfterARun : public RunTest, public WizardDriver {};

// What a take-back set aside from the install folder, whose installer was ended before its completion page showed it,
// the page of the next run there names, with where it lies; once a page has shown it, no later start lists it again.
TEST_F(CompletePageAfterARun, NamesWhatAnEndedTakeBackSetAsideOnce) {
    ProductPackages();
    // The package's program writes a file and then kills its parent, the installer, so the run
    // stops without a rollback or a completion page.
    BasePackage("printf made > made.txt; kill -9 $PPID");
    PlanProduct();
    // Run in a child process, so that the kill ends the child and not the test; the code -1 below
    // stands for that end.
    const auto ended = RunInChild([this] {
        RunAsTheWizard(kModeInstall);
        return 0;
    });
    ASSERT_EQ(ended.code, -1) << "the program ended the installer";
    // A take-back of its own sets aside what the program made, and its installer ends before any page.
    const auto takenBack = RunInChild([] {
        RunJournal& journal = RunJournal::Instance();
        // Start finds the unfinished run and takes it back, moving made.txt out of the folder. The
        // list it fills is lost with this child, so the later page can learn of the file only from
        // what was recorded on disk.
        const RunJournal::Started started = journal.Start("D:\\P\\");
        journal.Finish();
        return started == RunJournal::Started::Ready && !SetAsideList.empty() ? 0 : 1;
    });
    ASSERT_EQ(takenBack.code, 0);
    ASSERT_FALSE(Exists("D:\\P\\executable\\made.txt"));
    // The next installer there, a new install whose program ends nothing.
    BasePackage("true");
    InstallLog.Close();
    // Emptied so that the names on the page cannot come from this process's memory.
    SetAsideList.clear();
    Start();
    Press(zv::ui::ID_WIZNEXT);
    ASSERT_EQ(Page(), kPagePath);
    app_->m_pathPage.TypeText(IDC_INSTALL_DIR, "D:\\P");
    // The answer is queued before Next is pressed, because the question comes up during that
    // press.
    dialogs_.AnswerMessageBox(zv::ui::IDOK);  // beside the user's data
    Press(zv::ui::ID_WIZNEXT);
    ASSERT_EQ(Page(), kPageContent);
    Press(zv::ui::ID_WIZNEXT);
    ASSERT_TRUE(PumpUntil([&] { return Page() == kPageComplete; }));
    ASSERT_EQ(Text(kPageComplete, IDC_RESULT), IDS_INSTALL_DONE);
    const std::string listed = Text(kPageComplete, IDC_FAILED_FILES);
    const std::string head = std::string(kTextSetAsideHead) + "D:\\P\\executable\\made.txt -> ";
    ASSERT_EQ(listed.find(head), 0u) << listed;
    // After the heading and the old path, the line goes on with the new path up to "\r\n"; the
    // file there must still hold what the program wrote.
    const std::string line = listed.substr(head.size());
    EXPECT_EQ(Read(line.substr(0, line.find("\r\n"))), "made");
    app_.reset();

    // The page has shown the file by now, so another Start on the same folder must leave the
    // emptied list empty.
    SetAsideList.clear();
    RunJournal& journal = RunJournal::Instance();
    ASSERT_EQ(journal.Start("D:\\P\\"), RunJournal::Started::Ready);
    journal.Finish();
    EXPECT_EQ(SetAsideList, "");
}

}  // namespace
