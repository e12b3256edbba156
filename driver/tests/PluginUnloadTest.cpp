// A host that unloads the plug-in while another component of its process keeps the client library loaded: once the
// plug-in is uninitialised and unloaded nothing of its code stays reachable from the library, so the host ends
// cleanly, and loading the plug-in again works as the first load did. The host is a program of its own
// (UnloadingHostProgram.cpp), run here against a simulated controller of the test.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "PluginFixture.h"
#include "testsupport/TempDir.h"
#include "testsupport/WaitUntil.h"

extern char** environ;

namespace MardelTesting {
namespace {

constexpr std::chrono::seconds kProgramEnds{90};

using PluginUnloadTest = PluginTest;

TEST_F(PluginUnloadTest, HostKeepingTheClientLibraryEndsCleanlyAndLoadsThePluginAgain) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.V", {"int32_t", {7, 0, 0, 0}});
    Varnix::Testing::TempDir folder;
    const std::string output = (folder.Path() / "output").string();
    std::vector<std::string> arguments = {ZV_UNLOADING_HOST_PATH, std::to_string(sim->Port()),
                                          std::to_string(sim->Dds()->Port()), kUser, kPassword};
    std::vector<char*> pointers;
    for (std::string& argument : arguments) {
        pointers.push_back(argument.data());
    }
    pointers.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t pid = -1;
    // The environment carries the pin of the controller's certificate.
    const int spawned = posix_spawn(&pid, pointers.front(), &actions, nullptr, pointers.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);
    int status = 0;
    const bool ended =
        Varnix::Testing::WaitUntil([&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, kProgramEnds);
    if (!ended) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
    }
    std::ostringstream printed;
    printed << std::ifstream(output).rdbuf();
    ASSERT_TRUE(ended) << printed.str();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                : "exit " + std::to_string(WEXITSTATUS(status)))
        << "\n"
        << printed.str();
    EXPECT_NE(printed.str().find("unloaded twice"), std::string::npos) << printed.str();
}

}  // namespace
}  // namespace MardelTesting
