// The brand's product configuration (".\package\ConfigOptions\setup.ini") and the branding
// work it drives at the end of install and upgrade runs.
#pragma once

#include <string>

class ProductConfig {
public:
    ProductConfig();

    void Load();
    void CopyBrandingFiles();
    void CopyBrandingFile(const std::string& entry);
    void ApplyOemFiles();
    void ApplyProjectNames();
    void SetDefaultProjectNames(const std::string& folder);
    void ApplyOemVersion();

    std::string Publisher;
    std::string WebSite;
    std::string NameZhCn;
    std::string NameEng;
    std::string Version;
    std::string NameEngVersion;
    std::string ExtParam1;
    std::string ExtParam2;
};
