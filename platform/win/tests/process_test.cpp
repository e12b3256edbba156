/*
 * Starts real child processes, from shell scripts and from copies of the system's sleep program,
 * and checks how they are started, waited for, ended and listed. The paths are in Windows form and
 * mostly lie below a temporary root. A child that would outlive its test is terminated and then
 * waited for. The last test starts nothing and covers how a parameter text is split into
 * arguments.
 */
#include "zv/win/process.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

#include "zv/win/error.h"
#include "zv_temp_root.h"

namespace zv::win {
namespace {

using testing::TempRoot;

// An executable script at a Windows path below the root.
void Script(const std::string& windowsPath, const std::string& body) {
    // The first line makes the kernel run the file through /bin/sh, whatever its extension says.
    TempRoot::Write(windowsPath, "#!/bin/sh\n" + body + "\n");
    std::filesystem::permissions(TempRoot::Linux(windowsPath), std::filesystem::perms::owner_all);
}

TEST(Programs, ArgumentsTravelAsAVectorWithoutAShell) {
    TempRoot root;
    // Notes the working folder, then each argument in brackets on its own line, so that an
    // argument split at its space would show as two lines. The exit code 3 tells the script's own
    // end from a plain success.
    Script("D:\\P\\bin\\args.bat", "pwd > out.txt; for a in \"$@\"; do echo \"[$a]\" >> out.txt; done; exit 3");
    // Each argument would be changed by a shell: split at the space, run as a command that creates
    // a file, or taken as a redirection.
    auto pid = StartProgram("D:\\P\\bin\\args.bat", {"a b", "$(touch injected)", ">>log 2>&1"}, "D:\\P\\bin");
    ASSERT_TRUE(pid);
    uint32_t code = 0;
    ASSERT_EQ(WaitForProgram(*pid, kInfinite, &code), WaitResult::Exited);
    EXPECT_EQ(code, 3u);
    EXPECT_EQ(TempRoot::Read("D:\\P\\bin\\out.txt"),
              TempRoot::Linux("D:\\P\\bin") + "\n[a b]\n[$(touch injected)]\n[>>log 2>&1]\n");
    EXPECT_FALSE(TempRoot::Exists("D:\\P\\bin\\injected"));
}

TEST(Programs, StartFailuresAndTimeOutsAreReported) {
    TempRoot root;
    EXPECT_FALSE(StartProgram("D:\\missing.exe", {}, ""));
    EXPECT_EQ(GetLastError(), kErrorFileNotFound);
    // With exec, sleep takes over the shell's process, so ending the pid ends the sleep too and
    // leaves no grandchild behind.
    Script("D:\\P\\slow.bat", "exec sleep 5");
    EXPECT_FALSE(StartProgram("D:\\P\\slow.bat", {}, "D:\\P\\no-such-folder"));

    auto pid = StartProgram("D:\\P\\slow.bat", {}, "");
    ASSERT_TRUE(pid);
    // A value the script does not return, to show that a wait that times out leaves the variable
    // alone.
    uint32_t code = 77;
    EXPECT_EQ(WaitForProgram(*pid, 50, &code), WaitResult::TimedOut);
    EXPECT_EQ(code, 77u);
    // Signal 0 is not delivered; the call just tells whether the process exists.
    EXPECT_EQ(kill(*pid, 0), 0) << "a timed-out program keeps running";
    ASSERT_TRUE(TerminateProcess(*pid));
    EXPECT_EQ(WaitForProgram(*pid, kInfinite, &code), WaitResult::Exited);
}

TEST(Processes, ListingShowsProgramsInWindowsFormButNeverTheCaller) {
    TempRoot root;
    std::filesystem::create_directories(TempRoot::Linux("D:\\P\\bin"));
    // A copied program and not a script, because the running image of a script is its interpreter,
    // which lies outside the root.
    std::filesystem::copy_file("/bin/sleep", TempRoot::Linux("D:\\P\\bin\\x.exe"));
    auto pid = StartProgram("D:\\P\\bin\\x.exe", {"5"}, "");
    ASSERT_TRUE(pid);
    // A path without a drive stands for the system's own /bin/sleep.
    auto outside = StartProgram("\\bin\\sleep", {"5"}, "");
    ASSERT_TRUE(outside);
    auto processes = ListProcesses();
    ASSERT_TRUE(processes);
    const auto& list = *processes;
    auto it = std::find_if(list.begin(), list.end(), [&](const ProcessEntry& p) { return p.pid == *pid; });
    ASSERT_NE(it, list.end());
    EXPECT_EQ(it->imagePath, "D:\\P\\bin\\x.exe");
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [](const ProcessEntry& p) { return p.pid == getpid(); }));
    EXPECT_TRUE(std::none_of(list.begin(), list.end(), [&](const ProcessEntry& p) { return p.pid == *outside; }))
        << "programs outside the root folder are no processes of the Windows side";
    TerminateProcess(*outside);
    WaitForProgram(*outside, kInfinite, nullptr);
    // The caller's own pid is refused; if it were not, the test program would end here.
    EXPECT_FALSE(TerminateProcess(getpid()));
    EXPECT_TRUE(TerminateProcess(*pid));
    WaitForProgram(*pid, kInfinite, nullptr);
}

TEST(Programs, ParameterTextsSplitByTheWindowsRules) {
    // In the fifth row, two backslashes before a letter stay two, a backslash before a quote gives
    // a plain quote, and an empty pair of quotes gives an empty argument.
    struct Case {
        std::string text;
        std::vector<std::string> args;
    } cases[] = {
        {"", {}},
        {"  a  b ", {"a", "b"}},
        {"/s D:/P/x.dll", {"/s", "D:/P/x.dll"}},
        {"\"a b\" c", {"a b", "c"}},
        {"a\\\\b \\\"q\\\" \"\"", {"a\\\\b", "\"q\"", ""}},
        {">>mysql-scada.log 2>&1", {">>mysql-scada.log", "2>&1"}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.text), c.args) << c.text;
}

}  // namespace
}  // namespace zv::win
