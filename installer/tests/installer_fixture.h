// A test's installer state: a fresh root folder, the install folder D:\P\, a fixed log time and
// the globals back at their start values.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "quillset/string_table.h"
#include "zv_temp_root.h"

inline constexpr const char* kLogTime = "2023-05-17 09:42";

class InstallerTest : public ::testing::Test {
protected:
    InstallerTest();
    ~InstallerTest() override;

    CInstallHelper& helper() { return *CInstallHelper::Instance(); }
    // The install log's bytes after closing it.
    std::string LogBytes();
    // One error line as the log holds it (code page 936).
    static std::string ErrorLine(const std::string& text, const std::string& ending = "\r\n");

    zv::win::testing::TempRoot root_;
};
