/*
 * Runs the installer helper's functions for processes, batch files, services and controls against
 * Windows paths that TempRoot maps to Linux files. Programs to be ended are real copies of
 * /bin/sleep: Start copies and launches them, the helper acts on them, and Running then tells
 * which survived. Tests that expect messages compare the whole log, so an extra line fails as
 * surely as a missing one. The pids in started_ are ended with the fixture, whatever the test's
 * outcome.
 */
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <filesystem>

#include "installer_fixture.h"
#include "testsupport/WaitUntil.h"
#include "zv/win/path.h"
#include "zv/win/process.h"
#include "zv/win/service.h"

namespace {

using zv::win::testing::TempRoot;

class ProcessTest : public InstallerTest {
protected:
    // Terminating comes before the wait without limit; a survivor would otherwise hold the test
    // until its 30 seconds of sleep ran out.
    ~ProcessTest() override {
        for (int pid : started_) {
            zv::win::TerminateProcess(pid);
            zv::win::WaitForProgram(pid, zv::win::kInfinite, nullptr);
        }
    }
    // Starts a sleeping program from a Windows path.
    int Start(const std::string& path) {
        // copy_file creates no folders and throws when the target exists, so a test can start each
        // path only once.
        std::filesystem::create_directories(std::filesystem::path(TempRoot::Linux(path)).parent_path());
        std::filesystem::copy_file("/bin/sleep", TempRoot::Linux(path));
        int pid = *zv::win::StartProgram(path, {"30"}, "");
        started_.push_back(pid);
        return pid;
    }
    // Whether the program still runs (a killed child is reaped here).
    static bool Running(int pid) {
        // A program that runs costs the full 200 ms, an ended one returns sooner. Any result but
        // TimedOut counts as not running.
        uint32_t code = 0;
        return zv::win::WaitForProgram(pid, 200, &code) == zv::win::WaitResult::TimedOut;
    }
    // The first line makes the file a shell script whatever its extension, and owner_all gives it
    // the execute permission it needs to be started.
    void Script(const std::string& path, const std::string& body) {
        TempRoot::Write(path, "#!/bin/sh\n" + body + "\n");
        std::filesystem::permissions(TempRoot::Linux(path), std::filesystem::perms::owner_all);
    }
    std::vector<int> started_;
};

TEST_F(ProcessTest, ProductProcessesEndButTheSparedOnesRun) {
    helper().WriteRegValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory", "D:\\P\\", -1, zv::win::kRegSz);
    // The folder is registered as D:\P\, so this spelling is found only when case is ignored.
    int product = Start("d:\\p\\bin\\x.exe");
    // This and the next two programs lie inside the product's folder and must still be spared.
    int database = Start("D:\\P\\bin\\mysqld.exe");
    int web = Start("D:\\P\\tomcat8\\bin\\tomcat8.exe");
    int uninstaller = Start("D:\\P\\uninstall.exe");
    // D:\PX begins with the same letters as D:\P but is another folder, so a comparison without
    // the closing backslash would end this one wrongly.
    int neighbour = Start("D:\\PX\\y.exe");
    EXPECT_EQ(helper().KillProductProcesses(), 0);
    EXPECT_FALSE(Running(product));
    for (int pid : {database, web, uninstaller, neighbour}) EXPECT_TRUE(Running(pid)) << pid;
}

TEST_F(ProcessTest, WithoutADirectoryTheProductIsFoundByName) {
    // The file is called a.exe, so only the folder's name can give the product away.
    int product = Start("D:\\TonelQX\\a.exe");
    int other = Start("D:\\Other\\b.exe");
    helper().KillProductProcesses();
    EXPECT_FALSE(Running(product));
    EXPECT_TRUE(Running(other));
}

TEST_F(ProcessTest, AnEmptyDirectoryValueEndsNothing) {
    // A value that is present but empty differs from a missing one: the search by name is not used
    // either, and a program called tonelqx.exe runs on.
    helper().WriteRegValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory", "", -1, zv::win::kRegSz);
    int any = Start("D:\\Q\\tonelqx.exe");
    EXPECT_EQ(helper().KillProductProcesses(), 0);
    EXPECT_TRUE(Running(any));
}

TEST_F(ProcessTest, BatchFilesRunInTheirFolderWithATimeLimit) {
    // out.txt is a relative name, so finding it in D:\P\bin shows the working folder as much as
    // the output of pwd does.
    Script("D:\\P\\bin\\s.bat", "pwd > out.txt; echo \"$@\" >> out.txt");
    helper().RunAndWait("D:\\P\\bin\\s.bat", "a\\b c", kInfiniteWait);
    // The backslash in the argument arrives as a slash.
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\out.txt"), TempRoot::Linux("D:\\P\\bin") + "\na/b c\n");

    // exec keeps the shell's process number, so the pid written to the file is that of the
    // sleeping program itself.
    Script("D:\\P\\bin\\slow.bat", "echo $$ > pid.txt; exec sleep 30");
    helper().RunAndWait("D:\\P\\bin\\slow.bat", nullptr, 100);
    // The program may not have come as far as its first line within its time.
    ASSERT_TRUE(
        Varnix::Testing::WaitUntil([] { return TempRoot::Read("D:\\P\\bin\\pid.txt").find('\n') != std::string::npos; },
                                   std::chrono::seconds(10)));
    // The wait above looks for the line end, so the number is read whole and not from a file still
    // empty or half written.
    int pid = std::stoi(TempRoot::Read("D:\\P\\bin\\pid.txt"));
    // The script was started by the helper and not by Start, so it has to be added here to be
    // ended with the fixture.
    started_.push_back(pid);
    EXPECT_TRUE(Running(pid)) << "a program over its time is left running";
    helper().RunAndWait("D:\\P\\bin\\missing.bat", "", 100);
    // The script that finished in time leaves no line; the timeout and the failed start leave one
    // each, in the order of the calls.
    EXPECT_EQ(LogBytes(),
              ErrorLine("D:\\P\\bin\\slow.bat执行超时") + ErrorLine("执行可执行程序 D:\\P\\bin\\missing.bat 失败"));
}

TEST_F(ProcessTest, ServicesAreCreatedByModeAndOnlyFromTheInstallFolder) {
    // Mode 0 makes an automatic service and starts it, mode 1 one started on demand and left
    // stopped, mode 2 none. The doubled backslash must not put the path outside the folder.
    helper().CreateAndStartService("Auto", "D:\\P\\\\Executable\\ServiceControl.exe", 0);
    helper().CreateAndStartService("Demand", "D:\\P\\bin\\svc.exe", 1);
    helper().CreateAndStartService("Other", "D:\\P\\bin\\svc.exe", 2);
    // The name is taken, so the existing service keeps its path, and mode 0 does not start it.
    helper().CreateAndStartService("Demand", "D:\\P\\bin\\changed.exe", 0);
    helper().CreateAndStartService("Outside", "C:\\Windows\\evil.exe", 0);
    EXPECT_TRUE(zv::win::QueryService("Auto")->running);
    EXPECT_EQ(zv::win::QueryService("Auto")->startType, zv::win::kServiceAutoStart);
    EXPECT_FALSE(zv::win::QueryService("Demand")->running);
    EXPECT_EQ(zv::win::QueryService("Demand")->imagePath, "D:\\P\\bin\\svc.exe");
    EXPECT_FALSE(zv::win::QueryService("Other"));
    EXPECT_FALSE(zv::win::QueryService("Outside"));
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextPathOutsideInstallDir) + "C:\\Windows\\evil.exe"));

    EXPECT_EQ(helper().StopAndDeleteService("Auto"), 0);
    // Deleting a service that is already gone counts as success.
    EXPECT_EQ(helper().StopAndDeleteService("Auto"), 0);
    EXPECT_FALSE(zv::win::QueryService("Auto"));
}

