/*
 * Sets up the files, registry values and globals that a wizard test starts from. The constructor
 * puts the program in its folder; the helpers then add packages or a registered product, which has
 * to happen before Start for the wizard to find them as it opens.
 */
#include "wizard_fixture.h"

#include "zip_writer.h"
#include "zv/win/codepage.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"

WizardTest::WizardTest() {
    zv::win::CreateDirectory("C:\\");
    zv::win::CreateDirectory("C:\\setup");
    zv::win::SetProgramFolderForTesting(zv::win::ToLinuxPath("C:\\setup"));
    SetProgramName("quillset.exe");
    // A global that an earlier wizard run may have filled, so each test begins without an install
    // folder.
    InstallDir.clear();
}

void WizardTest::SetProgramName(const std::string& name) {
    zv::win::SetProgramPathForTesting("C:\\setup\\" + name);
    zv::win::testing::TempRoot::Write("C:\\setup\\" + name, "the installer");
}

void WizardTest::AddPackage(const std::string& folder, const std::string& zip, const std::string& manifestLines) {
    std::string manifest = zv::win::Utf8ToCp936("[general]\r\n" + manifestLines);
    ASSERT_TRUE(MakeZip(".\\" + folder + "\\" + zip, {{"manifest.ini", manifest}, {"bin/", ""}}));
}

void WizardTest::StartAFailingInstall() {
    AddPackage(
        "package", "base-5.4.0.zip",
        "server=服务端\\数据库||数据库服务||3\r\nreg1=HKEY_LOCAL_MACHINE||Software\\Plant||Level||7||REG_DWORD\r\n");
    zv::win::CreateDirectory("C:\\tonelqx");
    zv::win::RefuseRegistryWritesForTesting(true, "Software\\Plant");
    Start();
    // Three presses leave the mode, path and content pages in turn and end on the progress page.
    Press(zv::ui::ID_WIZNEXT);
    Press(zv::ui::ID_WIZNEXT);
    Press(zv::ui::ID_WIZNEXT);
}

void WizardTest::RegisterProduct(const std::string& folder, const std::string& versionAttributes) {
    zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, ProductKey);
    zv::win::RegSetValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory", zv::win::kRegSz, folder.c_str(),
                         folder.size() + 1);
    zv::win::CreateDirectory(folder);
    zv::win::testing::TempRoot::Write(folder + "tonelqx_version.xml",
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tonelqx " + versionAttributes + "/>");
}
