// A host that unloads the plug-in while another component of its process keeps the client library loaded: once the
// plug-in is uninitialised and unloaded nothing of its code stays reachable from the library, so the host ends
// cleanly, and loading the plug-in again works as the first load did. The host is a program of its own
// (UnloadingHostProgram.cpp), run here against a simulated controller of the test.
#include "PluginFixture.h"
#include "testsupport/ProgramRun.h"
#include "testsupport/TempDir.h"

namespace MardelTesting {
namespace {

constexpr std::chrono::seconds kProgramEnds{90};

using PluginUnloadTest = PluginTest;

TEST_F(PluginUnloadTest, HostKeepingTheClientLibraryEndsCleanlyAndLoadsThePluginAgain) {
    UseDds();
    Sim::Server* sim = StartController();
    ASSERT_NE(sim, nullptr);
    SetValue(*sim, "MAIN.V", {"int32_t", {7, 0, 0, 0}});
    const Varnix::Testing::TempDir folder;
    // The environment carries the pin of the controller's certificate.
    const Varnix::Testing::ProgramEnd end = Varnix::Testing::RunProgram(
        {ZV_UNLOADING_HOST_PATH, std::to_string(sim->Port()), std::to_string(sim->Dds()->Port()), kUser, kPassword},
        folder.Path(), kProgramEnds);
    EXPECT_TRUE(end.Succeeded()) << end.Told();
    EXPECT_NE(end.output.find("unloaded twice"), std::string::npos) << end.Told();
}

}  // namespace
}  // namespace MardelTesting
