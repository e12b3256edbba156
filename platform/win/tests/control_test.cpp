/*
 * Registers control libraries by Windows-form path and checks the outcome for a callable entry
 * point, a missing one and a missing file.
 */
#include "zv/win/control.h"

#include <gtest/gtest.h>

#include "zv/win/path.h"

namespace zv::win {
namespace {

TEST(Controls, RegistrationCallsTheLibrarysEntryPoint) {
    // Starts at 1, which neither check on rc accepts.
    int32_t rc = 1;
    EXPECT_EQ(RegisterControl(ToWindowsPath(ZV_CONTROL_OK), &rc), RegisterOutcome::Called);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(RegisterControl(ToWindowsPath(ZV_CONTROL_REFUSES), &rc), RegisterOutcome::Called);
    EXPECT_LT(rc, 0);
    EXPECT_EQ(RegisterControl(ToWindowsPath(ZV_CONTROL_NO_ENTRY), &rc), RegisterOutcome::NoEntryPoint);
    EXPECT_EQ(RegisterControl("\\no\\such\\control.ocx", &rc), RegisterOutcome::NotLoaded);
}

}  // namespace
}  // namespace zv::win
