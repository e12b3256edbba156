// What the pages know about an installed product: the registry values that name its folder, and
// the checks that refuse an installation over a product of another language or word size.
#pragma once

#include <string>
#include <string_view>

class CPropertyDialog;

inline constexpr const char* kPackageFolder = ".\\package";
inline constexpr const char* kPatchFolder = ".\\patch";
inline constexpr const char* kUninstallKeyWow =
    "SOFTWARE\\Wow6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\tonelqx";

struct InstalledValue {
    bool found = false;
    bool fromDirectory = false;  // the product key's "Directory", not an uninstall command line
    std::string value;
    // The value up to and including its last backslash.
    std::string Folder() const;
};

// "Directory" under ProductKey, else the uninstall entry's "UninstallString" (two keys).
InstalledValue ReadInstalledValue();

// The language and word-size checks of the selection pages' Next: false after the message box
// when the installed product must be removed first.
bool CheckInstalledProduct(CPropertyDialog& page);

void ReplaceFirst(std::string& text, std::string_view what, const std::string& with);
// The caption of the wizard's plain message boxes: the program's file name without extension.
std::string ApplicationName();
