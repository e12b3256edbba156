#include "wizard_fixture.h"

#include <chrono>
#include <thread>

#include "zip_writer.h"
#include "zv/win/codepage.h"
#include "zv/win/path.h"
#include "zv/win/registry.h"

WizardTest::WizardTest() {
    zv::win::CreateDirectory("C:\\");
    zv::win::CreateDirectory("C:\\setup");
    zv::win::SetProgramFolderForTesting(zv::win::ToLinuxPath("C:\\setup"));
    SetProgramName("quillset.exe");
    InstallDir.clear();
}

WizardTest::~WizardTest() { app_.reset(); }

void WizardTest::SetProgramName(const std::string& name) { zv::win::SetProgramPathForTesting("C:\\setup\\" + name); }

void WizardTest::AddPackage(const std::string& folder, const std::string& zip, const std::string& manifestLines) {
    std::string manifest = zv::win::Utf8ToCp936("[general]\r\n" + manifestLines);
    ASSERT_TRUE(MakeZip(".\\" + folder + "\\" + zip, {{"manifest.ini", manifest}, {"bin/", ""}}));
}

void WizardTest::RegisterProduct(const std::string& folder, const std::string& versionAttributes) {
    zv::win::RegCreateKey(zv::win::RootKey::LocalMachine, ProductKey);
    zv::win::RegSetValue(zv::win::RootKey::LocalMachine, ProductKey, "Directory", zv::win::kRegSz, folder.c_str(),
                         folder.size() + 1);
    zv::win::CreateDirectory(folder);
    zv::win::testing::TempRoot::Write(folder + "tonelqx_version.xml",
                                      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><tonelqx " + versionAttributes + "/>");
}

CInstallApp& WizardTest::Start() {
    app_ = std::make_unique<CInstallApp>(clock_);
    app_->Build();
    app_->Sheet().Hooks() = dialogs_.Hooks();
    app_->Sheet().Start(kPageMode);
    app_->Sheet().Pump();
    return *app_;
}

bool WizardTest::PumpUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        app_->Sheet().Queue().WaitForMessage(5);
        clock_.Advance(50);
        app_->Sheet().Pump();
    }
    return true;
}

void WizardTest::Press(int button) {
    app_->Sheet().Pump();
    app_->Sheet().PressButton(button);
    app_->Sheet().Pump();
}

std::string WizardTest::Button(int id) {
    const zv::ui::Control* button = app_->Sheet().GetButton(id);
    return button->text + (button->visible ? "" : "(hidden)") + (button->enabled ? "" : "(off)");
}

std::string WizardTest::Text(int page, int control) {
    const zv::ui::Control* c = app_->Sheet().GetPage(page)->GetDlgItem(control);
    return c ? c->text : "<none>";
}
