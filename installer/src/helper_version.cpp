// The version file "tonelqx_version.xml" and the line file "quorl_version.txt".
#include <strings.h>

#include <cstdio>
#include <cstdlib>

#include "quillset/globals.h"
#include "quillset/install_helper.h"
#include "run_files.h"
#include "text_file.h"
#include "zv/win/lines.h"
#include "xml_file.h"
#include "zv/win/file.h"

namespace {

// Keeps the record of what is installed: an XML file whose root holds the product's version, time,
// language and bit width, with one child element per component. WriteVersionFile loads the file or
// starts a new one, updates the components and adds a history entry to each, then saves. The
// readers load the file afresh on each call and, for the version, fall back on a plain line file.
constexpr const char* kVersionFile = "\\tonelqx_version.xml";
constexpr const char* kProductVersion = "5.4.0";

// Callers check first that the attribute is present.
std::string Attribute(const TiXmlDocument& doc, const TiXmlElement* element, const char* name) {
    return FromXmlText(doc, element->Attribute(name));
}

void SetAttribute(const TiXmlDocument& doc, TiXmlElement* element, const char* name, const std::string& value) {
    element->SetAttribute(name, ToXmlText(doc, value));
}

void SetVersionAndTime(const TiXmlDocument& doc, TiXmlElement* element, const std::string& version,
                       const std::string& time) {
    SetAttribute(doc, element, "version", version);
    SetAttribute(doc, element, "installtime", time);
}

void AddHistory(const TiXmlDocument& doc, TiXmlElement* component, const std::string& version,
                const std::string& time) {
    TiXmlElement history("history");
    SetVersionAndTime(doc, &history, version, time);
    // TinyXML inserts a copy, so the local element may go out of scope. New entries go to the end,
    // which keeps the history in order of writing.
    component->InsertEndChild(history);
}

std::string RootName() { return theProductConfig.ExtParam1.empty() ? kDefaultProductId : theProductConfig.ExtParam1; }

// The root of a loaded version file, or nothing when the file is missing or broken.
const TiXmlElement* LoadRoot(TiXmlDocument& doc, const std::string& folder) {
    // The returned element belongs to doc, so doc must outlive every use of it.
    return LoadXml(doc, folder + kVersionFile) ? doc.RootElement() : nullptr;
}

}  // namespace

int CInstallHelper::WriteVersionFile(const std::string& folder, const VersionList& versions, const std::string& time,
                                     const std::string& language, int bits) {
    const std::string path = folder + kVersionFile;
    std::string productVersion;
    TiXmlDocument doc;
    TiXmlElement* root = nullptr;
    if (LoadXml(doc, path)) {
        root = doc.RootElement();
        // Holds the version from before this run, cut to five characters; it is used for the line
        // file unless a "tonelrz" component replaces it below.
        if (root && root->Attribute("version")) productVersion = Attribute(doc, root, "version").substr(0, 5);
    } else {
        // Drops whatever a failed load may have left behind, so that the new file starts with its
        // declaration.
        doc = TiXmlDocument();
        doc.InsertEndChild(TiXmlDeclaration("1.0", "GB2312", ""));
    }
    // Also covers a file that loads but has no root element. InsertEndChild returns the inserted
    // copy, the one to be edited.
    if (!root) root = doc.InsertEndChild(TiXmlElement(ToXmlText(doc, RootName())))->ToElement();

    std::string lastPatch;
    for (const auto& [name, version] : versions) {
        if (name.find("patch") != std::string::npos) lastPatch = name;
        TiXmlElement* component = root->FirstChildElement();
        // Component names match without regard to case, so a different spelling updates the
        // existing element and adds no second one.
        while (component && strcasecmp(FromXmlText(doc, component->Value()).c_str(), name.c_str()) != 0)
            component = component->NextSiblingElement();
        if (!component) component = root->InsertEndChild(TiXmlElement(ToXmlText(doc, name)))->ToElement();
        SetVersionAndTime(doc, component, version, time);
        AddHistory(doc, component, version, time);
        if (name == "tonelrz") productVersion = version;
    }
    // The last patch in the list wins: "5.3.0" and "patch7" give "5.3.0-patch7".
    if (!lastPatch.empty()) productVersion += "-" + lastPatch;

    SetAttribute(doc, root, "version", kProductVersion);
    SetAttribute(doc, root, "installtime", time);
    SetAttribute(doc, root, "language", language);
    SetAttribute(doc, root, "bit", "64");
    SaveXml(doc, path);

    // Tests the version gathered above, not kProductVersion, which the root always receives.
    if (productVersion.rfind("5.3", 0) == 0)
        run_files::WriteFile(folder + "\\quorl_version.txt", productVersion + ", " + time + "\r\n", true);
    return 0;
}

int CInstallHelper::ReadInstalledVersion(const std::string& folder, std::string& version) {
    TiXmlDocument doc;
    if (const TiXmlElement* root = LoadRoot(doc, folder); root && root->Attribute("version"))
        version = Attribute(doc, root, "version").substr(0, 5);
    // Also ends here when the XML gave nothing but the caller passed in a text that is not empty.
    if (!version.empty()) return 0;

    const std::string linePath = folder + "quorl_version.txt";
    const bool exists = zv::win::PathExists(linePath);
    std::string text;
    if (exists && !zv::win::IsReadOnly(linePath)) {
        if (auto content = ReadWholeFile(linePath))
            for (const auto& line : zv::win::SplitLines(*content))
                if (!line.empty()) text = line;
        if (size_t comma = text.find(','); comma != std::string::npos) text.resize(comma);
    }
    // A missing line file also reads as "5.3", whereas one that is read-only or cannot be read
    // leaves the version empty.
    if (!exists || text.rfind("Quorl", 0) == 0) text = "5.3";
    version = text;
    return 0;
}

// Returns 0 in every case; language stays as passed in when the file or the attribute is missing.
int CInstallHelper::ReadInstalledLanguage(const std::string& folder, std::string& language) {
    TiXmlDocument doc;
    if (const TiXmlElement* root = LoadRoot(doc, folder); root && root->Attribute("language"))
        language = Attribute(doc, root, "language");
    return 0;
}

int CInstallHelper::ReadInstalledBit(const std::string& folder) {
    TiXmlDocument doc;
    const TiXmlElement* root = LoadRoot(doc, folder);
    if (!root) return 0;
    const char* bit = root->Attribute("bit");
    int value = bit ? std::atoi(bit) : 0;
    // A missing or non-numeric attribute reads as 0 and is reported as 32. A result of 0 therefore
    // means that there was no usable version file, or one without a root.
    return value == 0 ? 32 : value;
}

int CInstallHelper::ReadInstalledProductName(const std::string& folder, std::string& name) {
    TiXmlDocument doc;
    // The product name is the tag of the root element, which RootName supplies when the file is
    // first made.
    if (const TiXmlElement* root = LoadRoot(doc, folder)) name = FromXmlText(doc, root->Value());
    return 0;
}
