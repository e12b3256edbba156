// The brand's setup.ini, its pictures and the product names in the project templates.
#include "quillset/product_config.h"

#include <array>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "run_files.h"
#include "xml_file.h"
#include "zv/win/file.h"
#include "zv/win/profile.h"

namespace {

// The path is relative, so this folder and setup.ini are found only while the current directory is
// the one that holds "package".
constexpr const char* kConfigFolder = ".\\package\\ConfigOptions\\";
constexpr const char* kSetupIni = ".\\package\\ConfigOptions\\setup.ini";
constexpr const char* kSection = "ConfigOptions";
constexpr size_t kValueBuffer = 260;
constexpr const char* kDefaultOemVersion = "1.0.0";

// Each entry is a target path below the install folder. The source folder is flat:
// CopyBrandingFile looks there for the bare file name, so two entries must not end in the same
// name unless they are to get the same picture.
constexpr std::array<const char*, 9> kBrandingFiles = {
    "executable\\image\\svrlogo.png", "executable\\image\\startup.bmp",  "executable\\image\\kxlogin.bmp",
    "executable\\image\\login.bmp",   "executable\\icon\\Morlogo.ico",   "web\\images\\logo.png",
    "executable\\image\\quorl5.ico",  "executable\\image\\quorl5_v.ico", "executable\\image\\tray.png"};

std::string OemVersionPath() { return InstallDir + "\\executable\\config\\" + "\\config\\oem_version.xml"; }

// The document goes along with the value because ToXmlText converts the text for that document.
void SetAttribute(const TiXmlDocument& doc, TiXmlElement* element, const char* name, const std::string& value) {
    element->SetAttribute(name, ToXmlText(doc, value));
}

// Loads a file, lets `change` work on its root (when it has one) and writes it back.
template <typename Change>
void EditXml(const std::string& path, Change change) {
    TiXmlDocument doc;
    if (!LoadXml(doc, path)) return;
    if (TiXmlElement* root = doc.RootElement()) change(doc, root);
    SaveXml(doc, path);
}

}  // namespace

ProductConfig::ProductConfig() { Load(); }

// Without setup.ini the fields keep what they held. With it, a key that is missing reads as the
// empty default passed here.
void ProductConfig::Load() {
    if (!CInstallHelper::Instance()->IsFileExist(kSetupIni)) return;
    const std::pair<const char*, std::string*> keys[] = {
        {"PRODUCT_PUBLISHER", &Publisher}, {"PRODUCT_WEB_SITE", &WebSite}, {"PRODUCT_NAME_ZH_CN", &NameZhCn},
        {"PRODUCT_NAME_ENG", &NameEng},    {"PRODUCT_VERSION", &Version},  {"PRODUCT_EXTPARAM1", &ExtParam1},
        {"PRODUCT_EXTPARAM2", &ExtParam2}};
    for (const auto& [key, field] : keys)
        zv::win::GetPrivateProfileString(kSection, key, "", *field, kValueBuffer, kSetupIni);
    // Joined with nothing in between: "Name" and "2.1" give "Name2.1". It is built here only, so a
    // later change to either field does not reach it.
    NameEngVersion = NameEng + Version;
}

void ProductConfig::CopyBrandingFiles() {
    for (const char* entry : kBrandingFiles) CopyBrandingFile(entry);
}

void ProductConfig::CopyBrandingFile(const std::string& entry) {
    size_t cut = entry.rfind('\\');
    // For "web\images\logo.png" the cut falls before "logo.png", which is then read from the
    // ConfigOptions folder; an entry without a backslash is used whole.
    const std::string source = kConfigFolder + (cut == std::string::npos ? entry : entry.substr(cut + 1));
    // A brand may bring only some of the pictures: for one it lacks, nothing is copied and the
    // target is not touched.
    if (!CInstallHelper::Instance()->IsFileExist(source)) return;
    run_files::CopyFile(source, InstallDir + entry);
}

void ProductConfig::ApplyOemFiles() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    // Without setup.ini, Load filled no names, and the templates would be overwritten with
    // whatever the fields hold.
    if (!helper.IsFileExist(kSetupIni)) return;
    ApplyProjectNames();
    if (helper.IsFileExist(OemVersionPath())) ApplyOemVersion();
}

void ProductConfig::ApplyProjectNames() {
    SetDefaultProjectNames(InstallDir + "\\projects\\ProjectTemplate");
    SetDefaultProjectNames(InstallDir + "\\projects\\defaultproject");
}

void ProductConfig::SetDefaultProjectNames(const std::string& folder) {
    // Shared by both .vfc files: with NameZhCn "A", NameEng "B" and Version "2.1", the title
    // becomes "A - B" and productversion "2.1".
    auto names = [this](const TiXmlDocument& doc, TiXmlElement* root) {
        SetAttribute(doc, root, "title", NameZhCn + " - " + NameEng);
        SetAttribute(doc, root, "productname", NameEng);
        SetAttribute(doc, root, "productversion", Version);
    };
    EditXml(folder + "\\config\\wyx5config.vfc", names);
    EditXml(folder + "\\config\\wyx5run.vfc", [&](const TiXmlDocument& doc, TiXmlElement* root) {
        names(doc, root);
        // Only the first PAGE and its first OUTLOOK are renamed; where either is missing, the
        // root's attributes are still saved.
        if (TiXmlElement* page = root->FirstChildElement("PAGE")) {
            SetAttribute(doc, page, "name", NameEng);
            if (TiXmlElement* outlook = page->FirstChildElement("OUTLOOK")) SetAttribute(doc, outlook, "name", NameEng);
        }
    });
    EditXml(folder + "\\project.wyxpro", [&](const TiXmlDocument& doc, TiXmlElement* root) {
        SetAttribute(doc, root, "desc", "A default " + NameEng + " project.");
    });
}

void ProductConfig::ApplyOemVersion() {
    TiXmlDocument oem;
    if (!LoadXml(oem, OemVersionPath())) return;
    std::string version = kDefaultOemVersion;  // also for a root without "version"
    if (const TiXmlElement* root = oem.RootElement(); root && root->Attribute("version"))
        version = FromXmlText(oem, root->Attribute("version")).substr(0, 5);
    EditXml(InstallDir + "\\tonelqx_version.xml",
            [&](const TiXmlDocument& doc, TiXmlElement* root) { SetAttribute(doc, root, "version", version); });
    SaveXml(oem, OemVersionPath());
}
