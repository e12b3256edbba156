// A program that unloads the client library once its sessions are destroyed and loads it again keeps working, and
// nothing of the library stays behind: none of its code is called after its unload (by OpenSSL, by the DDS engine, at
// the program's exit), and none of its memory is left (the leak check of the AddressSanitizer build). The program is
// one of its own (ReloadRoundsProgram.cpp), as a crash ends the process it happens in, run against a simulated
// controller program that publishes its values as they change.
#include "ControllerProgram.h"
#include "ExternalFixture.h"
#include "testsupport/ProgramRun.h"

namespace Varnix::PF::External::Testing {
namespace {

constexpr auto kProgramEnds = 150s;

using LibraryReload = ExternalSessionTest;

TEST_F(LibraryReload, UnloadedLibraryLoadsAgainAndLeavesNothingBehind) {
    const Varnix::Testing::TempDir folder;
    const Identity identity = SharedIdentity(folder);
    ControllerProgram controller(identity.certificateFile, identity.keyFile, kUser, kPassword, {"--dds-period", "0"});
    ASSERT_TRUE(controller.Launch());
    // The program's environment carries the pin of the controller's certificate.
    setenv("ZV_TLS_PIN_SHA256", controller.Fingerprint().c_str(), 1);
    // Three rounds of two sessions each, made at once on threads of their own.
    const Varnix::Testing::ProgramEnd end =
        Varnix::Testing::RunProgram({ZV_RELOAD_ROUNDS_PATH, std::to_string(controller.Port()),
                                     std::to_string(controller.DdsPort()), kUser, kPassword, "3", "2"},
                                    folder.Path(), kProgramEnds);
    EXPECT_TRUE(end.Succeeded()) << end.Told();
    EXPECT_NE(end.output.find("rounds done"), std::string::npos) << end.Told();
    EXPECT_EQ(end.output.find("Sanitizer"), std::string::npos) << end.Told();
}

}  // namespace
}  // namespace Varnix::PF::External::Testing
