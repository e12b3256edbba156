/*
 * Finds the installed product through the registry and compares its language and word size with
 * those of this installer. CheckInstalledProduct takes the folder from ReadInstalledValue and asks
 * the helper what is installed there. An empty language or a word size of 0 counts as unknown and
 * does not stop the run.
 */
#include "installed_product.h"

#include <cstdio>

#include "property_dialog.h"
#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "wizard_texts.h"

std::string InstalledValue::Folder() const { return value.substr(0, value.rfind('\\') + 1); }

InstalledValue ReadInstalledValue() {
    CInstallHelper& helper = *CInstallHelper::Instance();
    InstalledValue installed;
    if (helper.ReadRegValue(ProductKey, "Directory", installed.value) == 0) {
        installed.found = installed.fromDirectory = true;
    } else if (helper.ReadRegValue(kUninstallKey, "UninstallString", installed.value) == 0 ||
               helper.ReadRegValue(kUninstallKeyWow, "UninstallString", installed.value) == 0) {
        installed.found = true;
    }
    // Whatever a failed read left in the value must not pass for a folder.
    if (!installed.found) installed.value.clear();
    return installed;
}

bool CheckInstalledProduct(CPropertyDialog& page) {
    CInstallHelper& helper = *CInstallHelper::Instance();
    std::string language;
    int bits = 0;
    if (InstalledValue installed = ReadInstalledValue(); installed.found) {
        helper.ReadInstalledLanguage(installed.Folder(), language);
        bits = helper.ReadInstalledBit(installed.Folder());
    }
    if (!language.empty() && language != Language) {
        page.MessageBox(std::string(IDS_LANGUAGE_MISMATCH), ApplicationName(), zv::ui::MB_OK);
        return false;
    }
    if (bits != 0 && bits != 64) {
        char text[260];
        std::snprintf(text, sizeof text, std::string(IDS_BIT_MISMATCH).c_str(), 64, bits);
        page.MessageBox(text, ApplicationName(), zv::ui::MB_OK);
        return false;
    }
    return true;
}

void ReplaceFirst(std::string& text, std::string_view what, const std::string& with) {
    size_t at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
}

std::string ApplicationName() {
    std::string name = InstallerFileName;
    // Only the last extension goes: "setup.v2.exe" becomes "setup.v2".
    size_t dot = name.rfind('.');
    return dot == std::string::npos ? name : name.substr(0, dot);
}