TEST_F(ProcessTest, ControlsRegisterThemselvesFromTheInstallFolder) {
    std::filesystem::create_directories(TempRoot::Linux("D:\\P\\bin"));
    std::filesystem::copy_file(ZV_CONTROL_OK, TempRoot::Linux("D:\\P\\bin\\ok.ocx"));
    std::filesystem::copy_file(ZV_CONTROL_REFUSES, TempRoot::Linux("D:\\P\\bin\\refuses.ocx"));
    EXPECT_EQ(helper().RegisterServerDll("D:\\P\\bin\\ok.ocx"), 1);
    EXPECT_EQ(helper().RegisterServerDll("D:\\P\\bin\\refuses.ocx"), 0);
    EXPECT_EQ(helper().RegisterServerDll("D:\\P\\bin\\missing.ocx"), 0);
    // This is the same control that registered from D:\P\bin, so its place alone decides the
    // refusal.
    const std::string outside = zv::win::ToWindowsPath(ZV_CONTROL_OK);
    EXPECT_EQ(helper().RegisterServerDll(outside), 0);
    // Only the path outside is logged; the control that refuses and the missing one just return 0.
    EXPECT_EQ(LogBytes(), ErrorLine(std::string(kTextPathOutsideInstallDir) + outside));
}

}  // namespace
