// A wizard on a test's root folder: the program at C:\setup\quillset.exe (its folder is where the
// package and patch folders go), driven as wizard_driver.h says.
#pragma once

#include <string>

#include "installer_fixture.h"
#include "wizard_driver.h"

class WizardTest : public InstallerTest, public WizardDriver {
protected:
    WizardTest();

    // A package with a manifest of these UTF-8 lines (stored in code page 936) below "[general]".
    static void AddPackage(const std::string& folder, const std::string& zip, const std::string& manifestLines);
    // The product as installed in a folder: its "Directory" value and a version file.
    static void RegisterProduct(const std::string& folder, const std::string& versionAttributes);
    static void SetProgramName(const std::string& name);
    // A new install into C:\tonelqx\ whose package's registry value may not be written, so that it fails and is rolled
    // back: the wizard started and taken to its progress page, the value refused until the test lets it be written.
    void StartAFailingInstall();
};
